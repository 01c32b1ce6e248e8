// Locking a span painter's target.  See ZVGSpanTarget.h.
#include "graphics/internal/ZVGSpanTarget.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

bool ZVGSpanTarget::fits(const ZVPixMap &pixmap) {
  return pixmap.getWidth() <= 32767 && pixmap.getHeight() <= 32767;
}

bool ZVGSpanTarget::lock(ZVPixMap *target) {
  pixmap = nullptr;
  if (target == nullptr || target->getBitsPerPixel() != 32 || !fits(*target))
    return false;
  uint8_t *locked = nullptr;
  if (target->lock(ZVPixMap::LOCK_READ_WRITE, &locked) != ZVPixMap::LOCK_SUCCESS)
    return false;
  if (locked == nullptr || target->getBuffer() == nullptr) {
    target->unlock();
    return false;
  }
  pixmap = target;
  pixels = locked;
  stride = target->getStride();
  const ZVRect<int> &clip = target->getClipRect();
  const int width = static_cast<int>(target->getWidth());
  const int left = clip.left < width ? clip.left : width;
  clipLeft = static_cast<int16_t>(left);
  clipRight = static_cast<int16_t>(clip.right < left ? left : clip.right);
  return true;
}

}  // namespace zorva
