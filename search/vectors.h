// The vector records over which the SIMD kernels are written once
// (search/vector_algorithms.h): Vector16 for SSE2 and SSSE3, Vector32 for
// AVX2. A record is a struct of static operations on one register of byte
// lanes; every algorithm names only these, so a level's kernels are the
// algorithms instantiated with its record.
//
// What a record provides, and the instruction each operation is:
//
//   Lanes                 the register type (__m128i, __m256i)
//   kWidth                bytes, and so positions, per register (16, 32)
//   Load(at)              kWidth bytes from any address (movdqu, vmovdqu)
//   LoadAligned(at)       the same from a multiple of kWidth (movdqa, which
//                         SSE2 folds into the operation that uses it)
//   LoadTable(table)      a 16-byte lookup table in every 128-bit lane
//                         (movdqu; vbroadcasti128)
//   Broadcast(value)      value in every lane (punpcklbw, pshufd; vpbroadcastb)
//   Mask(lanes)           the top bit of each lane, lane 0 in bit 0 (pmovmskb)
//   Or, And, Xor          bitwise (por, pand, pxor)
//   AndNot(a, b)          ~a & b (pandn)
//   Equal(a, b)           0xFF where the lanes are equal, else 0 (pcmpeqb)
//   Min(a, b)             the lesser, as unsigned bytes (pminub)
//   Add(a, b)             a + b in each lane, modulo 256 (paddb)
//   Subtract(a, b)        a - b in each lane, modulo 256 (psubb)
//   GreaterSigned(a, b)   0xFF where a > b as signed bytes, else 0 (pcmpgtb)
//   ShiftRight4(lanes)    each 16-bit lane shifted right by 4 bits (psrlw)
//   Shuffle(table, index) in each lane, the entry of the table's 128-bit lane
//                         that the index's low four bits name, 0 where the
//                         index has its top bit set (pshufb; SSSE3 and up)
//   SumOfLanes(lanes)     the sum of all lanes as unsigned bytes (psadbw)
//
// Each record's operations carry their instruction set, so that they are
// used only by code compiled for it: Vector16's Shuffle needs SSSE3, all of
// Vector32 AVX2. The records sit in an unnamed namespace, as the algorithms
// do, so that every kernel file has its own copy.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

struct Vector16 {
    using Lanes = __m128i;
    static constexpr int32_t kWidth = 16;
    static Lanes Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static Lanes LoadAligned(const uint8_t* at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(at)); }
    static Lanes LoadTable(const uint8_t* table) { return Load(table); }
    static Lanes Broadcast(uint8_t value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static unsigned Mask(Lanes lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }
    static Lanes Or(Lanes a, Lanes b) { return _mm_or_si128(a, b); }
    static Lanes And(Lanes a, Lanes b) { return _mm_and_si128(a, b); }
    static Lanes AndNot(Lanes a, Lanes b) { return _mm_andnot_si128(a, b); }
    static Lanes Xor(Lanes a, Lanes b) { return _mm_xor_si128(a, b); }
    static Lanes Equal(Lanes a, Lanes b) { return _mm_cmpeq_epi8(a, b); }
    static Lanes Min(Lanes a, Lanes b) { return _mm_min_epu8(a, b); }
    static Lanes Add(Lanes a, Lanes b) { return _mm_add_epi8(a, b); }
    static Lanes Subtract(Lanes a, Lanes b) { return _mm_sub_epi8(a, b); }
    static Lanes GreaterSigned(Lanes a, Lanes b) { return _mm_cmpgt_epi8(a, b); }
    static Lanes ShiftRight4(Lanes lanes) { return _mm_srli_epi16(lanes, 4); }
    __attribute__((target("ssse3"))) static Lanes Shuffle(Lanes table, Lanes index) {
        return _mm_shuffle_epi8(table, index);
    }
    static int32_t SumOfLanes(Lanes lanes) {
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());  // in bits 0 and 64
        return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
};

struct Vector32 {
    using Lanes = __m256i;
    static constexpr int32_t kWidth = 32;
    __attribute__((target("avx2"))) static Lanes Load(const uint8_t* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    __attribute__((target("avx2"))) static Lanes LoadAligned(const uint8_t* at) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
    }
    __attribute__((target("avx2"))) static Lanes LoadTable(const uint8_t* table) {
        return _mm256_broadcastsi128_si256(Vector16::Load(table));
    }
    __attribute__((target("avx2"))) static Lanes Broadcast(uint8_t value) {
        return _mm256_set1_epi8(static_cast<char>(value));
    }
    __attribute__((target("avx2"))) static unsigned Mask(Lanes lanes) {
        return static_cast<unsigned>(_mm256_movemask_epi8(lanes));
    }
    __attribute__((target("avx2"))) static Lanes Or(Lanes a, Lanes b) { return _mm256_or_si256(a, b); }
    __attribute__((target("avx2"))) static Lanes And(Lanes a, Lanes b) { return _mm256_and_si256(a, b); }
    __attribute__((target("avx2"))) static Lanes AndNot(Lanes a, Lanes b) { return _mm256_andnot_si256(a, b); }
    __attribute__((target("avx2"))) static Lanes Xor(Lanes a, Lanes b) { return _mm256_xor_si256(a, b); }
    __attribute__((target("avx2"))) static Lanes Equal(Lanes a, Lanes b) { return _mm256_cmpeq_epi8(a, b); }
    __attribute__((target("avx2"))) static Lanes Min(Lanes a, Lanes b) { return _mm256_min_epu8(a, b); }
    __attribute__((target("avx2"))) static Lanes Add(Lanes a, Lanes b) { return _mm256_add_epi8(a, b); }
    __attribute__((target("avx2"))) static Lanes Subtract(Lanes a, Lanes b) { return _mm256_sub_epi8(a, b); }
    __attribute__((target("avx2"))) static Lanes GreaterSigned(Lanes a, Lanes b) { return _mm256_cmpgt_epi8(a, b); }
    __attribute__((target("avx2"))) static Lanes ShiftRight4(Lanes lanes) { return _mm256_srli_epi16(lanes, 4); }
    __attribute__((target("avx2"))) static Lanes Shuffle(Lanes table, Lanes index) {
        return _mm256_shuffle_epi8(table, index);
    }
    __attribute__((target("avx2"))) static int32_t SumOfLanes(Lanes lanes) {
        const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());  // in bits 0, 64, 128 and 192
        const __m128i halves = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_srli_si128(halves, 8));
    }
};

}  // namespace
