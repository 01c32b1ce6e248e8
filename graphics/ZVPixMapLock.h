// A pixmap locked for the life of one operation: the constructor locks it
// for a ZVPixMap::LockState, the destructor unlocks it.
//
// Every pixel operation of the engine (plotting, filters, compositing, span
// painters) takes its pixmaps through this one type, so that no exit path
// can leave a pixmap locked.  pixels() is null, and nothing may be read or
// written, when the pixmap is null, refuses the lock or has no storage, and
// for a word lock (WORDS, the default) when the pixmap is not 32-bit: such
// a pixmap is not asked for a lock at all.
//
// The destructor unlocks any pixmap it was given, granted or not: the lock
// is one flag, not a count, so locks of one pixmap do not nest.  Locking a const pixmap (a plotting source) only records
// the access mode; the pixels themselves are the caller's to leave alone.
// Units: stride [bytes] row to row; rows and columns [px] of the buffer.
#ifndef ZV_GRAPHICS_ZVPIXMAPLOCK_H
#define ZV_GRAPHICS_ZVPIXMAPLOCK_H

#include <cstddef>
#include <cstdint>

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

class ZVPixMapLock {
public:
  ZV_MEMORY_OPERATORS

  // What the caller reads the rows as.
  enum Access {
    BYTES,  // any depth: the caller walks the bytes of 16-, 24- or 32-bit rows
    WORDS,  // 32-bit pixels only: rows of 0xAARRGGBB words
  };

  ZVPixMapLock(const ZVPixMap *pixmap, ZVPixMap::LockState state, Access access = WORDS)
      : m_pixmap(const_cast<ZVPixMap *>(pixmap)) {
    if (m_pixmap == nullptr || (access == WORDS && m_pixmap->getBitsPerPixel() != 32)) return;
    uint8_t *pixels = nullptr;
    if (m_pixmap->lock(state, &pixels) != ZVPixMap::LOCK_SUCCESS) return;
    m_pixels = pixels;
    m_stride = m_pixmap->getStride();
  }
  ~ZVPixMapLock() {
    if (m_pixmap != nullptr) m_pixmap->unlock();
  }
  ZVPixMapLock(const ZVPixMapLock &) = delete;
  ZVPixMapLock &operator=(const ZVPixMapLock &) = delete;

  bool ok() const { return m_pixels != nullptr; }
  // The pixmap given, locked or not (may be null).
  ZVPixMap *pixmap() const { return m_pixmap; }
  // Row 0 of the locked pixels, or null.
  uint8_t *pixels() const { return m_pixels; }
  ptrdiff_t stride() const { return m_stride; }
  // Row y of a word lock.
  uint32_t *row(int y) const {
    return reinterpret_cast<uint32_t *>(m_pixels + static_cast<ptrdiff_t>(y) * m_stride);
  }
  // The pixmap's size [px] while locked; 0 when nothing is locked.
  int width() const { return ok() ? static_cast<int>(m_pixmap->getWidth()) : 0; }
  int height() const { return ok() ? static_cast<int>(m_pixmap->getHeight()) : 0; }

private:
  ZVPixMap *m_pixmap;
  uint8_t *m_pixels = nullptr;
  ptrdiff_t m_stride = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVPIXMAPLOCK_H
