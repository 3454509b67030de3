/*
 * Simulates the shell's folder dialog and its allocator over the real file system, keeping its
 * state in namespace-scope variables that the control functions read and Reset clears.
 * SHBrowseForFolderA puts a DialogSession on its stack, publishes it through openDialog, lets the
 * callback answer the opening message and then hands the dialog to the current user. Whatever the
 * callback sends comes back through SendMessageA into that same session, nested inside the
 * callback's own call. Item lists and callers' blocks both come from Allocate, so one table tells
 * which pointers are live. Misuse is mostly recorded as a fault and answered with a failure value
 * instead of stopping the program.
 */
#include "shellsim/shellsim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>

namespace shellsim {

namespace {

// The casts make both codes negative as HRESULT, so a caller that tests for a result below zero
// sees them as failures.
enum : HRESULT {
    kNoInterface = static_cast<HRESULT>(0x80004002),
    kFailure = static_cast<HRESULT>(0x80004005),
};

enum : uint8_t {
    // Fills every new block, so that a caller who counts on zeroed memory reads 0xA5 bytes instead
    // of happening to work.
    kFreshBytePattern = 0xA5,
    kVirtualItem = 0,     // an item of the shell namespace without a file-system path
    kFileSystemItem = 1,  // a folder; its text is the path
};

// <iostream>, included above, sets up std::cin and std::cout before this.
// NOLINTNEXTLINE(cppcoreguidelines-interfaces-global-init)
TerminalUser standardTerminalUser(std::cin, std::cout);
User* currentUser = nullptr;
HWND foregroundWindow = nullptr;
bool failNextGetMalloc = false;
// Raised by SHGetMalloc and AddRef, lowered by Release. The allocator is a static object, so
// reaching zero destroys nothing; it only makes later method calls faults.
int allocatorReferences = 0;
int getMallocCalls = 0;
// Decides whether a pointer may be freed or read. It also holds the lists the dialog makes for its
// own notifications while the callback looks at them.
std::map<void*, UINT> allocations;  // block -> size in bytes
// Only lists returned by SHBrowseForFolderA enter here, and each is also in allocations; FreeBlock
// takes a block out of both.
std::set<void*> itemListsHandedOut;
// The open dialog holds a reference to the last element, so nothing may be added or cleared while
// a dialog is open.
std::vector<Session> sessions;
std::vector<std::string> faults;

void RecordFault(const std::string& fault) { faults.push_back(fault); }

// --- The allocator ---------------------------------------------------------------

void* Allocate(UINT size) {
    // malloc may answer a request for zero bytes with null, which would look like exhaustion, so
    // one byte is asked for; the table still records the size as 0.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    std::memset(block, kFreshBytePattern, size == 0 ? 1 : size);
    allocations[block] = size;
    return block;
}

// Frees a block the allocator handed out; false, recorded, for anything else.
bool FreeBlock(void* block, const char* caller) {
    // The lookup comes before any use of the pointer, so a foreign or already freed block never
    // reaches std::free. Null is not in the table either and counts as a fault here, which is why
    // MallocFree filters it out first.
    auto found = allocations.find(block);
    if (found == allocations.end()) {
        RecordFault(std::string(caller) + " of a block the allocator did not hand out or already got back");
        return false;
    }
    allocations.erase(found);
    itemListsHandedOut.erase(block);
    std::free(block);
    return true;
}

// Only records the fault; the calling method still carries out its work.
void CheckReferenced(const char* method) {
    if (allocatorReferences == 0) RecordFault(std::string("IMalloc::") + method + " without a reference");
}

HRESULT SHELL_STDCALL MallocQueryInterface(IMalloc*, const void*, void** result) {
    CheckReferenced("QueryInterface");
    if (result != nullptr) *result = nullptr;
    return kNoInterface;
}

UINT SHELL_STDCALL MallocAddRef(IMalloc*) {
    CheckReferenced("AddRef");
    return static_cast<UINT>(++allocatorReferences);
}

// A release at zero leaves the count at zero, so one surplus release does not upset the balance of
// later references.
UINT SHELL_STDCALL MallocRelease(IMalloc*) {
    if (allocatorReferences == 0) {
        RecordFault("IMalloc::Release without a reference");
        return 0;
    }
    return static_cast<UINT>(--allocatorReferences);
}

void* SHELL_STDCALL MallocAlloc(IMalloc*, UINT size) {
    CheckReferenced("Alloc");
    return Allocate(size);
}

// Always moves to a new block, even when shrinking, so a caller that keeps using the old pointer
// is found out. Null acts as Alloc, and size 0 frees the block and returns null. If the new block
// cannot be made, the old one stays live and still belongs to the caller.
void* SHELL_STDCALL MallocRealloc(IMalloc*, void* block, UINT size) {
    CheckReferenced("Realloc");
    if (block == nullptr) return Allocate(size);
    if (size == 0) {
        FreeBlock(block, "IMalloc::Realloc");
        return nullptr;
    }
    auto found = allocations.find(block);
    if (found == allocations.end()) {
        RecordFault("IMalloc::Realloc of a block the allocator did not hand out");
        return nullptr;
    }
    void* moved = Allocate(size);
    if (moved == nullptr) return nullptr;
    // Copies the smaller of the two sizes: from 4 to 10 bytes, 4 are copied and the other 6 keep
    // the fill pattern. The iterator is still valid because inserting into a std::map does not
    // disturb existing entries.
    std::memcpy(moved, block, found->second < size ? found->second : size);
    FreeBlock(block, "IMalloc::Realloc");
    return moved;
}

void SHELL_STDCALL MallocFree(IMalloc*, void* block) {
    CheckReferenced("Free");
    if (block != nullptr) FreeBlock(block, "IMalloc::Free");
}

// An unknown block, null included, gives the largest UINT and records no fault.
UINT SHELL_STDCALL MallocGetSize(IMalloc*, void* block) {
    CheckReferenced("GetSize");
    auto found = allocations.find(block);
    return found == allocations.end() ? UINT(-1) : found->second;
}

int32_t SHELL_STDCALL MallocDidAlloc(IMalloc*, void* block) {
    CheckReferenced("DidAlloc");
    if (block == nullptr) return -1;
    return allocations.count(block) != 0 ? 1 : 0;
}

void SHELL_STDCALL MallocHeapMinimize(IMalloc*) { CheckReferenced("HeapMinimize"); }

// The order must match the fields of IMallocVtbl. AddRef and Release have the same signature, so
// the compiler would accept them swapped.
const IMallocVtbl allocatorMethods = {
    MallocQueryInterface, MallocAddRef,  MallocRelease,  MallocAlloc,        MallocRealloc,
    MallocFree,           MallocGetSize, MallocDidAlloc, MallocHeapMinimize,
};
IMalloc allocator = {&allocatorMethods};

// --- Item identifier lists ---------------------------------------------------------

// One item (count, kind, NUL-terminated text) and the closing zero count.
LPITEMIDLIST NewItemList(uint8_t kind, const std::string& text) {
    // The count includes its own two bytes. For "/tmp" it is 2 + 1 + 4 + 1 = 8, the block is 10
    // bytes, and bytes 8 and 9 are the closing zero count.
    const UINT itemSize = 2 + 1 + static_cast<UINT>(text.size()) + 1;
    uint8_t* list = static_cast<uint8_t*>(Allocate(itemSize + 2));
    if (list == nullptr) return nullptr;
    const uint16_t count = static_cast<uint16_t>(itemSize);
    std::memcpy(list, &count, 2);
    list[2] = kind;
    std::memcpy(list + 3, text.c_str(), text.size() + 1);
    list[itemSize] = 0;
    list[itemSize + 1] = 0;
    return reinterpret_cast<LPITEMIDLIST>(list);
}

// Reads a list the allocator handed out; false, recorded, for anything else.
bool ReadItemList(LPCITEMIDLIST items, const char* caller, uint8_t* kind, std::string* text) {
    void* block = const_cast<ITEMIDLIST*>(items);
    // Liveness is checked before any byte is read, so a freed list is reported and not
    // dereferenced; null fails the same check.
    if (allocations.count(block) == 0) {
        RecordFault(std::string(caller) + " of an item list that is not live");
        return false;
    }
    const uint8_t* list = static_cast<const uint8_t*>(block);
    *kind = list[2];
    *text = reinterpret_cast<const char*>(list + 3);
    return true;
}

// The canonical path of an existing folder, or empty.
std::string FolderPath(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link to a folder is accepted; realpath then replaces it by
    // its target.
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
    // Given a null buffer, realpath allocates the result with malloc, hence the free below.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string canonical(resolved);
    std::free(resolved);
    return canonical;
}

// A text the caller passed as a long parameter, read within MAX_PATH bytes.
std::string TextParameter(LPARAM lParam, UINT message) {
    const char* text = reinterpret_cast<const char*>(lParam);
    if (text == nullptr) {
        RecordFault("message " + std::to_string(message) + " with a nil text");
        return std::string();
    }
    // A text of 259 characters leaves room for its NUL within 260 bytes. With no NUL in those 260
    // bytes the fault is recorded and the first 260 are used.
    size_t length = strnlen(text, MAX_PATH);
    if (length == MAX_PATH) RecordFault("message " + std::to_string(message) + " with text not ended within MAX_PATH");
    return std::string(text, length);
}

// --- The dialog session ---------------------------------------------------------------

// Sessions live on the stack of SHBrowseForFolderA and are never deleted
// through a Dialog, whose destructor is protected.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class DialogSession : public Dialog {
public:
    DialogSession(const BROWSEINFOA& browseInfo, Session& record) : info_(browseInfo), record_(record) {
        record_.dialog = Window();
    }

