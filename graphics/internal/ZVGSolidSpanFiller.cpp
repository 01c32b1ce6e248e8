// The solid-colour span painter's set-up: lock the target and take its clip
// columns.  Painting itself is inline in the header, inside the sweeps.
#include "graphics/internal/ZVGSolidSpanFiller.h"

#include "graphics/internal/ZVGSpanTarget.h"

namespace zorva {

ZVGSolidSpanFiller::ZVGSolidSpanFiller(ZVPixMap *pixmap, uint32_t colour) : m_colour(colour) {
  ZVGSpanTarget target;
  if (!target.lock(pixmap)) return;
  m_pixmap = target.pixmap;
  m_pixels = target.pixels;
  m_stride = target.stride;
  m_clipLeft = target.clipLeft;
  m_clipRight = target.clipRight;
}

}  // namespace zorva
