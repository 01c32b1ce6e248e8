// The interface of the encoders that turn a rectangle of a pixmap into the
// bytes of an image file in memory (ZVPngEncoder is the one there is).
//
// Protocol: encode or encodeAll answers the bytes (owned by the encoder) and
// their count, or null; the caller hands the bytes back with release, or
// leaves them to the encoder's destruction, which frees every buffer it
// still holds.
#ifndef ZV_TEXT_IMAGE_IMAGES_ZVPIXMAPENCODER_H
#define ZV_TEXT_IMAGE_IMAGES_ZVPIXMAPENCODER_H

#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVRect.h"

namespace zorva {

class ZVPixMap;

class ZVPixMapEncoder {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVPixMapEncoder() {}
  // The encoded bytes of rect (buffer coordinates, right and bottom
  // exclusive) of pixmap, size receiving their count; null on failure.
  virtual const char *encode(ZVPixMap *pixmap, const ZVRect<int> &rect, uint32_t &size) = 0;
  // encode of the whole pixmap.
  virtual const char *encodeAll(ZVPixMap *pixmap, uint32_t &size) = 0;
  // Frees bytes answered by encode; other pointers change nothing.
  virtual void release(const char *bytes) = 0;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_IMAGES_ZVPIXMAPENCODER_H
