// Float transform operations, each in float and in the written order.
#include "core/ZVTransformF.h"

#include <cmath>

namespace zorva {

void ZVTransformF::rotate(float angle) {
  float cs = static_cast<float>(std::cos(static_cast<double>(angle)));
  float sn = static_cast<float>(std::sin(static_cast<double>(angle)));
  float na = (c * sn) + (a * cs);
  float nb = (d * sn) + (b * cs);
  float nc = (c * cs) - (a * sn);
  float nd = (d * cs) - (b * sn);
  a = na;
  b = nb;
  c = nc;
  d = nd;
}

void ZVTransformF::scale(float sx, float sy) {
  a *= sx;
  b *= sx;
  c *= sy;
  d *= sy;
}

void ZVTransformF::translate(float tx, float ty) {
  e = ((a * tx) + (c * ty)) + e;
  f = ((b * tx) + (d * ty)) + f;
}

ZVTransformF ZVTransformF::operator*(const ZVTransformF &m) const {
  return ZVTransformF((m.b * c) + (m.a * a), (m.b * d) + (m.a * b),
                      (m.d * c) + (m.c * a), (m.d * d) + (m.c * b),
                      ((m.f * c) + (m.e * a)) + e, ((m.f * d) + (m.e * b)) + f);
}

ZVTransformF &ZVTransformF::operator*=(const ZVTransformF &m) {
  *this = *this * m;
  return *this;
}

}  // namespace zorva
