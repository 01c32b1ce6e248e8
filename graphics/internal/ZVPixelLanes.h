// Premultiplied 0xAARRGGBB pixels several at a time in SIMD registers
// (internal header): four in SSE2 (lanes::sse2), eight in AVX2
// (lanes::avx2), sixteen in AVX-512 (lanes::avx512).
//
// Each channel is widened to a 16-bit lane.  The product of two bytes and
// the rounding terms of the byte scaling m(x, y) = (t + (t >> 8) + 128) >> 8,
// t = x * y, stay below 65536, so the lanes give the scalar arithmetic
// (ZVColour's byte scaling) exactly; a sum kept to 8 bits per channel is a
// per-byte wrapping add.  Scaling by per-pixel factors takes one multiply:
// x widened into the high byte of its lane (x * 256) times f * 257 has
// t + (t >> 8) as the high half of its product, exactly.  Both widths hold the same primitives, and
// ZVPixelLaneOps.inc builds the pixel operations from them once for each.
// AVX2 and AVX-512 widening, narrowing and shuffles work within each
// 128-bit part, so the pixels stay in order.
//
// SSE2 is present on every x86-64 processor; the AVX2 routines may only be
// run where haveAvx2() holds, the AVX-512 ones where haveAvx512() does.  Elsewhere nothing here is built and callers
// keep their scalar path, which is the reference for both.
#ifndef ZV_GRAPHICS_INTERNAL_ZVPIXELLANES_H
#define ZV_GRAPHICS_INTERNAL_ZVPIXELLANES_H

#if defined(__SSE2__)
#define ZV_PIXEL_LANES 1

#include <immintrin.h>

#include <cstdint>

