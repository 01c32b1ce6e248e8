// Pixel rules shared by the pixmap plotting routines (internal header).
//
// Sources are read through a reader per depth, so that each row routine is a
// template instantiated once per source depth and chosen from a table once
// per call: the inner loops carry no depth test.  Every reader yields a
// 32-bit premultiplied 0xAARRGGBB word; 16- and 24-bit pixels are opaque.
//
// The plotting rule for a source pixel s with plotting alpha a:
//   a = 255: s of alpha 255 is stored, s of alpha 0 leaves the target, any
//            other goes over the target by source-over;
//   a < 255: s of alpha 0 leaves the target, any other is scaled by a and
//            goes over the target.
// Source-over stores s unchanged over a transparent target, which is what
// its formula gives there too.
//
// Whether a is 255 is a template parameter (Full), again chosen once per call.
#ifndef ZV_GRAPHICS_INTERNAL_ZVPIXMAPPLOTROWS_H
#define ZV_GRAPHICS_INTERNAL_ZVPIXMAPPLOTROWS_H

#include <cstdint>
#include <cstring>

#include "core/ZVColour.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "graphics/internal/ZVPixelLanes.h"

namespace zorva {
namespace plotrows {

struct Read32 {
  static const int kBytes = 4;
  static uint32_t at(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
};

struct Read24 {
  static const int kBytes = 3;  // B, G, R in memory
  static uint32_t at(const uint8_t *p) {
    return 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
};

struct Read16 {
  static const int kBytes = 2;  // 5-6-5 in one native 16-bit word
  static uint32_t at(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return ZVPixMapInternals::widen565(v);
  }
};

// Index of a source depth in the routine tables, or -1 for a depth that has
// no reader.
inline int depthIndex(uint32_t bitsPerPixel) {
  return bitsPerPixel == 16 ? 0 : bitsPerPixel == 24 ? 1 : bitsPerPixel == 32 ? 2 : -1;
}

inline uint32_t scaled(uint32_t p, uint32_t a) {
  return (ZVColour(p) * static_cast<unsigned char>(a)).value;
}

inline void over(uint32_t s, uint32_t &d) { ZVColour(s).blendOnto(d); }

// The plotting rule above.
template <bool Full>
inline void plotWord(uint32_t s, uint32_t &d, uint32_t alpha) {
  const uint32_t sa = s >> 24;
  if (sa == 0) return;
  if (Full) {
    if (sa == 255)
      d = s;
    else
      over(s, d);
  } else {
    over(scaled(s, alpha), d);
  }
}

// A computed colour c (the edge pixels of bilinear sampling): stored when
// it and the plotting alpha are opaque, otherwise scaled by the alpha and
// laid over the target unless transparent.
template <bool Full>
inline void plotComputed(uint32_t c, uint32_t &d, uint32_t alpha) {
  const uint32_t ca = c >> 24;
  if (Full && ca == 255) {
    d = c;
  } else if (ca != 0) {
    over(Full ? c : scaled(c, alpha), d);
  }
}

// The plotting rule of a bilinear mix (below).
template <bool Full>
inline void plotMix(uint32_t mix, uint32_t &d, uint32_t alpha) {
  if ((mix >> 24) == 0) return;
  if (Full && ((mix >> 24) == 255 || (d >> 24) == 0))
    d = mix;
  else
    over(Full ? mix : scaled(mix, alpha), d);
}

// The four channels of a word in 16-bit lanes: blue at bit 0, green 16,
// red 32, alpha 48.
inline uint64_t lanes16(uint32_t p) {
  uint64_t v = p;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}

// The four-pixel mix: per channel ((p00 (256 - fx) + p01 fx) (256 - fy) +
// (p10 (256 - fx) + p11 fx) fy) >> 16.  The horizontal sums (at most
// 255 * 256) fit the 16-bit lanes; the vertical ones (at most 255 * 65536)
// are formed in 32-bit lanes, blue and red in one word, green and alpha in
// the other.
inline uint32_t bilinearMix(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                            uint32_t fy) {
  const uint64_t top = lanes16(p00) * (256 - fx) + lanes16(p01) * fx;
  const uint64_t bottom = lanes16(p10) * (256 - fx) + lanes16(p11) * fx;
  const uint64_t pair = 0x0000FFFF0000FFFFull;
  const uint64_t br = (top & pair) * (256 - fy) + (bottom & pair) * fy;
  const uint64_t ga = ((top >> 16) & pair) * (256 - fy) + ((bottom >> 16) & pair) * fy;
  return static_cast<uint32_t>(((br >> 16) & 0xFF) | (((br >> 48) & 0xFF) << 16) |
                               (((ga >> 16) & 0xFF) << 8) | (((ga >> 48) & 0xFF) << 24));
}

#if defined(ZV_PIXEL_LANES)
// The same mix in SSE2 lanes, to the byte: the sum is separable, so the
// rows are mixed first, v = p0 (256 - fy) + p1 fy (at most 255 * 256, in
// 16-bit lanes, stored less 32768 to be signed), then the columns by one
// multiply-add, whose sum comes out 2^23 low (the weights sum to 256): 128
// after the shift, added back.
inline uint32_t bilinearMixLanes(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                                 uint32_t fy) {
  const __m128i z = _mm_setzero_si128();
  const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p00)),
                                                           _mm_cvtsi32_si128(static_cast<int>(p01))), z);
  const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(p10)),
                                                              _mm_cvtsi32_si128(static_cast<int>(p11))), z);
  const __m128i v = _mm_xor_si128(_mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16(static_cast<short>(256 - fy))),
                                                _mm_mullo_epi16(bottom, _mm_set1_epi16(static_cast<short>(fy)))),
                                  _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i columns = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
  const __m128i sum = _mm_madd_epi16(columns, _mm_set1_epi32(static_cast<int>((fx << 16) | (256 - fx))));
  const __m128i m = _mm_add_epi16(_mm_packs_epi32(_mm_srai_epi32(sum, 16), z), _mm_set1_epi16(128));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
}
#endif

// The four-pixel mix laid on d by the plotting rule of a mix: a mix of
// alpha 0 writes nothing; at full plotting alpha a mix of alpha 255, or any
// mix over a transparent target, is stored; otherwise the mix (scaled by
// the alpha below 255) goes over the target.
template <bool Full>
inline void mixBilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                        uint32_t fy, uint32_t &d, uint32_t alpha) {
#if defined(ZV_PIXEL_LANES)
  plotMix<Full>(bilinearMixLanes(p00, p01, p10, p11, fx, fy), d, alpha);
#else
  plotMix<Full>(bilinearMix(p00, p01, p10, p11, fx, fy), d, alpha);
#endif
}

}  // namespace plotrows
}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVPIXMAPPLOTROWS_H
