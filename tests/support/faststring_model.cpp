/*
 * Models a growable byte buffer in plain C++, with a simulated host that counts requests for
 * blocks, pointers, strings and instances and can refuse them. Mutators check their range, obtain
 * room through EnsureFree or ResizeResult, and then write. New blocks come from Host::NewBlock and
 * become the buffer through Adopt, which keeps size equal to the block's byte count and length
 * within it. A refused request leaves the previous result and length in place. Result, source and
 * the view of a bound string may be one shared block, so the release rules compare pointers.
 * Positions are 1-based, except in the section appends from a memory block or the source, which
 * count from 0.
 */
#include "tests/support/faststring_model.h"

#include <algorithm>

namespace model {

bool Host::Grant(RequestKind kind) {
    // Counted before the decision, so refused requests show up in the tally too.
    requests[kind]++;
    if (kind == failKind && failAfter >= 0) {
        // failAfter is the number of matching requests still to be granted: with 2, two succeed,
        // the third fails, and -1 then disarms the failure so that later ones succeed.
        if (failAfter == 0) {
            failAfter = -1;
            failures++;
            return false;
        }
        failAfter--;
    }
    return true;
}

Block Host::NewBlock(int32_t size) {
    if (!Grant(kNewMemoryBlock)) return nullptr;
    // The limit is tested against the requested size, without the slack, and only after Grant has
    // counted the request.
    if (size > limit) {
        failures++;
        return nullptr;
    }
    // The block may be larger than asked for, and Adopt takes size from the block itself, so the
    // slack becomes usable room.
    return std::make_shared<Bytes>(static_cast<size_t>(size) + static_cast<size_t>(slack), freshByte);
}

void FastString::Initialise(Host& host) {
    length = 0;
    size = 0;
    increment = 1024;
    result = nullptr;
    source = nullptr;
    holdsString = false;
    stringView = nullptr;
    // If this block is refused, the instance stays usable with no result and size 0, and a later
    // append tries to allocate again.
    Block block = host.NewBlock(256);
    if (block) Adopt(block);
}

// Leaves length and size untouched, so after this call a length above zero no longer implies that
// there is a result.
void FastString::ReleaseHeld() {
    result = nullptr;
    source = nullptr;
    holdsString = false;
    stringView = nullptr;
}

// The string stays bound as long as either source or result still points at its view; callers must
// therefore change those pointers before calling.
void FastString::ReleaseStringIfUnviewed() {
    if (stringView && (source == stringView || result == stringView)) return;
    holdsString = false;
    stringView = nullptr;
}

void FastString::Adopt(const Block& block) {
    // Has to be read before result is overwritten, or the loss of the last view of the string
    // would go unnoticed.
    const bool viewedString = stringView && result == stringView;
    result = block;
    size = static_cast<int32_t>(block->size());
    // A smaller block cuts the content: length 10 with a block of 4 bytes becomes 4. A larger one
    // leaves length alone.
    length = std::min(length, size);
    if (viewedString) ReleaseStringIfUnviewed();
}

bool FastString::ResizeResult(Host& host, int64_t newSize) {
    if (newSize <= 0 || newSize > INT32_MAX) return false;
    Block block = host.NewBlock(static_cast<int32_t>(newSize));
    if (!block) return false;
    // Copies up to the old size rather than length, so bytes beyond the content survive a resize
    // and can reappear through SetLength.
    int64_t copyCount = std::min<int64_t>(size, newSize);
    if (result) std::copy(result->begin(), result->begin() + copyCount, block->begin());
    Adopt(block);
    return true;
}

// Adds the increment on top of the need, so that small appends don't each reallocate: length 250,
// increment 1024 and 10 bytes needed request 1284. The sum is 64-bit, and ResizeResult rejects
// what exceeds INT32_MAX.
bool FastString::GrowBy(Host& host, int64_t needed) { return ResizeResult(host, length + int64_t{increment} + needed); }

bool FastString::EnsureFree(Host& host, int64_t n) { return size - length >= n || GrowBy(host, n); }

void FastString::AppendBytes(Host& host, const Bytes& bytes) {
    if (bytes.empty() || !EnsureFree(host, static_cast<int64_t>(bytes.size()))) return;
    std::copy(bytes.begin(), bytes.end(), result->begin() + length);
    length += static_cast<int32_t>(bytes.size());
}

void FastString::Compact(Host& host) {
    // Empty content still keeps one byte, because a block of size 0 can't be requested. If the
    // request is refused, the larger block simply stays.
    if (size - length > 0) SetSize(host, std::max(length, 1));
}

std::string FastString::Content() const {
    return result ? std::string(result->begin(), result->begin() + length) : std::string();
}

namespace {

// Does no range check; callers validate first. Returning a copy lets a buffer append its own bytes
// even though growth replaces its block.
Bytes Slice(const Bytes& bytes, int64_t start, int64_t count) {
    return Bytes(bytes.begin() + start, bytes.begin() + start + count);
}

Bytes SliceOf(const std::string& text, int64_t start, int64_t count) {
    return Bytes(text.begin() + start, text.begin() + start + count);
}

// Whether the 1-based section start .. start + count - 1 lies within available.
bool Within(int64_t start, int64_t count, int64_t available) {
    // With 4 bytes available, start 3 and count 2 pass (2 + 2 = 4), while count 3 fails. The
    // 64-bit parameters keep the sum from overflowing.
    return start >= 1 && start <= available && count >= 1 && start - 1 + count <= available;
}

}  // namespace

void FastString::AppendString(Host& host, const Text& s) { AppendBytes(host, SliceOf(s.bytes, 0, s.Length())); }

void FastString::AppendSectString(Host& host, const Text& s, int32_t startPos, int32_t count) {
    // A section that reaches past the end is dropped whole, not shortened as InsertSectString
    // does.
    if (!Within(startPos, count, s.Length())) return;
    AppendBytes(host, SliceOf(s.bytes, startPos - 1, count));
}

void FastString::AppendFastString(Host& host, const FastString* fs) {
    if (fs == nullptr || fs->length < 1 || !fs->result) return;
    AppendBytes(host, Slice(*fs->result, 0, fs->length));
}

void FastString::AppendSectFastString(Host& host, const FastString* fs, int32_t startPos, int32_t count) {
    if (fs == nullptr || !Within(startPos, count, fs->length)) return;
    AppendBytes(host, Slice(*fs->result, startPos - 1, count));
}

void FastString::AppendMemoryBlock(Host& host, const Block& mb) {
    if (mb) AppendBytes(host, *mb);
}

void FastString::AppendSectMemoryBlock(Host& host, const Block& mb, int32_t startPos, int32_t count) {
    if (!mb) return;
    int64_t blockSize = static_cast<int64_t>(mb->size());
    // startPos is 0-based here: in a block of 4 bytes, start 2 with count 2 is the last valid pair
    // and start 4 is rejected.
    if (startPos < 0 || startPos >= blockSize || count < 1 || int64_t{startPos} + count > blockSize) return;
    AppendBytes(host, Slice(*mb, startPos, count));
}

void FastString::AppendSectSource(Host& host, int32_t startPos, int32_t count) {
    if (!source || count < 1) return;
    int64_t sourceSize = static_cast<int64_t>(source->size());
    if (startPos < 0 || int64_t{startPos} + count > sourceSize) return;
    // The bytes as the source holds them before any growth.
    AppendBytes(host, Slice(*source, startPos, count));
}

void FastString::UseStringAsSource(Host& host, const Text& s) {
    // A nil string changes nothing; the source bound before remains.
    if (s.nil) return;
    // A result that shows the string bound before gets a copy of its own first.
    if (stringView && result == stringView && !ResizeResult(host, std::max(size, 1))) return;
    // Set even when the pointer request below is refused; source and stringView are then both
    // null, and the next SetSource that changes the source clears the flag.
    holdsString = true;
    source = host.Grant(kPtrToMemoryBlock) ? std::make_shared<Bytes>(s.bytes.begin(), s.bytes.end()) : nullptr;
    stringView = source;
}

void FastString::SetSource(const Block& mb) {
    if (mb && mb == source) return;  // the bound block, a string's view included, stays as it is
    // Assigned before the release check, which must see the new source to tell whether the string
    // is still viewed.
    source = mb;
    if (holdsString) ReleaseStringIfUnviewed();
}

void FastString::SetResult(const Block& mb) {
    // The block is shared, not copied, so later writes to the result go into the caller's block.
    // Null is ignored.
    if (mb) Adopt(mb);
}

void FastString::SetLength(Host& host, int32_t value) {
    int32_t n = std::max(value, 0);
    // Growth here asks for exactly n, without the increment. Length changes only if the room
    // exists, and the newly exposed bytes are whatever the block holds.
    if (n <= size || ResizeResult(host, n)) length = n;
}

void FastString::SetSize(Host& host, int32_t value) {
    int32_t n = std::max(value, 1);
    if (n != size) ResizeResult(host, n);
}

void FastString::SetFreeSize(Host& host, int32_t value) {
    // Only ever grows, and by more than asked: length 0, size 256, increment 1024 and value 300
    // request 1324 bytes.
    if (size - length < value) GrowBy(host, value);
}

void FastString::EnsureMinSize(Host& host, int32_t minSize) {
    if (size < minSize && minSize > 0) ResizeResult(host, minSize);
}

void FastString::Delete(int32_t startPos, int32_t count) {
    if (startPos > length || startPos < 1 || count < 1) return;
    // A range reaching the end needs no move: length 10, start 8, count 5 gives 7 + 5 >= 10, so
    // length becomes 7.
    if (int64_t{startPos} - 1 + count >= length) {
        length = startPos - 1;
        return;
    }
    Bytes& bytes = *result;
    // The ranges can overlap; a forward copy is correct because the destination lies before the
    // source.
    std::copy(bytes.begin() + startPos - 1 + count, bytes.begin() + length, bytes.begin() + startPos - 1);
    length -= count;
}

// Expects srcStart and count to lie within s, which InsertSectString ensures by clipping. destPos
// must name an existing byte, so nothing can be inserted into an empty buffer or after its last
// byte.
void FastString::Insert(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t count) {
    if (s.nil || destPos > length || destPos < 1 || count < 1) return;
    if (!EnsureFree(host, count)) return;
    // Taken only after EnsureFree, since growth replaces the block.
    Bytes& bytes = *result;
    // The tail moves towards higher positions, where a direct forward copy would overwrite bytes
    // not yet read. For "abcd", destPos 2 and count 2, "bcd" goes to offset 3 and the new bytes
    // fill offsets 1 and 2.
    Bytes tail = Slice(bytes, destPos - 1, length - destPos + 1);
    std::copy(tail.begin(), tail.end(), bytes.begin() + destPos - 1 + count);
    std::copy(s.bytes.begin() + srcStart - 1, s.bytes.begin() + srcStart - 1 + count, bytes.begin() + destPos - 1);
    length += count;
}

void FastString::InsertSectString(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t srcLength) {
    if (srcStart > s.Length() || srcStart < 1) return;
    int64_t count = srcLength;
    // Clips to the end of the string: length 5, srcStart 4 and srcLength 9 leave a count of 2.
    if (int64_t{srcStart} - 1 + srcLength > s.Length()) count = s.Length() - srcStart + 1;
    if (count < 1) return;
    Insert(host, s, destPos, srcStart, static_cast<int32_t>(count));
}

void FastString::ReplaceString(Host& host, const Text& s, int32_t destPos) {
    if (destPos > length || destPos < 1 || s.Length() < 1) return;
    // The free room requested beyond length is destPos plus the text's length, which covers the
    // write because destPos is at most length. Length itself stays, so bytes written past it are
    // not part of the content.
    if (!EnsureFree(host, int64_t{destPos} + s.Length())) return;
    std::copy(s.bytes.begin(), s.bytes.end(), result->begin() + destPos - 1);
}

void FastString::ReplaceSectString(Host& host, const Text& s, int32_t destPos, int32_t srcStart, int32_t srcLength) {
    if (srcStart < 1) return;
    // A srcStart past the end makes the count zero or negative, which the next check rejects.
    int64_t count = std::min<int64_t>(srcLength, int64_t{s.Length()} - srcStart + 1);
    if (destPos > length || destPos < 1 || count < 1) return;
    if (!EnsureFree(host, destPos + count)) return;
    std::copy(s.bytes.begin() + srcStart - 1, s.bytes.begin() + srcStart - 1 + count, result->begin() + destPos - 1);
}

bool FastString::Section(Host& host, int32_t startPos, int32_t count, std::string* text) const {
    int64_t start = int64_t{startPos} - 1;
    int64_t sectionCount = count;
    // One position past the end yields an empty section, further out a negative count and failure:
    // with length 5, startPos 6 gives 0 and startPos 7 gives -1.
    if (start + sectionCount > length) sectionCount = length - start;
    if (sectionCount < 0 || start < 0) return false;
    if (!host.Grant(kBuildString)) return false;
    *text = Content().substr(static_cast<size_t>(start), static_cast<size_t>(sectionCount));
    return true;
}

bool FastString::CopyOfResult(Host& host, Bytes* copy) const {
    if (length <= 0) return false;
    // Goes through NewBlock so that limits and planned failures apply; any slack bytes end up in
    // the copy as well.
    Block block = host.NewBlock(length);
    if (!block) return false;
    std::copy(result->begin(), result->begin() + length, block->begin());
    *copy = *block;
    return true;
}

bool FastString::GetFastString(Host& host, int32_t startPos, int32_t count, FastString* made) const {
    int64_t start = int64_t{startPos} - 1;
    int64_t sectionCount = count;
    if (start + sectionCount > length) sectionCount = length - start;
    if (sectionCount < 0 || start < 0) return false;
    if (!host.Grant(kNewInstance)) return false;
    made->Initialise(host);
    // The reserve forces a second request for nonempty sections unless slack covers it: 10 bytes
    // need 266 free, more than the initial 256. Compact then shrinks the block, and its refusal
    // doesn't fail the call.
    int64_t reserve = sectionCount + 256;
    if (made->size - made->length < reserve && !made->GrowBy(host, reserve)) return false;
    if (!result) return true;  // no bytes to copy from: the instance is not compacted
    made->AppendBytes(host, Slice(*result, start, sectionCount));
    made->Compact(host);
    return true;
}

Bytes FastString::ValueAt(int32_t offset, int32_t width) const {
    // With length 8 and width 4, offset 5 is the last that fits; beyond it the result is empty.
    if (offset < 1 || int64_t{offset} + width - 1 > length) return Bytes();
    return Slice(*result, offset - 1, width);
}

int32_t FastString::Search(const std::string& method, int32_t start, int32_t finish, const Text& argument,
                           int32_t byte) const {
    const std::string content = Content();
    // The method name steers the search: "Rev" anywhere reverses it, "CharSet" matches single
    // bytes against a set, and a set search whose name doesn't begin with "In" looks for a byte
    // outside the set.
    const bool forward = method.find("Rev") == std::string::npos;
    std::string pattern;
    if (method == "InByte" || method == "InRevByte") pattern = std::string(1, static_cast<char>(byte));
    if (method == "InStrB" || method == "InRevStrB") pattern = argument.bytes.substr(0, argument.Length());
    const bool isSetSearch = pattern.empty() && method.find("CharSet") != std::string::npos;
    const std::string set = argument.bytes.substr(0, argument.Length());
    if (isSetSearch && set.empty()) return 0;
    if (!isSetSearch && pattern.empty()) return 0;
    const int64_t width = isSetSearch ? 1 : static_cast<int64_t>(pattern.size());
    const int64_t positions = static_cast<int64_t>(content.size()) - width + 1;
    if (content.empty() || positions < 1) return 0;
    // Positions start .. finish, 1-based; start <= 1 from the first, finish <= 0
    // or beyond the last possible position to the last.
    const int64_t low = std::max<int64_t>(int64_t{start} - 1, 0);
    // finish limits where a match may begin, not where it ends: 10 bytes and a pattern of 3 give 8
    // positions, so finish 9 is treated as 8. A start beyond it leaves the loop empty and gives 0.
    const int64_t high = (finish <= 0 || finish - 1 >= positions) ? positions - 1 : int64_t{finish} - 1;
    for (int64_t i = 0; low + i <= high; ++i) {
        const int64_t at = forward ? low + i : high - i;
        bool qualifies;
        if (isSetSearch) {
            const bool member = set.find(content[static_cast<size_t>(at)]) != std::string::npos;
            qualifies = method.compare(0, 2, "In") == 0 ? member : !member;
        } else {
            qualifies = content.compare(static_cast<size_t>(at), pattern.size(), pattern) == 0;
        }
        if (qualifies) return static_cast<int32_t>(at + 1);
    }
    return 0;
}

bool FastString::MidEquals(int32_t startPos, int32_t count, const Text& pattern) const {
    // The count must equal the pattern's length, so a prefix never matches, and an empty pattern
    // equals nothing.
    if (pattern.Length() == 0 || count != pattern.Length()) return false;
    if (startPos < 1 || int64_t{startPos} - 1 + count > length) return false;
    return Content().compare(static_cast<size_t>(startPos - 1), static_cast<size_t>(count), pattern.bytes) == 0;
}

}  // namespace model
