// The face of a pixmap that the host sees: size, single pixels, loading,
// clearing, and scoped access to the locked pixels.
//
// ZVPixMap (graphics/ZVPixMap.h) is the one implementation inside the
// library; platform layers derive their pixmaps from it.  Colours are
// 0xAARRGGBB words, premultiplied wherever the engine draws.
#ifndef ZV_GRAPHICS_ZVGPIXMAPBASE_H
#define ZV_GRAPHICS_ZVGPIXMAPBASE_H

#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVRect.h"

namespace zorva {

class ZVPixMap;

class ZVGPixMapBase {
public:
  ZV_MEMORY_OPERATORS

  // Scoped raw access: locks the pixmap for reading and writing (lock state
  // 7) on construction and clears its locked flag on destruction, also after
  // a failed lock.  data is null when the lock failed or the pixmap has no
  // storage.
  class BufferInfo {
  public:
    ZV_MEMORY_OPERATORS
    explicit BufferInfo(ZVPixMap *pixmap);
    ~BufferInfo();
    BufferInfo(const BufferInfo &) = delete;
    BufferInfo &operator=(const BufferInfo &) = delete;

    uint8_t *data;          // first byte of row 0, or null
    int32_t stride;         // [bytes] from one row to the next
    uint32_t bitsPerPixel;  // 16, 24 or 32 (0 when the lock failed)
    ZVPixMap *pixmap;
  };

  virtual uint32_t getWidth() const = 0;   // [pixels]
  virtual uint32_t getHeight() const = 0;  // [rows]
  // The pixel at (x, y) in buffer coordinates as 0xAARRGGBB; 0 outside.
  virtual uint32_t getPixel(int x, int y) = 0;
  // Stores the word at (x, y) of a 32-bit pixmap; false outside or on failure.
  virtual bool setPixel(int x, int y, uint32_t colour) = 0;
  // Plots sourceRect (the source's drawing coordinates) of source, unscaled,
  // with its top left at (x, y) of this pixmap, at alpha (255 opaque).
  virtual void plotRectVirtual(const ZVPixMap *source, const ZVRect<int> &sourceRect, int x,
                               int y, uint8_t alpha) = 0;
  // Loads width x height big-endian ARGB words (bytes A, R, G, B).
  virtual bool loadBigEndianARGB(const uint8_t *words) = 0;
  // Stores colour over the clip rectangle.
  virtual bool clear(uint32_t colour) = 0;
  // True: colours written into this pixmap must be premultiplied.
  virtual bool isPremultiplied() const = 0;
  virtual ~ZVGPixMapBase() {}
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPIXMAPBASE_H
