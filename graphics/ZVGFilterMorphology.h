// Morphology filter primitive (type 5): erode (minimum) or dilate (maximum)
// over a rectangular window, channel by channel on the premultiplied values.
//
// The window of pixel (x, y) is its full size in pixels, columns x - w/2 to
// x - w/2 + w - 1 and rows y - h/2 to y - h/2 + h - 1 (a radius r is a window
// of 2r + 1), cut to the source; a window of width or height 0 leaves the
// pixel itself.  The minimum over a rectangle is the minimum over its rows of
// the minimum along each row, so the work is w + h comparisons per pixel, in
// two passes through one scratch buffer.
//
// Cap: window sides above kMaxWindow (255 pixels, a radius of 127) are cut to
// it, so that a document cannot stall the main thread.
#ifndef ZV_GRAPHICS_ZVGFILTERMORPHOLOGY_H
#define ZV_GRAPHICS_ZVGFILTERMORPHOLOGY_H

#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterMorphology : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  static const int kMaxWindow = 255;

  ZVGFilterMorphology() : ZVGFilter(ZVGFilter::Morphology) {}
  ~ZVGFilterMorphology() override;

  // Clears, then writes the eroded or dilated source over the region.  False
  // when the pixmaps are incompatible or the same (before clearing), when the
  // scratch buffer cannot be had, or when a pixmap cannot be locked.
  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, uint16_t windowWidth,
                     uint16_t windowHeight, bool erode);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERMORPHOLOGY_H