    // The window handle is the session's own address, which lets SendMessageA recognise the open
    // dialog by comparing pointers.
    HWND Window() { return reinterpret_cast<HWND>(this); }
    bool Open() const { return open_; }

    const std::string& Selection() const override { return selection_; }
    const std::string& StatusText() const override { return status_; }

    // The selection becomes the canonical path, not the text given. A missing folder returns
    // before Select, so the callback hears nothing of it.
    bool Highlight(const std::string& path) override {
        std::string folder = FolderPath(path);
        if (folder.empty()) return false;
        Select(kFileSystemItem, folder);
        return true;
    }

    void HighlightVirtual(const std::string& name) override { Select(kVirtualItem, name); }

    // The chosen text is copied into the session record, which outlives the dialog. Once the
    // dialog has closed, another accept is refused.
    bool Accept() override {
        if (!open_ || selection_.empty()) return false;
        if ((info_.ulFlags & BIF_RETURNONLYFSDIRS) != 0 && selectionKind_ != kFileSystemItem) return false;
        open_ = false;
        record_.accepted = true;
        record_.acceptedItem = selection_;
        return true;
    }

    // Leaves accepted as it was, so a dialog cancelled while open ends with it false and
    // SHBrowseForFolderA returns null.
    void Cancel() override { open_ = false; }

