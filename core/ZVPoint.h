// A point in 24.8 fixed point, the device coordinates of the graphics engine.
//
// x and y are ZVUnit32<8> (256 subpixels per pixel).  Sums and differences
// wrap in 32 bits.  transform rounds each product separately
// (((a x) >> 16) + ((c y) >> 16) + e) because every path point goes through
// it and the rasteriser, stroker and plotting must agree on the bits.
#ifndef ZV_CORE_ZVPOINT_H
#define ZV_CORE_ZVPOINT_H

#include "core/ZVMemory.h"
#include "core/ZVPointF.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"

namespace zorva {

class ZVPoint {
public:
  ZV_MEMORY_OPERATORS

  ZVUnit32<8> x, y;

  ZVPoint() : x(0), y(0) {}
  ZVPoint(ZVUnit32<8> x0, ZVUnit32<8> y0) : x(x0), y(y0) {}
  // trunc(p.x x 256), trunc(p.y x 256) via double, saturating.
  explicit ZVPoint(const ZVPointF &p)
      : x(ZVUnit32<8>::fromFloat(p.x)), y(ZVUnit32<8>::fromFloat(p.y)) {}

  static ZVPoint fromRaw(int32_t rx, int32_t ry) {
    return ZVPoint(ZVUnit32<8>(rx), ZVUnit32<8>(ry));
  }

  // sqrt(x^2 + y^2) in 24.8, through ZVUnit4816::sqrt of the exact 64-bit
  // sum of squares.  Lengths beyond the 24.8 range (both coordinates near
  // its ends) saturate.
  ZVUnit32<8> calculateLength() const;

  // x' = e + ((a x) >> 16 + (c y) >> 16), y' = f + ((b x) >> 16 + (d y) >> 16),
  // both from the old x and y, wrapping in 32 bits.
  void transform(const ZVTransform &t) {
    int32_t nx = zvWrapAdd(t.e.raw, zvWrapAdd(zvFixedMul(t.a.raw, x.raw, 16), zvFixedMul(t.c.raw, y.raw, 16)));
    int32_t ny = zvWrapAdd(t.f.raw, zvWrapAdd(zvFixedMul(t.b.raw, x.raw, 16), zvFixedMul(t.d.raw, y.raw, 16)));
    x.raw = nx;
    y.raw = ny;
  }
  // As transform without the offsets: for vectors.
  void transformNoOffset(const ZVTransform &t) {
    int32_t nx = zvWrapAdd(zvFixedMul(t.a.raw, x.raw, 16), zvFixedMul(t.c.raw, y.raw, 16));
    int32_t ny = zvWrapAdd(zvFixedMul(t.b.raw, x.raw, 16), zvFixedMul(t.d.raw, y.raw, 16));
    x.raw = nx;
    y.raw = ny;
  }

  // Each coordinate: the 64-bit sum halved, rounding toward zero.
  static ZVPoint midpoint(const ZVPoint &p, const ZVPoint &q) {
    return fromRaw(static_cast<int32_t>((static_cast<int64_t>(p.x.raw) + q.x.raw) / 2),
                   static_cast<int32_t>((static_cast<int64_t>(p.y.raw) + q.y.raw) / 2));
  }

  // Each coordinate (v << 8) / n in 64 bits, truncating toward zero (the
  // fixed-point quotient; n = 768 divides by 3.0).
  ZVPoint operator/(ZVUnit32<8> n) const { return ZVPoint(x / n, y / n); }

  ZVPoint operator+(const ZVPoint &o) const { return ZVPoint(x + o.x, y + o.y); }
  ZVPoint operator-(const ZVPoint &o) const { return ZVPoint(x - o.x, y - o.y); }
  ZVPoint operator-() const { return ZVPoint(-x, -y); }
  ZVPoint &operator+=(const ZVPoint &o) { x += o.x; y += o.y; return *this; }
  ZVPoint &operator-=(const ZVPoint &o) { x -= o.x; y -= o.y; return *this; }

  bool operator==(const ZVPoint &o) const { return x == o.x && y == o.y; }
  bool operator!=(const ZVPoint &o) const { return !(*this == o); }
};

inline ZVPoint ZVTransform::transformPoint(const ZVPoint &p) const {
  ZVPoint q = p;
  q.transform(*this);
  return q;
}

}  // namespace zorva

#endif  // ZV_CORE_ZVPOINT_H
