// The solid-colour span painter's set-up: lock the target and take its clip
// columns.  Painting itself is inline in the header, inside the sweeps.
#include "graphics/ZVGSolidSpanFiller.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGSolidSpanFiller::ZVGSolidSpanFiller(ZVPixMap *pixmap, uint32_t colour) : m_colour(colour) {
  if (pixmap == nullptr) return;
  // Columns are 16-bit here; the targets the engine draws into are 32-bit.
  if (pixmap->getBitsPerPixel() != 32 || pixmap->getWidth() > 32767 || pixmap->getHeight() > 32767)
    return;
  uint8_t *pixels = nullptr;
  if (pixmap->lock(ZVPixMap::LOCK_READ_WRITE, &pixels) != ZVPixMap::LOCK_SUCCESS) return;
  if (pixels == nullptr || pixmap->getBuffer() == nullptr) {
    pixmap->unlock();
    return;
  }
  const ZVRect<int> &clip = pixmap->getClipRect();
  m_pixmap = pixmap;
  m_pixels = pixels;
  m_stride = pixmap->getStride();
  // The clip lies inside the buffer except that an empty one may start
  // beyond its right edge.
  const int width = static_cast<int>(pixmap->getWidth());
  const int left = clip.left < width ? clip.left : width;
  m_clipLeft = static_cast<int16_t>(left);
  m_clipRight = static_cast<int16_t>(clip.right < left ? left : clip.right);
}

}  // namespace zorva
