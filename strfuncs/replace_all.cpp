// Replace-all: every occurrence of one byte sequence in a string replaced by
// another, found left to right, never overlapping, never rescanned.
//
// The result is built in a private FastString. The occurrences are counted
// first, so that its buffer gets the exact result length before anything is
// copied; the unchanged stretches (read through the container view bound as
// the instance's source) and the replacements then go straight into the
// reserved room, with no host call and no growth per occurrence.
#include <cstring>

#include "faststring/internals.h"
#include "faststring/routines.h"
#include "host/services.h"
#include "search/occurrences.h"
#include "search/primitives.h"
#include "strfuncs/string_functions.h"

namespace {

// Occurrences are found this many at a time, then written.
constexpr int32_t kBatch = 256;

// Copies count bytes; the short copies that dense replacements make are
// done in place, without a library call.
inline void CopyBytes(uint8_t* to, const uint8_t* from, int32_t count) {
    if (count > 16) {
        std::memcpy(to, from, static_cast<size_t>(count));
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// Copies count bytes, as one sixteen-byte copy when there are 1 to 16: the
// caller has checked that sixteen bytes fit and can be read, and the excess
// is overwritten by the next write or lies beyond the result. Adjacent
// occurrences leave empty stretches, which cost no store.
inline void PutFast(uint8_t* out, const uint8_t* from, int32_t count) {
    if (count <= 16) {
        if (count > 0) std::memcpy(out, from, 16);
    } else {
        std::memcpy(out, from, static_cast<size_t>(count));
    }
}

// Writes count bytes from from at out and moves out past them; false, with
// nothing written, when they do not fit before end. fromEnd ends the bytes
// that may be read.
inline bool Put(uint8_t*& out, const uint8_t* end, const uint8_t* from, const uint8_t* fromEnd, int32_t count) {
    if (count <= 16 && end - out >= 16 && fromEnd - from >= 16) {
        std::memcpy(out, from, 16);
    } else if (count > end - out) {  // GCOVR_EXCL_BR_LINE: only if the count and the build disagreed
        return false;                // GCOVR_EXCL_LINE: only if the count and the build disagreed
    } else {
        CopyBytes(out, from, count);
    }
    out += count;
    return true;
}

// The source being copied into the room of the result, a batch of
// occurrences at a time.
struct Build {
    const uint8_t* source;
    const uint8_t* sourceEnd;
    const uint8_t* replacement;     // the replacement, or a sixteen-byte copy of a short one
    const uint8_t* replacementEnd;  // ends what may be read of it
    int32_t findLength;
    int32_t replacementLength;
    uint8_t* out;
    const uint8_t* end;
    int32_t next;  // the first source byte not yet copied

    // The stretches before the occurrences at base + offsets[0 .. count-1]
    // and their replacements. When the room and the source hold every write of
    // the batch with sixteen bytes to spare, they are written without a
    // check each. False, with the build where it stands, when a write does
    // not fit.
    bool Occurrences(int32_t base, const int32_t* offsets, int32_t count) {
        const int32_t last = base + offsets[count - 1];
        const int64_t writes = int64_t{last} - next + findLength + int64_t{count} * (replacementLength - findLength);
        if (writes + 16 <= end - out && int64_t{last} + 16 <= sourceEnd - source) {
            // In locals, which the stores cannot be taken to change; a short
            // replacement in sixteen bytes of its own, kept in a register.
            const uint8_t* const from = source;
            const int32_t skip = findLength;
            const int32_t putLength = replacementLength;
            uint8_t* to = out;
            int32_t copied = next;
            if (putLength <= 16) {
                uint8_t shortReplacement[16];
                std::memcpy(shortReplacement, replacement, 16);
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t match = base + offsets[i];
                    PutFast(to, from + copied, match - copied);
                    to += match - copied;
                    std::memcpy(to, shortReplacement, 16);
                    to += putLength;
                    copied = match + skip;
                }
            } else {
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t match = base + offsets[i];
                    PutFast(to, from + copied, match - copied);
                    to += match - copied;
                    std::memcpy(to, replacement, static_cast<size_t>(putLength));
                    to += putLength;
                    copied = match + skip;
                }
            }
            out = to;
            next = copied;
            return true;
        }
        for (int32_t i = 0; i < count; ++i) {
            const int32_t match = base + offsets[i];
            // Only if the count and the build disagreed. GCOVR_EXCL_START
            if (!Put(out, end, source + next, sourceEnd, match - next) ||
                !Put(out, end, replacement, replacementEnd, replacementLength)) {
                return false;
            }
            // GCOVR_EXCL_STOP
            next = match + findLength;
        }
        return true;
    }
};

// Writes the result at out, before end (room for at least the result's
// length): the source with every occurrence of find replaced, the
// occurrences found from firstMatch on. Gives the count of bytes written.
// Every write is checked against the room, so that a count that disagreed
// with the build could never write past the block: -1 then, and the result
// is not used.
int32_t BuildResult(const uint8_t* source, int32_t sourceLength, const uint8_t* find, int32_t findLength,
                    const uint8_t* replacement, int32_t replacementLength, int32_t firstMatch, uint8_t* out,
                    const uint8_t* end) {
    // A short replacement is read from sixteen bytes of its own.
    uint8_t padded[16] = {};
    Build build = {source,     source + sourceLength, replacement, replacement + replacementLength,
                   findLength, replacementLength,     out,         end,
                   0};
    if (replacementLength <= 16) {
        if (replacementLength > 0) std::memcpy(padded, replacement, static_cast<size_t>(replacementLength));
        build.replacement = padded;
        build.replacementEnd = padded + 16;
    }
    int32_t offsets[kBatch];
    // -1 only if the count and the build disagreed. GCOVR_EXCL_BR_START
    for (int32_t found = kBatch, from = firstMatch; found == kBatch; from = build.next) {
        found = FindOccurrences(source, sourceLength, from, find, findLength, offsets, kBatch);
        if (found > 0 && !build.Occurrences(from, offsets, found)) return -1;
    }
    if (!Put(build.out, end, source + build.next, build.sourceEnd, sourceLength - build.next)) return -1;
    // GCOVR_EXCL_BR_STOP
    return static_cast<int32_t>(build.out - out);
}

}  // namespace

