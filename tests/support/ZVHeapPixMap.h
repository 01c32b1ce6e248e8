// A pixmap whose pixels live on the library heap: what the test platform's
// createPixMap hands out, and what tests make directly.
//
// Rows are packed (stride = row length = bits per pixel / 8 x width); with
// bottomUp the rows run from the end of the block backwards (negative
// stride), as some platform bitmaps do.  refuseLocks makes every lock for a
// new state fail, as a platform may.  The storage size is computed in 64 bits
// and capped (ZVPixMap::kMaxStorageBytes): create answers null beyond it, for
// a zero size or a depth other than 16, 24 or 32, and when memory runs out.
#ifndef ZV_TESTS_SUPPORT_ZVHEAPPIXMAP_H
#define ZV_TESTS_SUPPORT_ZVHEAPPIXMAP_H

#include "graphics/ZVPixMap.h"

namespace zorva {

class ZVHeapPixMap : public ZVPixMap {
public:
  static ZVHeapPixMap *create(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                              bool bottomUp = false);
  ~ZVHeapPixMap() override;

  // Counts the platform's lock preparations; refuses them when asked.
  uint32_t lockImplCalls = 0;
  bool refuseLocks = false;

protected:
  LockResult lockImpl(LockState state, uint8_t **out) override;

private:
  ZVHeapPixMap(uint16_t width, uint16_t height, uint8_t bitsPerPixel)
      : ZVPixMap(width, height, bitsPerPixel) {}
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVHEAPPIXMAP_H
