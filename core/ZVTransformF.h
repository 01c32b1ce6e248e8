// Affine transform in float: what the document engine hands over.
//
// (x, y) maps to (a x + c y + e, b x + d y + f).  Every operation
// post-multiplies (M becomes M x N) and computes in float, in the order of
// operations written below, so results are reproducible to the bit (the
// library is built without floating-point contraction).  Drawing converts to
// the fixed-point ZVTransform where it begins.
#ifndef ZV_CORE_ZVTRANSFORMF_H
#define ZV_CORE_ZVTRANSFORMF_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVTransformF {
public:
  ZV_MEMORY_OPERATORS

  float a, b, c, d, e, f;

  ZVTransformF() : a(1), b(0), c(0), d(1), e(0), f(0) {}
  ZVTransformF(float a0, float b0, float c0, float d0, float e0, float f0)
      : a(a0), b(b0), c(c0), d(d0), e(e0), f(f0) {}

  // Rotation by angle radians; cos and sin in double, rounded to float.
  void rotate(float angle);
  void scale(float sx, float sy);
  void translate(float tx, float ty);

  ZVTransformF operator*(const ZVTransformF &m) const;
  ZVTransformF &operator*=(const ZVTransformF &m);
};

}  // namespace zorva

#endif  // ZV_CORE_ZVTRANSFORMF_H
