// Convolution filter primitive (type 2): a float kernel over all four
// premultiplied channels.
//
// For each region pixel (x, y) and kernel entry (row i, column j) the source
// pixel (x - columns/2 + offsetX + j, y - rows/2 + offsetY + i) contributes,
// when it lies inside the source, channel * kernel / 255 to four float sums;
// each result channel is sum * 255, clamped to 0..255 and truncated, and the
// colour channels are then held to the alpha so the result is a valid
// premultiplied pixel.  A pixel whose window lies wholly outside the source
// keeps its old value.  There is no divisor, bias or edge mode, and the kernel
// is applied as stored, not rotated.  The drawing context's shadow blur runs a
// row kernel and then a column kernel through it.
//
// Cap: a kernel holds at most kMaxKernelEntries (4096) values, a 64 x 64
// window or a one-dimensional kernel of 4096 taps; a larger kernel is refused,
// so that a document cannot stall the main thread.
#ifndef ZV_GRAPHICS_ZVGFILTERCONVOLVEMATRIX_H
#define ZV_GRAPHICS_ZVGFILTERCONVOLVEMATRIX_H

#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterConvolveMatrix : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  static const int kMaxKernelEntries = 4096;

  // Starts with an empty kernel; the factory makes it the 1 x 1 kernel 0.
  ZVGFilterConvolveMatrix();
  ~ZVGFilterConvolveMatrix() override;

  ZVGFilterMatrix &getKernel() { return m_kernel; }
  const ZVGFilterMatrix &getKernel() const { return m_kernel; }

  // Convolves `source` into `destination` over the region (no clear).  False
  // when the pixmaps are incompatible or the same, the kernel is empty,
  // invalid or above the cap, or a pixmap cannot be locked.
  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, int offsetX, int offsetY);

private:
  ZVGFilterMatrix m_kernel;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERCONVOLVEMATRIX_H
