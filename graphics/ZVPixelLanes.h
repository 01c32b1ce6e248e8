// Four premultiplied 0xAARRGGBB pixels at a time in SSE2 (internal header).
//
// Each channel is widened to a 16-bit lane.  The product of two bytes and
// the rounding terms of the byte scaling m(x, y) = (t + (t >> 8) + 128) >> 8,
// t = x * y, stay below 65536, so the lanes give the scalar arithmetic
// (ZVColour's byte scaling) exactly; a sum kept to 8 bits per channel is a
// per-byte wrapping add.  Only built where SSE2 is present (every x86-64);
// callers keep a scalar path for the rest, and that path is the reference.
#ifndef ZV_GRAPHICS_ZVPIXELLANES_H
#define ZV_GRAPHICS_ZVPIXELLANES_H

#if defined(__SSE2__)
#define ZV_PIXEL_LANES 1

#include <emmintrin.h>

#include <cstdint>

namespace zorva {
namespace lanes {

inline __m128i load4(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store4(uint32_t *p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// m(x, y) in each 16-bit lane, x and y bytes.
inline __m128i mulLanes(__m128i x, __m128i y) {
  const __m128i t = _mm_mullo_epi16(x, y);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(128)), 8);
}

// Per-pixel factors of four pixels, spread over the 16-bit lanes of their
// channels: lo for pixels 0 and 1, hi for 2 and 3.
struct Factors {
  __m128i lo, hi;

  // Each pixel's own alpha.
  static Factors alphaOf(__m128i p) {
    const __m128i z = _mm_setzero_si128();
    Factors f;
    f.lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpacklo_epi8(p, z), 0xFF), 0xFF);
    f.hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(_mm_unpackhi_epi8(p, z), 0xFF), 0xFF);
    return f;
  }
  // 255 minus each pixel's alpha.
  static Factors inverseAlphaOf(__m128i p) {
    Factors f = alphaOf(p);
    const __m128i full = _mm_set1_epi16(255);
    f.lo = _mm_xor_si128(f.lo, full);
    f.hi = _mm_xor_si128(f.hi, full);
    return f;
  }
  // One factor for all four.
  static Factors all(uint32_t a) {
    Factors f;
    f.lo = f.hi = _mm_set1_epi16(static_cast<short>(a));
    return f;
  }
};

// Every channel of the four pixels of p scaled by its pixel's factor.
inline __m128i scale4(__m128i p, const Factors &f) {
  const __m128i z = _mm_setzero_si128();
  return _mm_packus_epi16(mulLanes(_mm_unpacklo_epi8(p, z), f.lo), mulLanes(_mm_unpackhi_epi8(p, z), f.hi));
}

// All ones in the pixels whose alpha is v.
inline __m128i alphaIs(__m128i p, int v) {
  return _mm_cmpeq_epi32(_mm_srli_epi32(p, 24), _mm_set1_epi32(v));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// ZVColour's source-over of s onto d, per pixel, with no special cases:
// s + m(d, 255 - sa), kept to 8 bits per channel.
inline __m128i over4(__m128i s, __m128i d) {
  return _mm_add_epi8(s, scale4(d, Factors::inverseAlphaOf(s)));
}

}  // namespace lanes
}  // namespace zorva

#endif  // __SSE2__
#endif  // ZV_GRAPHICS_ZVPIXELLANES_H
