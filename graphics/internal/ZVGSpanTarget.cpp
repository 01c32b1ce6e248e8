// Locking a span painter's target.  See ZVGSpanTarget.h.
#include "graphics/internal/ZVGSpanTarget.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

namespace {

// The pixmap when a painter can take it (32 bits, 16-bit rows and columns),
// else null: such a pixmap is never locked.
ZVPixMap *paintable(ZVPixMap *pixmap) {
  return pixmap != nullptr && pixmap->getBitsPerPixel() == 32 && ZVGSpanTarget::fits(*pixmap)
             ? pixmap
             : nullptr;
}

}  // namespace

bool ZVGSpanTarget::fits(const ZVPixMap &pixmap) {
  return pixmap.getWidth() <= 32767 && pixmap.getHeight() <= 32767;
}

ZVGSpanTarget::ZVGSpanTarget(ZVPixMap *target)
    : m_lock(paintable(target), ZVPixMap::LOCK_READ_WRITE) {
  if (!m_lock.ok() || target->getBuffer() == nullptr)
    return;
  m_pixmap = target;
  m_pixels = m_lock.pixels();
  m_stride = m_lock.stride();
  const ZVRect<int> &clip = target->getClipRect();
  const int width = static_cast<int>(target->getWidth());
  const int left = clip.left < width ? clip.left : width;
  m_clipLeft = static_cast<int16_t>(left);
  m_clipRight = static_cast<int16_t>(clip.right < left ? left : clip.right);
}

}  // namespace zorva
