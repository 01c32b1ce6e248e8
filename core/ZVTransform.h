// Affine transform in fixed point: 16.16 factors, 24.8 offsets.
//
// (x, y) maps to (a x + c y + e, b x + d y + f) with a, b, c, d in 16.16 and
// e, f in 24.8.  Every operation except the conversion, invert and toString
// post-multiplies: M becomes M x N, N being the given matrix, so N applies to
// points first.
//
// Rounding is fixed to the bit, because paths, strokes, glyph placement and
// image plotting must agree: each product is the signed 64-bit product shifted
// arithmetically and kept to 32 bits; the factor sums wrap in 32 bits.  The
// offset arithmetic is formed wide (64 or 128 bits) so that translations of
// 32768 px and more, and inverses of them, come out as what they mean; only
// the final 24.8 offset wraps, at the edge of the format (about 8.4 million
// px).  Offsets that compose through operator*= and operator* may differ in
// their lowest bit, since the two round their intermediate differently.
//
// Not checked: overflow of the 16.16 factors (products of factors of 32768 or
// more wrap).
#ifndef ZV_CORE_ZVTRANSFORM_H
#define ZV_CORE_ZVTRANSFORM_H

#include "core/ZVMemory.h"
#include "core/ZVTransformF.h"
#include "core/ZVUnit32.h"

namespace zorva {

class ZVPoint;
class ZVString;

class ZVTransform {
public:
  ZV_MEMORY_OPERATORS

  ZVUnit32<16> a, b, c, d;  // 16.16
  ZVUnit32<8> e, f;         // 24.8

  // The identity.
  ZVTransform()
      : a(0x10000), b(0), c(0), d(0x10000), e(0), f(0) {}
  ZVTransform(ZVUnit32<16> a0, ZVUnit32<16> b0, ZVUnit32<16> c0, ZVUnit32<16> d0,
              ZVUnit32<8> e0, ZVUnit32<8> f0)
      : a(a0), b(b0), c(c0), d(d0), e(e0), f(f0) {}
  // Each value through double: a..d x 65536 and e, f x 256, truncated toward
  // zero; values beyond the format saturate.
  explicit ZVTransform(const ZVTransformF &tf);

  // e += (a tx + c ty) >> 16, f += (b tx + d ty) >> 16, sums formed wide.
  void translate(ZVUnit32<8> tx, ZVUnit32<8> ty);
  // Rotation by angle radians; cos and sin via float, truncated to 16.16.
  void rotate(float angle);
  void skewX(float angle);
  void skewY(float angle);
  // Post-multiplies by (a2 b2 c2 d2 e2 f2); the offset adds the two
  // products each shifted by 8, then shifts the sum by 8 more.
  void matrix(ZVUnit32<16> a2, ZVUnit32<16> b2, ZVUnit32<16> c2, ZVUnit32<16> d2,
              ZVUnit32<8> e2, ZVUnit32<8> f2);
  ZVTransform &operator*=(const ZVTransform &m) {
    matrix(m.a, m.b, m.c, m.d, m.e, m.f);
    return *this;
  }
  // As operator*= except the offsets: e' = e + ((a m.e + c m.f) >> 16), the
  // sum formed before the one shift.
  ZVTransform operator*(const ZVTransform &m) const;

  // Replaces the transform by its inverse and answers true.  Answers false,
  // leaving it unchanged, when the determinant (in 16.16) is zero or when a
  // value of the inverse does not fit its format.
  bool invert();

  // "matrix(a b c d e f)" with the values as %g of their real values.
  ZVString toString() const;

  // The same mapping as ZVPoint::transform, into a new point.
  inline ZVPoint transformPoint(const ZVPoint &p) const;

  bool operator==(const ZVTransform &o) const {
    return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && f == o.f;
  }
  bool operator!=(const ZVTransform &o) const { return !(*this == o); }
};

}  // namespace zorva

// ZVPoint and ZVTransform refer to each other; ZVPoint.h holds the inline
// point mappings.
#include "core/ZVPoint.h"

#endif  // ZV_CORE_ZVTRANSFORM_H