    void Notify(UINT message) override { CallBack(message, 0); }

    // A new item list of the accepted item, for the caller to free.
    LPITEMIDLIST ChosenItems() { return NewItemList(selectionKind_, selection_); }

    // The callback may set a selection and a status text while it handles this message, so both
    // are recorded only after it returns.
    void Initialize() {
        CallBack(BFFM_INITIALIZED, 0);
        record_.selectionAtOpen = selection_;
        record_.statusAtOpen = status_;
    }

    LRESULT Receive(UINT message, WPARAM wParam, LPARAM lParam) {
        SentMessage sent = {Window(), message, wParam, std::string()};
        if (message == BFFM_SETSTATUSTEXTA) {
            sent.text = TextParameter(lParam, message);
            if (wParam != 0) RecordFault("BFFM_SETSTATUSTEXTA with a non-zero word parameter");
            // Without BIF_STATUSTEXT the dialog has no line to show the text on; the message is
            // still recorded with it.
            if ((info_.ulFlags & BIF_STATUSTEXT) != 0) status_ = sent.text;
        } else if (message == BFFM_SETSELECTIONA && wParam != 0) {
            sent.text = TextParameter(lParam, message);
            // Recorded before Highlight, because the selection change calls the callback, which
            // may send further messages; those must come after this one in the record.
            record_.messages.push_back(sent);
            Highlight(sent.text);
            return 0;
        } else if (message == BFFM_SETSELECTIONA) {
            uint8_t kind = 0;
            std::string text;
            // A list that is not live falls through to the end, where the message is recorded with
            // an empty text and the selection stays as it was.
            if (ReadItemList(reinterpret_cast<LPCITEMIDLIST>(lParam), "BFFM_SETSELECTIONA", &kind, &text)) {
                sent.text = text;
                record_.messages.push_back(sent);
                Select(kind, text);
                return 0;
            }
        }
        record_.messages.push_back(sent);
        return 0;
    }

private:
    // The new selection is stored before the callback runs. If the callback sets another
    // selection, that nested call finishes first and its choice is the one that remains.
    void Select(uint8_t kind, const std::string& text) {
        selection_ = text;
        selectionKind_ = kind;
        LPITEMIDLIST items = NewItemList(kind, text);
        CallBack(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(items));
        // The list belongs to the dialog: the callback must not have freed it.
        if (items != nullptr && allocations.count(items) == 0) {
            RecordFault("the callback freed the item list of BFFM_SELCHANGED");
        } else if (items != nullptr) {
            // The list is valid only during the callback; a callback that wants to keep the item
            // must copy what it needs.
            FreeBlock(items, "the dialog");
        }
    }

