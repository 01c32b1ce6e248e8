// Fixed-point transform operations (see ZVTransform.h for the rounding rules).
#include "core/ZVTransform.h"

#include "core/ZVFormatter.h"
#include "core/ZVString.h"

#include <cmath>

namespace zorva {

namespace {

typedef __int128 Wide;

// cos, sin or tan of a float angle as a 16.16 factor: computed in double,
// rounded to float, then converted as every float is (x 65536, truncated).
int32_t trigFactor(double v) {
  return zvFixedFromDouble(static_cast<double>(static_cast<float>(v)), 65536.0);
}

// (p x q + r x s) >> 16 with the sum formed before the shift, kept to 32 bits.
int32_t sumShift16(int32_t p, int32_t q, int32_t r, int32_t s) {
  Wide sum = static_cast<Wide>(static_cast<int64_t>(p) * q) + static_cast<int64_t>(r) * s;
  return zvWrap32(static_cast<int64_t>(sum >> 16));
}

// The offset of matrix(): ((p q) >> 8 + (r s) >> 8) >> 8.  Each product keeps
// its 40 bits instead of being cut to 32, so large translations survive.
int32_t offsetShift8x2(int32_t p, int32_t q, int32_t r, int32_t s) {
  int64_t sum = zvFixedMulWide(p, q, 8) + zvFixedMulWide(r, s, 8);
  return zvWrap32(sum >> 8);
}

bool fits32(Wide v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

ZVTransform::ZVTransform(const ZVTransformF &tf)
    : a(zvFixedFromDouble(tf.a, 65536.0)),
      b(zvFixedFromDouble(tf.b, 65536.0)),
      c(zvFixedFromDouble(tf.c, 65536.0)),
      d(zvFixedFromDouble(tf.d, 65536.0)),
      e(zvFixedFromDouble(tf.e, 256.0)),
      f(zvFixedFromDouble(tf.f, 256.0)) {}

void ZVTransform::translate(ZVUnit32<8> tx, ZVUnit32<8> ty) {
  e.raw = zvWrapAdd(e.raw, sumShift16(a.raw, tx.raw, c.raw, ty.raw));
  f.raw = zvWrapAdd(f.raw, sumShift16(b.raw, tx.raw, d.raw, ty.raw));
}

void ZVTransform::rotate(float angle) {
  int32_t C = trigFactor(std::cos(static_cast<double>(angle)));
  int32_t S = trigFactor(std::sin(static_cast<double>(angle)));
  int32_t na = zvWrapAdd(zvFixedMul(a.raw, C, 16), zvFixedMul(c.raw, S, 16));
  int32_t nb = zvWrapAdd(zvFixedMul(b.raw, C, 16), zvFixedMul(d.raw, S, 16));
  int32_t nc = zvWrapSub(zvFixedMul(c.raw, C, 16), zvFixedMul(a.raw, S, 16));
  int32_t nd = zvWrapSub(zvFixedMul(d.raw, C, 16), zvFixedMul(b.raw, S, 16));
  a.raw = na;
  b.raw = nb;
  c.raw = nc;
  d.raw = nd;
}

void ZVTransform::skewX(float angle) {
  int32_t T = trigFactor(std::tan(static_cast<double>(angle)));
  c.raw = zvWrapAdd(c.raw, zvFixedMul(a.raw, T, 16));
  d.raw = zvWrapAdd(d.raw, zvFixedMul(b.raw, T, 16));
}

void ZVTransform::skewY(float angle) {
  int32_t T = trigFactor(std::tan(static_cast<double>(angle)));
  a.raw = zvWrapAdd(a.raw, zvFixedMul(c.raw, T, 16));
  b.raw = zvWrapAdd(b.raw, zvFixedMul(d.raw, T, 16));
}

void ZVTransform::matrix(ZVUnit32<16> a2, ZVUnit32<16> b2, ZVUnit32<16> c2, ZVUnit32<16> d2,
                         ZVUnit32<8> e2, ZVUnit32<8> f2) {
  int32_t na = zvWrapAdd(zvFixedMul(a.raw, a2.raw, 16), zvFixedMul(c.raw, b2.raw, 16));
  int32_t nb = zvWrapAdd(zvFixedMul(b.raw, a2.raw, 16), zvFixedMul(d.raw, b2.raw, 16));
  int32_t nc = zvWrapAdd(zvFixedMul(a.raw, c2.raw, 16), zvFixedMul(c.raw, d2.raw, 16));
  int32_t nd = zvWrapAdd(zvFixedMul(b.raw, c2.raw, 16), zvFixedMul(d.raw, d2.raw, 16));
  e.raw = zvWrapAdd(e.raw, offsetShift8x2(a.raw, e2.raw, c.raw, f2.raw));
  f.raw = zvWrapAdd(f.raw, offsetShift8x2(b.raw, e2.raw, d.raw, f2.raw));
  a.raw = na;
  b.raw = nb;
  c.raw = nc;
  d.raw = nd;
}

ZVTransform ZVTransform::operator*(const ZVTransform &m) const {
  ZVTransform r(*this);
  r.matrix(m.a, m.b, m.c, m.d, ZVUnit32<8>(0), ZVUnit32<8>(0));
  r.e.raw = zvWrapAdd(e.raw, sumShift16(a.raw, m.e.raw, c.raw, m.f.raw));
  r.f.raw = zvWrapAdd(f.raw, sumShift16(b.raw, m.e.raw, d.raw, m.f.raw));
  return r;
}

bool ZVTransform::invert() {
  // The determinant in 16.16, each product shifted before the difference.
  int64_t det = zvFixedMulWide(a.raw, d.raw, 16) - zvFixedMulWide(b.raw, c.raw, 16);
  if (det == 0)
    return false;

  // The offsets in 16.16, kept wide: e << 8 no longer fits 32 bits from
  // 32768 px on, and the products after it need 128 bits.
  Wide E = static_cast<Wide>(e.raw) * 256;
  Wide F = static_cast<Wide>(f.raw) * 256;
  Wide ne = ((((c.raw * F) >> 16) - ((d.raw * E) >> 16)) * 65536 / det) >> 8;
  Wide nf = ((((b.raw * E) >> 16) - ((a.raw * F) >> 16)) * 65536 / det) >> 8;
  Wide na = static_cast<Wide>(d.raw) * 65536 / det;
  Wide nd = static_cast<Wide>(a.raw) * 65536 / det;
  Wide nb = -static_cast<Wide>(b.raw) * 65536 / det;
  Wide nc = -static_cast<Wide>(c.raw) * 65536 / det;
  if (!fits32(na) || !fits32(nb) || !fits32(nc) || !fits32(nd) || !fits32(ne) || !fits32(nf))
    return false;

  a.raw = static_cast<int32_t>(na);
  b.raw = static_cast<int32_t>(nb);
  c.raw = static_cast<int32_t>(nc);
  d.raw = static_cast<int32_t>(nd);
  e.raw = static_cast<int32_t>(ne);
  f.raw = static_cast<int32_t>(nf);
  return true;
}

ZVString ZVTransform::toString() const {
  // The longest six %g numbers with their separators take 85 bytes; a text
  // that fills the buffer would have lost its end, and gives an empty string.
  char text[87];
  unsigned int n = zv_snprintf(text, sizeof text, "matrix(%g %g %g %g %g %g)",
                               a.raw * (1.0 / 65536), b.raw * (1.0 / 65536),
                               c.raw * (1.0 / 65536), d.raw * (1.0 / 65536),
                               e.raw * (1.0 / 256), f.raw * (1.0 / 256));
  if (n >= sizeof text)
    return ZVString("");
  return ZVString(text, static_cast<int>(n));
}

}  // namespace zorva
