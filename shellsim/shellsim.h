// shellsim: our stand-in for the Windows shell services on Linux.
//
// libshellsim provides the functions of shell/shell_declarations.h. The
// folder dialog is a modal session over the real file system: it tells the
// callback that it has opened, then lets its user move the highlight (each
// move tells the callback) and accept or cancel. The user is pluggable: a
// scripted user for tests and a terminal user for people (the default).
//
// Like hostsim it is stricter than the real thing: it counts the allocator's
// references and the item lists it hands out and gets back, and records as a
// fault anything the caller does wrong (a release too many, a free of
// something it never handed out, a message to a window that is not the open
// dialog), so that tests can check that every outcome leaves nothing behind.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "shell/shell_declarations.h"

namespace shellsim {

// One message a caller sent with SendMessageA.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    std::string text;  // the long parameter read as text
};

// One call of the browse callback and what it answered.
struct CallbackCall {
    UINT message;
    int32_t result;
};

// What one SHBrowseForFolderA did.
struct Session {
    BROWSEINFOA browseInfo = {};          // the record as it was passed
    HWND dialog = nullptr;                // the dialog window the callback was given
    std::vector<CallbackCall> callbacks;  // in order
    std::vector<SentMessage> messages;    // what the callback sent to the dialog, in order
    std::string selectionAtOpen;          // the highlight when the user got the dialog
    std::string statusAtOpen;
    bool accepted = false;
    std::string acceptedItem;  // the path (or name) of the accepted item
};

// The open dialog as its user sees and works it.
class Dialog {
public:
    // The highlighted item: a path, the name of an item without a file-system
    // path, or empty for none.
    virtual const std::string& Selection() const = 0;
    virtual const std::string& StatusText() const = 0;
    // Highlights the folder at path; false, nothing changed, when no such
    // folder exists.
    virtual bool Highlight(const std::string& path) = 0;
    // Highlights an item of the shell namespace that has no file-system path.
    virtual void HighlightVirtual(const std::string& name) = 0;
    // Accepts the highlighted item; false, the dialog still open, when there
    // is none or the flags allow only file-system folders and it is not one.
    virtual bool Accept() = 0;
    virtual void Cancel() = 0;
    // Passes the callback a message that the dialog sends in other set-ups
    // (such as validation or interface notices), with a zero long parameter.
    virtual void Notify(UINT message) = 0;

protected:
    ~Dialog() = default;
};

// Works the dialog until it accepts or cancels; returning while the dialog
// is still open cancels it.
class User {
public:
    virtual ~User() = default;
    virtual void Use(Dialog& dialog) = 0;
};

// What the scripted user saw: the highlight and the status text when it got
// the dialog and after each of its steps.
struct Observation {
    std::string selection;
    std::string status;
};

class ScriptedUser : public User {
public:
    enum class Action { Highlight, HighlightVirtual, Accept, Cancel, Notify };
    struct Step {
        Action action;
        std::string text;  // the path or name; the message number for Notify
    };

    explicit ScriptedUser(std::vector<Step> steps) : steps_(std::move(steps)) {}
    void Use(Dialog& dialog) override;
    const std::vector<Observation>& Observations() const { return observations_; }
    // Steps that did not take (a highlight of a missing folder, a refused accept).
    int RefusedSteps() const { return refusedSteps_; }

private:
    std::vector<Step> steps_;
    std::vector<Observation> observations_;
    int refusedSteps_ = 0;
};

// Shows the status line and the highlight, then reads one line at a time: a
// folder path to highlight, an empty line to accept, "cancel" or the end of
// the input to cancel.
class TerminalUser : public User {
public:
    TerminalUser(std::istream& input, std::ostream& output) : input_(input), output_(output) {}
    void Use(Dialog& dialog) override;

private:
    std::istream& input_;
    std::ostream& output_;
};

// The user of the dialogs from now on; nil for the default, a terminal user
// on the standard streams. Not owned.
void SetUser(User* user);

// The window GetForegroundWindow gives; none by default.
void SetForegroundWindow(HWND window);

// Makes the next SHGetMalloc fail.
void FailNextGetMalloc();

// References that callers of SHGetMalloc hold on the allocator.
int AllocatorReferences();
// Blocks handed out by the allocator and not yet freed.
int LiveAllocations();
// Item identifier lists handed to callers and not yet freed.
int LiveItemLists();
int GetMallocCalls();

const std::vector<Session>& Sessions();
const std::vector<std::string>& Faults();

// Starts afresh: no sessions, faults, allocator references or allocations
// (blocks still out are freed), no pending failure, the default user and no
// foreground window.
void Reset();

}  // namespace shellsim