HostString FastReplaceAllB(HostString container, HostString from, HostString to) {
    const int32_t containerLength = StringLength(container);
    const int32_t fromLength = StringLength(from);
    const int32_t toLength = StringLength(to);

    // Nothing to replace, or a replacement equal to what it replaces: the
    // container itself, with one more reference for the caller.
    const int32_t firstMatch = FastInStrB(1, 0, container, from) - 1;
    if (firstMatch < 0 ||
        RangeEquals(StringText(to), toLength, 0, toLength - 1, StringText(from), fromLength, 0, fromLength - 1)) {
        if (container != nullptr) VESKLockString(container);
        return container;
    }
    // Computed in 64 bits: the result's length may not fit in 32.
    // Counting starts at firstMatch; the pattern is from (the callee calls its start "from").
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    const int64_t matches = CountOccurrences(StringText(container), containerLength, firstMatch, StringText(from),
                                             fromLength);
    const int64_t resultLength = containerLength + matches * (int64_t{toLength} - fromLength);
    if (resultLength > INT32_MAX) return nullptr;

    HostMemoryBlock findView = UseStringAsMemoryBlock(from);
    if (findView == nullptr) return nullptr;
    HostMemoryBlock containerView = UseStringAsMemoryBlock(container);
    HostObject instance = containerView != nullptr ? NewFastStringFromBytes(nullptr, 256) : nullptr;
    HostMemoryBlock replacementView = nullptr;
    HostString result = nullptr;
    if (instance != nullptr) {
        FastStringData* data = FastStringDataOf(instance);
        const int32_t needed = static_cast<int32_t>(resultLength);
        // The exact result length; if the host cannot make that block, one
        // growth as an append would make it, and failing that no result.
        ReserveExactly(data, needed, 10240);
        SetSourceBlock(data, containerView);
        bool ready = to == nullptr || (replacementView = UseStringAsMemoryBlock(to)) != nullptr;
        auto build = [&](const uint8_t* source, uint8_t* room, const uint8_t* roomEnd) {
            return BuildResult(source, MemoryBlockSize(containerView), MemoryBlockData(findView),
                               MemoryBlockSize(findView), MemoryBlockData(replacementView),
                               MemoryBlockSize(replacementView), firstMatch, room, roomEnd);
        };
        // The build fails only if the count and the build disagreed. GCOVR_EXCL_BR_START
        if (ready && EnsureFree(data, needed) && FillFreeRoom(data, build)) {
            // GCOVR_EXCL_BR_STOP
            result = faststring::GetString(instance);
        }
    }
    // The instance's destructor drops its result block and its reference on
    // the container view; the view's own reference goes next.
    if (instance != nullptr) VESKUnlockObject(instance);
    if (containerView != nullptr) VESKUnlockObject(containerView);
    VESKUnlockObject(findView);
    if (replacementView != nullptr) VESKUnlockObject(replacementView);
    return result;
}
