// Colour matrix filter primitive (type 8): a 5-column matrix applied to the
// unpremultiplied colour (r, g, b, a, 1).
//
// Rows beyond the fifth are ignored and missing rows give 0; a matrix whose
// column count is not 5 gives transparent black.  Each component is summed in
// single precision in the order of columns 4, 2, 0, 3, 1; the first four
// components (red, green, blue, alpha) are scaled by 255, clamped and
// truncated to bytes, and the pixel is premultiplied.
#ifndef ZV_GRAPHICS_ZVGFILTERCOLOURMATRIX_H
#define ZV_GRAPHICS_ZVGFILTERCOLOURMATRIX_H

#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterColourMatrix : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterColourMatrix() : ZVGFilter(ZVGFilter::ColourMatrix) {}
  ~ZVGFilterColourMatrix() override;

  // out[i] for i < 5 from the straight vector w = (r, g, b, a, 1).
  static void multiply(const ZVGFilterMatrix &m, const float w[5], float out[5]);

  // Clears, then maps the region.  False when the pixmaps are incompatible or
  // the same (before clearing) or a pixmap cannot be locked.
  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, ZVGFilterMatrix matrix);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERCOLOURMATRIX_H