    void CallBack(UINT message, LPARAM lParam) {
        if (info_.lpfn == nullptr) return;
        // Recorded in the order of the calls, nested ones after their caller.
        const size_t index = record_.callbacks.size();
        // The entry goes in before the call, with 0 as a provisional result, so that an outer call
        // precedes the ones it causes.
        record_.callbacks.push_back({message, 0});
        int32_t result = info_.lpfn(Window(), message, lParam, info_.lParam);
        // Reached by index because nested calls may have grown the vector and moved its elements,
        // which would leave a reference dangling.
        record_.callbacks[index].result = result;
    }

    BROWSEINFOA info_;
    Session& record_;
    std::string selection_;
    uint8_t selectionKind_ = kVirtualItem;
    std::string status_;
    bool open_ = true;
};

// Set only while SHBrowseForFolderA runs its dialog. It bars a second dialog and gives
// SendMessageA its one valid target.
DialogSession* openDialog = nullptr;

}  // namespace

// --- Users ------------------------------------------------------------------------------

void ScriptedUser::Use(Dialog& dialog) {
    // Taken before any step, so a script of three steps that all run gives four observations.
    observations_.push_back({dialog.Selection(), dialog.StatusText()});
    for (const Step& step : steps_) {
        bool took = true;
        bool closed = false;
        switch (step.action) {
            case Action::Highlight: took = dialog.Highlight(step.text); break;
            case Action::HighlightVirtual: dialog.HighlightVirtual(step.text); break;
            // A refused accept counts as a refused step and leaves the dialog open, so the script
            // carries on with its next step.
            case Action::Accept: took = closed = dialog.Accept(); break;
            case Action::Cancel:
                dialog.Cancel();
                closed = true;
                break;
            // Base 0 lets the script write the number in decimal or as hexadecimal with 0x: "0x10"
            // is 16. Text that does not start with a number makes stoul throw.
            case Action::Notify: dialog.Notify(static_cast<UINT>(std::stoul(step.text, nullptr, 0))); break;
        }
        if (!took) ++refusedSteps_;
        observations_.push_back({dialog.Selection(), dialog.StatusText()});
        if (closed) return;
    }
}

void TerminalUser::Use(Dialog& dialog) {
    for (;;) {
        output_ << "Status:   " << dialog.StatusText() << "\n"
                << "Selected: " << (dialog.Selection().empty() ? "(nothing)" : dialog.Selection()) << "\n"
                << "Folder to highlight (empty line accepts, \"cancel\" cancels): " << std::flush;
        std::string line;
        // The end of the input must leave the loop, since every later read would fail too. The
        // word is compared exactly, so a folder of that name can still be reached as "./cancel".
        if (!std::getline(input_, line) || line == "cancel") {
            dialog.Cancel();
            return;
        }
        if (line.empty()) {
            if (dialog.Accept()) return;
            output_ << "Nothing that can be accepted is selected.\n";
        } else if (!dialog.Highlight(line)) {
            output_ << "No such folder: " << line << "\n";
        }
    }
}

// --- Control ------------------------------------------------------------------------------

void SetUser(User* user) { currentUser = user; }
void SetForegroundWindow(HWND window) { foregroundWindow = window; }
void FailNextGetMalloc() { failNextGetMalloc = true; }
int AllocatorReferences() { return allocatorReferences; }
int LiveAllocations() { return static_cast<int>(allocations.size()); }
int LiveItemLists() { return static_cast<int>(itemListsHandedOut.size()); }
int GetMallocCalls() { return getMallocCalls; }
const std::vector<Session>& Sessions() { return sessions; }
const std::vector<std::string>& Faults() { return faults; }

// Call it only with no dialog open, because the dialog refers to its session record. Blocks that
// callers still hold are freed here and must not be used or freed afterwards.
void Reset() {
    for (auto& entry : allocations) std::free(entry.first);
    allocations.clear();
    itemListsHandedOut.clear();
    allocatorReferences = 0;
    getMallocCalls = 0;
    failNextGetMalloc = false;
    currentUser = nullptr;
    foregroundWindow = nullptr;
    sessions.clear();
    faults.clear();
}

}  // namespace shellsim

// --- The shell functions ------------------------------------------------------------------------

