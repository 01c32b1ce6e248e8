// A point in float coordinates, as the document engine hands them over.
#ifndef ZV_CORE_ZVPOINTF_H
#define ZV_CORE_ZVPOINTF_H

#include "core/ZVTransformF.h"

namespace zorva {

class ZVPointF {
public:
  ZV_MEMORY_OPERATORS

  float x, y;

  ZVPointF() : x(0), y(0) {}
  ZVPointF(float x0, float y0) : x(x0), y(y0) {}
  ZVPointF(const ZVPointF &) = default;
  ZVPointF &operator=(const ZVPointF &) = default;

  // x' = ((c y) + (a x)) + e, y' = ((d y) + (b x)) + f, from the old x and y.
  void transform(const ZVTransformF &t) {
    float nx = ((t.c * y) + (t.a * x)) + t.e;
    float ny = ((t.d * y) + (t.b * x)) + t.f;
    x = nx;
    y = ny;
  }

  bool operator==(const ZVPointF &o) const { return x == o.x && y == o.y; }
  bool operator!=(const ZVPointF &o) const { return !(*this == o); }
};

}  // namespace zorva

#endif  // ZV_CORE_ZVPOINTF_H
