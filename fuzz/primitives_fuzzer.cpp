// The six range primitives and the two occurrence routines against their
// plain reference, at every kernel level the CPU has: any ranges, any
// positions, any sets and patterns, with caching off and on; the results, the
// match index and the offsets found must agree, and no byte outside the
// buffers is read (each buffer is its own exact-size allocation under
// AddressSanitizer).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "search/charset_cache.h"
#include "search/occurrences.h"
#include "search/primitives.h"
#include "search/search_kernels.h"
#include "tests/support/reference_primitives.h"

namespace {

// An exact-size copy of the bytes; nil for none.
std::unique_ptr<uint8_t[]> Buffer(const std::string& bytes) {
    // An array of size zero would still have a non-null address, so the empty case returns nil
    // itself and the routines get nil together with length 0.
    if (bytes.empty()) return nullptr;
    // The string's storage ends in a NUL, where a read one past the last byte would go unnoticed;
    // after an array of exactly this size AddressSanitizer reports it.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

// Aborts directly rather than through assert, so the check also holds in a build with NDEBUG.
void Agree(bool same) {
    if (!same) std::abort();
}

}  // namespace

// Decodes one call, then makes that same call at each available level and compares it with the
// reference. The reads run in a fixed order whatever the primitive, used or not; reordering them
// changes what a saved input stands for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzInput input(bytes, size);
    const uint8_t primitive = input.Byte() % 8;
    const uint8_t caching = input.Byte() % 2;
    const int32_t first = input.Integer();
    const int32_t last = input.Integer();
    const int32_t step = input.Byte() % 2 ? 1 : -1;
    const int32_t value = input.Integer();
    const int32_t other = input.Integer();
    const int32_t patternFirst = input.Integer();
    const int32_t patternLast = input.Integer();
    // A count byte of 255 makes the next byte times 16 the count: 255 then 40 asks for 640 bytes,
    // which data gets if the input has them, while the set is cut to 512.
    const std::string dataBytes = input.Bytes(4096);
    const std::string setBytes = input.Bytes(512);
    std::unique_ptr<uint8_t[]> data = Buffer(dataBytes);
    std::unique_ptr<uint8_t[]> set = Buffer(setBytes);
    const int32_t dataLength = static_cast<int32_t>(dataBytes.size());
    const int32_t setLength = static_cast<int32_t>(setBytes.size());

    for (SearchKernelLevel level : {SearchKernelLevel::Plain, SearchKernelLevel::Sse2, SearchKernelLevel::Ssse3,
                                    SearchKernelLevel::Sse42, SearchKernelLevel::Avx2}) {
        if (!SetSearchKernelLevel(level)) continue;
        // Emptied for each level, so that a set kept from an earlier level or input can't answer
        // for the level under test.
        CharSetClearCache();
        CharSetCachingSet(caching);
        switch (primitive) {
            case 0:
                Agree(FindNotInSet(data.get(), dataLength, first, last, set.get(), setLength, step) ==
                      reference::FindNotInSet(data.get(), dataLength, first, last, set.get(), setLength, step));
                break;
            case 1: {
                // Both start at the same value, so an index written by only one of the two
                // routines shows up as a difference.
                int32_t index = 12345;
                int32_t expectedIndex = 12345;
                Agree(FindInSet(data.get(), dataLength, first, last, set.get(), setLength, step, &index) ==
                      reference::FindInSet(data.get(), dataLength, first, last, set.get(), setLength, step,
                                           &expectedIndex));
                Agree(index == expectedIndex);
                break;
            }
            case 2:
                Agree(FindByte(data.get(), dataLength, first, last, value, step) ==
                      reference::FindByte(data.get(), dataLength, first, last, value, step));
                break;
            case 3:
                // The set buffer serves as the pattern here; patternFirst and patternLast are not
                // clipped to setLength beforehand.
                Agree(FindBytes(data.get(), dataLength, first, last, set.get(), setLength, patternFirst, patternLast,
                                step) == reference::FindBytes(data.get(), dataLength, first, last, set.get(), setLength,
                                                              patternFirst, patternLast, step));
                break;
            case 4:
                Agree(RangeEquals(data.get(), dataLength, first, last, set.get(), setLength, patternFirst,
                                  patternLast) == reference::RangeEquals(data.get(), dataLength, first, last, set.get(),
                                                                         setLength, patternFirst, patternLast));
                break;
            case 5:
                Agree(FindOutOfRange(data.get(), dataLength, first, last, value, other) ==
                      reference::FindOutOfRange(data.get(), dataLength, first, last, value, other));
                break;
            case 6:
                Agree(CountOccurrences(data.get(), dataLength, first, set.get(), setLength) ==
                      reference::CountOccurrences(data.get(), dataLength, first, set.get(), setLength));
                break;
            case 7: {
                // The mask gives 0 to 511 for negative values too, so the capacity is 1 to 512:
                // value -1 gives 512, value 512 gives 1. A small one can fill up before the
                // matches run out.
                const int32_t capacity = 1 + (value & 0x1FF);
                std::vector<int32_t> offsets(capacity), expected(capacity);
                const int32_t written = FindOccurrences(data.get(), dataLength, first, set.get(), setLength,
                                                        offsets.data(), capacity);
                Agree(written == reference::FindOccurrences(data.get(), dataLength, first, set.get(), setLength,
                                                            expected.data(), capacity));
                // The counts agree by now, so written bounds both arrays; entries past it are not
                // compared.
                Agree(std::equal(offsets.begin(), offsets.begin() + written, expected.begin()));
                break;
            }
        }
    }
    return 0;
}
