// The composite filter primitive: per-pixel compositing operators.
//
// Operators combine a source pixel with a destination pixel, both 32-bit
// premultiplied ARGB words (0xAARRGGBB), and are numbered by ZVGCompOp in the
// order of the SVG 1.2 comp-op list.  All arithmetic is 8-bit integer with the
// shift-based division by 255, m(x, y) = (t + (t >> 8) + 128) >> 8 with
// t = x * y, so results are bit-exact across platforms.
//
// Protocol: make the filter (factory type 6, or on the stack), set its region,
// then apply([first, second], destination, op, k).  For every pixel of the
// region the destination becomes the second input's pixel with the first
// composited onto it.  The destination's clip rectangle and clip mask play no
// part; the region is cut to the pixmaps' bounds.
//
// The operator is chosen once per apply: each one instantiates its own region
// loop, so the inner loop carries no operator test.  The per-pixel functions
// below are the reference the loops are built from and are public so that
// tests and the drawing context can use them directly.
//
// Not checked: that inputs are valid premultiplied pixels (colour <= alpha).
// Operators on invalid pixels wrap per byte exactly as their formulas say;
// only the arithmetic operator clamps colour to alpha, since it alone can
// manufacture invalid pixels from valid ones.
#ifndef ZV_GRAPHICS_ZVGFILTERCOMPOSITE_H
#define ZV_GRAPHICS_ZVGFILTERCOMPOSITE_H

#include <cstdint>

#include "core/ZVArray.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGCompOp.h"
#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVPixMap;

class ZVGFilterComposite : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  // The four arithmetic factors k1..k4, each scaled to bytes:
  // K = (k * 255) / 65536 truncating toward zero, so 1.0 is 255.
  struct ArithmeticFactors {
    int64_t k1, k2, k3, k4;
  };

  // Runs the chosen operator over a row: dst[i] = op(a[i], b[i]), a the
  // source and b the destination's prior value; dst may alias either.
  typedef void (*RowOperator)(const uint32_t *a, const uint32_t *b, uint32_t *dst,
                              int count, const ArithmeticFactors &k);

  ZVGFilterComposite();
  ~ZVGFilterComposite() override;

  // Composites inputs[0] onto inputs[1] into `destination` over the region.
  // False for fewer than two inputs, an input not compatible with the
  // destination, a refused operator (0, 1, 2, 12, 15, 18 to 24, above 26) or
  // a pixmap that cannot be locked; the destination is then untouched.
  // `k` (k1..k4 in 16.16) is read only for op 25 and must then hold four.
  virtual bool apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination,
                     ZVGCompOp op, const ZVArray<ZVUnit32<16>, 1> &k);

  // The row routine for op (after exchanging the inputs of 4, 6, 8 and 10
  // for 3, 5, 7 and 9), or null when the composite refuses op.  `swapInputs`
  // tells whether the exchange applies.
  static RowOperator rowOperator(int op, bool *swapInputs);

  // Per-pixel operators (s the source, d the destination; the result).
  static uint32_t srcOver(uint32_t s, uint32_t d);
  static uint32_t srcIn(uint32_t s, uint32_t d);
  static uint32_t srcOut(uint32_t s, uint32_t d);
  static uint32_t srcAtop(uint32_t s, uint32_t d);
  static uint32_t xorPixel(uint32_t s, uint32_t d);
  static uint32_t multiply(uint32_t s, uint32_t d);
  static uint32_t screen(uint32_t s, uint32_t d);
  static uint32_t darken(uint32_t s, uint32_t d);
  static uint32_t lighten(uint32_t s, uint32_t d);
  static uint32_t copy(uint32_t s, uint32_t d);
  static uint32_t arithmetic(uint32_t s, uint32_t d, const ArithmeticFactors &k);

  static ArithmeticFactors arithmeticFactors(const ZVArray<ZVUnit32<16>, 1> &k);

private:
  // The row routine chosen by the last apply (null before the first).
  RowOperator m_operator;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERCOMPOSITE_H
