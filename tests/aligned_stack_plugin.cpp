// Code that relies on a 16-byte aligned stack at its entry, built so on
// purpose, for the stack alignment check to catch: twelve running values in
// a loop are more than the eight SSE registers hold, so some live on the
// stack, read with instructions that need alignment.
#include <emmintrin.h>

#include <cstdint>

extern "C" __declspec(dllexport) int32_t CountMatches(const uint8_t* data, int32_t blocks) {
    __m128i key[12];
    __m128i count[12];
    for (int i = 0; i < 12; ++i) {
        key[i] = _mm_set1_epi8(static_cast<char>(data[i]));
        count[i] = _mm_setzero_si128();
    }
    for (int32_t b = 0; b < blocks; ++b) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data) + b);
        for (int i = 0; i < 12; ++i) count[i] = _mm_sub_epi8(count[i], _mm_cmpeq_epi8(block, key[i]));
    }
    int32_t total = 0;
    for (int i = 0; i < 12; ++i) total += _mm_movemask_epi8(count[i]);
    return total;
}