using namespace shellsim;

extern "C" {

HRESULT SHELL_STDCALL SHGetMalloc(IMalloc** result) {
    // Counts every call, failed ones included.
    ++getMallocCalls;
    if (result == nullptr) {
        RecordFault("SHGetMalloc with nil");
        return kFailure;
    }
    // The planned failure is used up by one call. A call with a null result pointer returns
    // earlier and leaves it pending.
    if (failNextGetMalloc) {
        failNextGetMalloc = false;
        *result = nullptr;
        return kFailure;
    }
    // Only a successful call takes a reference, so a caller owes a Release just for those.
    ++allocatorReferences;
    *result = &allocator;
    return 0;
}

LPITEMIDLIST SHELL_STDCALL SHBrowseForFolderA(BROWSEINFOA* browseInfo) {
    if (browseInfo == nullptr) {
        RecordFault("SHBrowseForFolderA with nil");
        return nullptr;
    }
    if (openDialog != nullptr) {
        RecordFault("SHBrowseForFolderA while a dialog is open");
        return nullptr;
    }
    sessions.push_back(Session());
    sessions.back().browseInfo = *browseInfo;
    DialogSession dialog(*browseInfo, sessions.back());
    // Must precede Initialize: the callback may already send messages while handling the opening
    // one, and SendMessageA accepts them only for the open dialog.
    openDialog = &dialog;
    dialog.Initialize();
    User* user = currentUser != nullptr ? currentUser : &standardTerminalUser;
    if (dialog.Open()) user->Use(dialog);
    openDialog = nullptr;
    const Session& record = sessions.back();
    if (!record.accepted) return nullptr;

    LPITEMIDLIST chosen = dialog.ChosenItems();
    if (chosen == nullptr) return nullptr;
    // From here the list is the caller's, to be freed through the allocator; LiveItemLists counts
    // it until then.
    itemListsHandedOut.insert(chosen);
    if (browseInfo->pszDisplayName != nullptr) {
        // Takes what follows the last slash: "/home/user" gives "user". Without a slash, npos + 1
        // wraps to 0 and the whole name is taken.
        std::string name = record.acceptedItem.substr(record.acceptedItem.find_last_of('/') + 1);
        // The root "/" has nothing after its slash, so the path itself serves as the name.
        if (name.empty()) name = record.acceptedItem;
        // Cut to 259 characters, so that the NUL still fits in the caller's MAX_PATH buffer.
        if (name.size() > MAX_PATH - 1) name.resize(MAX_PATH - 1);
        std::memcpy(browseInfo->pszDisplayName, name.c_str(), name.size() + 1);
    }
    browseInfo->iImage = 0;
    return chosen;
}

BOOL SHELL_STDCALL SHGetPathFromIDListA(LPCITEMIDLIST items, LPSTR path) {
    if (path == nullptr) {
        RecordFault("SHGetPathFromIDListA into nil");
        return 0;
    }
    // Emptied first, so that after any failure below the caller finds an empty string and not old
    // contents.
    path[0] = '\0';
    uint8_t kind = 0;
    std::string text;
    // A null list is a quiet failure; a list that is not live also records a fault.
    if (items == nullptr || !ReadItemList(items, "SHGetPathFromIDListA", &kind, &text)) return 0;
    // Items outside the file system have no path; nor has a folder whose path does not fit.
    if (kind != kFileSystemItem || text.size() >= MAX_PATH) return 0;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return 1;
}

HWND SHELL_STDCALL GetForegroundWindow() { return foregroundWindow; }

DWORD SHELL_STDCALL GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return 0;
    // The length leaves out the NUL. For "/tmp" a buffer of 5 is filled and the answer is 4, while
    // a buffer of 4 gets the answer 5; a caller tells the cases apart by comparing the answer with
    // its buffer length.
    const DWORD length = static_cast<DWORD>(std::strlen(current));
    // Too small a buffer is left untouched; the answer is the size needed, its NUL included.
    if (buffer == nullptr || length >= bufferLength) {
        std::free(current);
        return length + 1;
    }
    std::memcpy(buffer, current, length + 1);
    std::free(current);
    return length;
}

// Delivery is immediate: the message, and any callback it sets off, is finished before this
// returns.
LRESULT SHELL_STDCALL SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (openDialog == nullptr || window != openDialog->Window()) {
        RecordFault("message " + std::to_string(message) + " to a window that is not the open dialog");
        return 0;
    }
    return openDialog->Receive(message, wParam, lParam);
}

}  // extern "C"
