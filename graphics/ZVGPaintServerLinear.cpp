// Linear gradient set-up.  See ZVGPaintServerLinear.h.
//
// The steps solve step . U' = alpha and step . V' = beta, where U is the
// gradient-space vector along x that carries the index across the whole axis
// (dx + dy^2 / dx, 0), V the same along y, U' and V' their device images and
// alpha, beta 1.0 for each direction the axis actually has.  The 2x2 system
// is solved in single precision, as the drawing context's float transforms
// are; everything before it is integer.
#include "graphics/ZVGPaintServerLinear.h"

#include <cmath>

#include "core/ZVUnit32.h"

namespace zorva {

namespace {

// d + ((o * o) >> 8 << 8) / d for d != 0 (24.8 in, 24.8 out), the square in
// 64 bits so long axes do not wrap, saturated to 32 bits.  A saturated
// extent only arises for an axis almost perpendicular to d, where the step
// along d is then a fraction of an index unit per pixel too large.
int32_t axisExtent(int64_t d, int64_t o) {
  const uint64_t mag = uint64_t(o < 0 ? -o : o);
  const uint64_t square = ((mag * mag) >> 8) << 8;
  const uint64_t quotient = square / uint64_t(d < 0 ? -d : d);
  if (quotient > (uint64_t(1) << 33))
    return d < 0 ? INT32_MIN : INT32_MAX;
  return zvSaturate32(d < 0 ? d - int64_t(quotient) : d + int64_t(quotient));
}

// trunc(v x 65536) as a 32-bit step, saturating; not-a-number gives 0.
inline int32_t toStep(float v) { return zvFixedFromDouble(double(v), 65536.0); }

}  // namespace

void ZVGPaintServerLinear::transform(ZVTransform t) {
  ZVTransform m = t;
  m *= m_transform;
  m_deviceP0 = m.transformPoint(m_p0);
  m_deviceP1 = m.transformPoint(m_p1);
  m_stepX = m_stepY = 0;
  m_indexBias = 0;

  const int64_t dx = int64_t(m_p1.x.raw) - m_p0.x.raw;
  const int64_t dy = int64_t(m_p1.y.raw) - m_p0.y.raw;
  if (dx == 0 && dy == 0) {
    // A point has no direction: the last stop's colour everywhere.
    m_indexBias = int64_t(255) << 16;
    return;
  }
  const int32_t ux = dx != 0 ? axisExtent(dx, dy) : zvSaturate32(dy);
  const int32_t vy = dy != 0 ? axisExtent(dy, dx) : zvSaturate32(dx);
  const float alpha = dx != 0 ? 256.0f : 0.0f;  // 0x10000 / 256
  const float beta = dy != 0 ? 256.0f : 0.0f;

  // U' = (ux, 0) and V' = (0, vy) through M's linear part, in pixels.
  const float uX = float(zvFixedMulWide(m.a.raw, ux, 16)) / 256.0f;
  const float uY = float(zvFixedMulWide(m.b.raw, ux, 16)) / 256.0f;
  const float vX = float(zvFixedMulWide(m.c.raw, vy, 16)) / 256.0f;
  const float vY = float(zvFixedMulWide(m.d.raw, vy, 16)) / 256.0f;
  const float det = uX * vY - uY * vX;
  if (det == 0.0f || !std::isfinite(det))
    return;  // the device transform collapses the axis
  const float inv = 1.0f / det;
  m_stepX = toStep((alpha * vY - beta * uY) * inv);
  m_stepY = toStep((beta * uX - alpha * vX) * inv);
}

}  // namespace zorva