namespace zorva {
namespace lanes {

namespace sse2 {

typedef __m128i V;
const int kPixels = 4;

inline V load(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
inline void store(uint32_t *p, V v) { _mm_storeu_si128(reinterpret_cast<V *>(p), v); }
inline V set16(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V set32(uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
inline V add8(V a, V b) { return _mm_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V mul16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V mulHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
inline V shr16by8(V a) { return _mm_srli_epi16(a, 8); }
inline V alphas32(V p) { return _mm_srli_epi32(p, 24); }
inline V eq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
inline V bitAnd(V a, V b) { return _mm_and_si128(a, b); }
inline V bitOr(V a, V b) { return _mm_or_si128(a, b); }
inline V bitXor(V a, V b) { return _mm_xor_si128(a, b); }
inline V andNot(V mask, V a) { return _mm_andnot_si128(mask, a); }
inline bool allSet(V mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
inline V widenLo(V p) { return _mm_unpacklo_epi8(p, _mm_setzero_si128()); }
inline V widenHi(V p) { return _mm_unpackhi_epi8(p, _mm_setzero_si128()); }
inline V widenLoHigh(V p) { return _mm_unpacklo_epi8(_mm_setzero_si128(), p); }
inline V widenHiHigh(V p) { return _mm_unpackhi_epi8(_mm_setzero_si128(), p); }
inline V widenLoTwice(V p) { return _mm_unpacklo_epi8(p, p); }
inline V widenHiTwice(V p) { return _mm_unpackhi_epi8(p, p); }
inline V narrow(V lo, V hi) { return _mm_packus_epi16(lo, hi); }
// Each pixel's alpha lane over its four lanes, in widened pixels.
inline V spreadAlpha(V w) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(w, 0xFF), 0xFF); }

#include "graphics/internal/ZVPixelLaneOps.inc"

}  // namespace sse2

// The four-pixel forms under the names they first had here.
using sse2::Factors;
using sse2::alphaIs;
using sse2::mulLanes;
using sse2::select;
inline __m128i load4(const uint32_t *p) { return sse2::load(p); }
inline void store4(uint32_t *p, __m128i v) { sse2::store(p, v); }
inline __m128i scale4(__m128i p, const Factors &f) { return sse2::scale(p, f); }
inline __m128i over4(__m128i s, __m128i d) { return sse2::over(s, d); }

#if defined(__GNUC__) && !defined(__clang__)
#define ZV_PIXEL_LANES_AVX2 1
#pragma GCC push_options
#pragma GCC target("avx2")

namespace avx2 {

typedef __m256i V;
const int kPixels = 8;

inline V load(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
inline void store(uint32_t *p, V v) { _mm256_storeu_si256(reinterpret_cast<V *>(p), v); }
inline V set16(uint32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V set32(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
inline V add8(V a, V b) { return _mm256_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V mulHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
inline V shr16by8(V a) { return _mm256_srli_epi16(a, 8); }
inline V alphas32(V p) { return _mm256_srli_epi32(p, 24); }
inline V eq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
inline V bitAnd(V a, V b) { return _mm256_and_si256(a, b); }
inline V bitOr(V a, V b) { return _mm256_or_si256(a, b); }
inline V bitXor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V andNot(V mask, V a) { return _mm256_andnot_si256(mask, a); }
inline bool allSet(V mask) { return _mm256_movemask_epi8(mask) == -1; }
inline V widenLo(V p) { return _mm256_unpacklo_epi8(p, _mm256_setzero_si256()); }
inline V widenHi(V p) { return _mm256_unpackhi_epi8(p, _mm256_setzero_si256()); }
inline V widenLoHigh(V p) { return _mm256_unpacklo_epi8(_mm256_setzero_si256(), p); }
inline V widenHiHigh(V p) { return _mm256_unpackhi_epi8(_mm256_setzero_si256(), p); }
inline V widenLoTwice(V p) { return _mm256_unpacklo_epi8(p, p); }
inline V widenHiTwice(V p) { return _mm256_unpackhi_epi8(p, p); }
inline V narrow(V lo, V hi) { return _mm256_packus_epi16(lo, hi); }
inline V spreadAlpha(V w) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(w, 0xFF), 0xFF); }

#include "graphics/internal/ZVPixelLaneOps.inc"

}  // namespace avx2

#pragma GCC pop_options

// Sixteen pixels: the AVX-512 byte and word operations (BW) with the
// double-word masks as vectors (DQ).  Comparisons give mask registers,
// turned into all-ones lanes so that the operations above read as for the
// narrower widths.
#define ZV_PIXEL_LANES_AVX512 1
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq")

namespace avx512 {

typedef __m512i V;
const int kPixels = 16;

inline V load(const uint32_t *p) { return _mm512_loadu_si512(p); }
inline void store(uint32_t *p, V v) { _mm512_storeu_si512(p, v); }
inline V set16(uint32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }
inline V set32(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
inline V add8(V a, V b) { return _mm512_add_epi8(a, b); }
inline V add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline V mul16(V a, V b) { return _mm512_mullo_epi16(a, b); }
inline V mulHigh16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
inline V shr16by8(V a) { return _mm512_srli_epi16(a, 8); }
inline V alphas32(V p) { return _mm512_srli_epi32(p, 24); }
inline V eq32(V a, V b) { return _mm512_movm_epi32(_mm512_cmpeq_epi32_mask(a, b)); }
inline V bitAnd(V a, V b) { return _mm512_and_si512(a, b); }
inline V bitOr(V a, V b) { return _mm512_or_si512(a, b); }
inline V bitXor(V a, V b) { return _mm512_xor_si512(a, b); }
inline V andNot(V mask, V a) { return _mm512_andnot_si512(mask, a); }
inline bool allSet(V mask) { return _mm512_cmpeq_epi32_mask(mask, _mm512_set1_epi32(-1)) == 0xFFFF; }
inline V widenLo(V p) { return _mm512_unpacklo_epi8(p, _mm512_setzero_si512()); }
inline V widenHi(V p) { return _mm512_unpackhi_epi8(p, _mm512_setzero_si512()); }
inline V widenLoHigh(V p) { return _mm512_unpacklo_epi8(_mm512_setzero_si512(), p); }
inline V widenHiHigh(V p) { return _mm512_unpackhi_epi8(_mm512_setzero_si512(), p); }
inline V widenLoTwice(V p) { return _mm512_unpacklo_epi8(p, p); }
inline V widenHiTwice(V p) { return _mm512_unpackhi_epi8(p, p); }
inline V narrow(V lo, V hi) { return _mm512_packus_epi16(lo, hi); }
inline V spreadAlpha(V w) { return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(w, 0xFF), 0xFF); }

#include "graphics/internal/ZVPixelLaneOps.inc"

}  // namespace avx512

#pragma GCC pop_options
#endif

// Whether this processor runs the AVX2 routines.
inline bool haveAvx2() {
#if defined(ZV_PIXEL_LANES_AVX2)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Whether this processor runs the AVX-512 routines.
inline bool haveAvx512() {
#if defined(ZV_PIXEL_LANES_AVX512)
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
#else
  return false;
#endif
}

}  // namespace lanes
}  // namespace zorva

#endif  // __SSE2__
#endif  // ZV_GRAPHICS_INTERNAL_ZVPIXELLANES_H
