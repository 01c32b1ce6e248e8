// What a span painter needs of its target pixmap: the locked pixels, the
// row stride and the clip columns.
//
// Painters address pixels with 16-bit columns and rows, so a target must be
// a 32-bit pixmap with storage whose width and height are at most 32767;
// lock() refuses anything else, or a refused lock, and then holds nothing
// and leaves the pixmap unlocked.  After a successful lock the owner unlocks
// the pixmap when painting is done.  The clip columns lie inside the buffer:
// an empty clip that starts beyond the right edge is pulled back to it.
// Units: columns [px], right exclusive; stride [bytes].
#ifndef ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H
#define ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H

#include <cstddef>
#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

class ZVPixMap;

struct ZVGSpanTarget {
  ZV_MEMORY_OPERATORS

  // Whether painters can address the pixmap's rows and columns.
  static bool fits(const ZVPixMap &pixmap);

  // Locks pixmap for reading and writing; false (nothing held) when it is
  // null, cannot be painted or refuses the lock.
  bool lock(ZVPixMap *pixmap);

  ZVPixMap *pixmap = nullptr;  // the locked target, or null
  uint8_t *pixels = nullptr;   // row 0
  ptrdiff_t stride = 0;        // [bytes] row to row
  int16_t clipLeft = 0;        // [px]
  int16_t clipRight = 0;       // [px], exclusive
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_INTERNAL_ZVGSPANTARGET_H
