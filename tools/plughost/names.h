// The names a session reads, each lower-case word once: the lexer interns
// every name as it scans it, and the session keeps in that one record what
// the name stands for, so that no name is looked up by its text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/declaration.h"

namespace hostsim {
struct RegisteredMethod;
}

namespace plughost {

// The words a name cannot be, in alphabetical order.
enum class Keyword : uint8_t {
    None,
    And,
    As,
    ByRef,
    ByVal,
    Case,
    Dim,
    Do,
    DownTo,
    Else,
    ElseIf,
    End,
    Exit,
    False,
    For,
    Function,
    If,
    Is,
    Loop,
    Mod,
    New,
    Next,
    Nil,
    Not,
    Or,
    Print,
    Redim,
    Rem,
    Return,
    Select,
    Step,
    Sub,
    Then,
    To,
    True,
    Until,
    Wend,
    While,
    Xor,
};

// The keyword that name spells in any case, or None.
Keyword KeywordOf(std::string_view name);

struct Procedure;
struct CallChoice;

struct Name {
    std::string word;                 // in lower case
    Keyword keyword = Keyword::None;  // the keyword the word is, which no variable or procedure is named
    // What the name stands for outside the locals of a procedure.
    int global = -1;                 // the script's variable of that name, or -1
    Procedure* procedure = nullptr;  // the script's Sub or Function
    bool classified = false;         // builtIn and methods set, which the session does when first asked
    int builtIn = -1;                // plughost's own function, or -1
    const std::vector<const hostsim::RegisteredMethod*>* methods = nullptr;  // global methods, or null
    // The method chosen last for a call of those global methods, with which
    // a new call of the name starts: the same forms of arguments choose it
    // again.
    const CallChoice* choice = nullptr;
};

// The records by name. Every name is of letters, digits and underscores
// alone, as the lexer reads them.
class NameTable {
public:
    NameTable() : slots_(kFirstSlots) {}
    ~NameTable() = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    // The hash of a name is built byte by byte from kHashStart, in any case
    // the same, so that a reader may work it out as it scans the name. Bit 5
    // set lowers a letter and leaves two bytes of a name alike only when
    // they are (SameName).
    static constexpr uint32_t kHashStart = 2166136261u;
    static uint32_t HashByte(uint32_t hash, char c) { return (hash ^ (static_cast<uint8_t>(c) | 0x20u)) * kHashFactor; }

    // The record of the name written so, in any case: the bytes are
    // lowered and hashed in one pass and compared only with a record of the
    // same hash.
    Name& Intern(std::string_view written) {
        uint32_t hash = kHashStart;
        for (char c : written) hash = HashByte(hash, c);
        return Intern(written, hash);
    }
    // The same, with the hash already worked out.
    Name& Intern(std::string_view written, uint32_t hash) {
        Slot& slot = SlotOf(written, hash);
        return slot.name != nullptr ? *slot.name : Add(written, hash, &slot);
    }
    // Every record, in the order first interned.
    std::deque<Name>& All() { return names_; }

private:
    struct Slot {
        uint32_t hash = 0;
        Name* name = nullptr;
    };
    static constexpr size_t kFirstSlots = 256;  // a power of two, as every size of slots_
    static constexpr uint32_t kHashFactor = 16777619u;

    // The slot of the name's record, or the empty one where it would go.
    Slot& SlotOf(std::string_view written, uint32_t hash) {
        Slot* const slots = slots_.data();
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots[i];
            if (slot.name == nullptr || (slot.hash == hash && SameName(written, slot.name->word))) return slot;
        }
    }

    // Whether the name written is the word, in any case. Both are names, of
    // letters, digits and underscores alone, in which bit 5 set lowers a
    // letter and makes no other two bytes alike; so they are compared with
    // it set, four bytes at a time, the last four maybe overlapping.
    static bool SameName(std::string_view written, const std::string& word) {
        const size_t size = written.size();
        if (size != word.size()) return false;
        const char* bytes = written.data();
        const char* lower = word.data();
        if (size < 4) {
            for (size_t i = 0; i < size; ++i) {
                if ((bytes[i] | 0x20) != (lower[i] | 0x20)) return false;
            }
            return true;
        }
        for (size_t i = 0; i + 4 < size; i += 4) {
            if (!SameFour(bytes + i, lower + i)) return false;
        }
        return SameFour(bytes + size - 4, lower + size - 4);
    }
    static bool SameFour(const char* written, const char* lower) {
        uint32_t a = 0;
        uint32_t b = 0;
        std::memcpy(&a, written, 4);
        std::memcpy(&b, lower, 4);
        return (a | 0x20202020u) == (b | 0x20202020u);
    }

    Name& Add(std::string_view written, uint32_t hash, Slot* slot) {
        Name& name = names_.emplace_back();
        name.word.resize(written.size());
        for (size_t i = 0; i < written.size(); ++i) name.word[i] = hostsim::LowercaseByte(written[i]);
        name.keyword = KeywordOf(name.word);
        *slot = Slot{hash, &name};
        // Kept at most half full, so that a search soon meets an empty slot.
        if (names_.size() * 2 > slots_.size()) Grow();
        return name;
    }

    void Grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        const size_t mask = mask_;
        for (const Slot& moved : old) {
            if (moved.name == nullptr) continue;
            size_t i = moved.hash & mask;
            while (slots_[i].name != nullptr) i = (i + 1) & mask;
            slots_[i] = moved;
        }
    }

    std::deque<Name> names_;  // never moved, so that records may be pointed to
    std::vector<Slot> slots_;
    size_t mask_ = kFirstSlots - 1;  // the size of slots_ less one
};

}  // namespace plughost
