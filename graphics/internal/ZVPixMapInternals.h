// Pixel helpers the pixmap shares with the span painters, the plotting code
// and the platform classes that allocate pixel storage.  Not part of the
// host's interface (graphics/ZVPixMap.h is).
//
// Colours are premultiplied 0xAARRGGBB words; the blend is ZVColour's
// source-over to the byte.  Nothing here checks its pointers or counts.
#ifndef ZV_GRAPHICS_INTERNAL_ZVPIXMAPINTERNALS_H
#define ZV_GRAPHICS_INTERNAL_ZVPIXMAPINTERNALS_H

#include <cstdint>

namespace zorva {

struct ZVPixMapInternals {
  // bits per pixel / 8 x width x height, in 64 bits so that it cannot wrap
  // (compare with ZVPixMap::kMaxStorageBytes).
  static uint64_t storageBytes(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
    return static_cast<uint64_t>(bitsPerPixel / 8) * width * height;
  }

  // Source-over of one premultiplied colour onto n words: the same bytes as
  // ZVColour::blendOnto on each, four pixels at a time where it can.
  static void blendSpan(uint32_t *p, int n, uint32_t colour);
  // Source-over of colours[i] scaled by factor (ZVColour's byte scaling)
  // onto p[i], for n words, in the widest lanes the processor has.
  static void blendScaled(uint32_t *p, const uint32_t *colours, int n, uint8_t factor);
  // The colour stored into n words, in the widest lanes the processor has.
  static void storeSpan(uint32_t *p, int n, uint32_t colour);

  // A 5-6-5 pixel widened to opaque 0xFFRRGGBB by bit replication.
  static inline uint32_t widen565(uint32_t v) {
    const uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
           ((b << 3) | (b >> 2));
  }
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVPIXMAPINTERNALS_H
