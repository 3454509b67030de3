// The 16-byte vector record of the SIMD kernels (see search/vector_scan.h),
// with the SSE2 operations that the scans and the set tests use. Each kernel
// file includes it after choosing its instruction set, so that every file
// has its own copy, compiled for that set.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace {

struct Vector16 {
    using Lanes = __m128i;
    static constexpr int32_t kWidth = 16;
    static Lanes Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static Lanes LoadAligned(const uint8_t* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); }
    // The 16 bytes of a lookup table, in every 128-bit lane.
    static Lanes LoadTable(const uint8_t* table) { return Load(table); }
    static Lanes Broadcast(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
    static Lanes And(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
    static Lanes AndNot(Lanes a, Lanes b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static Lanes Xor(Lanes a, Lanes b) { return _mm_xor_si128(a, b); }
    static Lanes Equal(Lanes a, Lanes b) { return _mm_cmpeq_epi8(a, b); }
    static Lanes Min(Lanes a, Lanes b) { return _mm_min_epu8(a, b); }  // unsigned, byte by byte
    // Each 16-bit lane shifted right by 4 bits.
    static Lanes ShiftRight4(Lanes lanes) { return _mm_srli_epi16(lanes, 4); }
};

}  // namespace
