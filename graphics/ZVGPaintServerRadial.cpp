// Radial gradient set-up and per-pixel index.  See ZVGPaintServerRadial.h.
#include "graphics/ZVGPaintServerRadial.h"

#include "core/ZVUnit4816.h"

namespace zorva {

namespace {

// The 48.16 square root's exact range: squared distances up to 2^48.
const uint64_t kRootRange = uint64_t(1) << 48;

// (m . v) >> 16 for a 16.16 factor and a 24.8 value, without wrapping.
inline int64_t scaled(ZVUnit32<16> m, int32_t v) { return (int64_t(m.raw) * v) >> 16; }

// The squared distance (48.16) of the offset (dx, dy) (24.8, up to 33 bits
// each), saturating.
uint64_t squaredDistance(int64_t dx, int64_t dy) {
  const uint64_t ax = uint64_t(dx < 0 ? -dx : dx), ay = uint64_t(dy < 0 ? -dy : dy);
  const uint64_t sx = ax < (uint64_t(1) << 32) ? ax * ax : UINT64_MAX;
  const uint64_t sy = ay < (uint64_t(1) << 32) ? ay * ay : UINT64_MAX;
  return sx > UINT64_MAX - sy ? UINT64_MAX : sx + sy;
}

// The distance (16.16) whose square is d.
int64_t distance(uint64_t d) {
  if (d < kRootRange)
    return ZVUnit4816::sqrt(static_cast<long long>(d)).raw;
  // sqrt(d x 2^16) = sqrt((d >> 16) x 2^16) x 2^8, up to the dropped bits.
  return ZVUnit4816::sqrt(static_cast<long long>(d >> 16)).raw << 8;
}

}  // namespace

void ZVGPaintServerRadial::setRadius(ZVUnit32<8> r) {
  mRadius = r;
  // The index floor(s / radius) reaches 255 when the rounded root s of
  // X = d << 16 reaches m = 255 radius, that is when X >= m^2 - m + 1.
  mPadLimit = UINT64_MAX;
  if (r.raw > 0) {
    const uint64_t m = uint64_t(r.raw) * 255;
    if (m < (uint64_t(1) << 32))
      mPadLimit = (m * m - m + 1 + 65535) >> 16;
  }
}

void ZVGPaintServerRadial::transform(ZVTransform t) {
  mInverse = t * mTransform;
  mInverse.invert();  // a singular product stays as it is
}

int ZVGPaintServerRadial::currentIndex() const {
  const ZVTransform &m = mInverse;
  const int64_t px = m.e.raw + scaled(m.a, mCurrentX) + scaled(m.c, mCurrentY);
  const int64_t py = m.f.raw + scaled(m.b, mCurrentX) + scaled(m.d, mCurrentY);
  const int64_t dx = px - mP0.x.raw, dy = py - mP0.y.raw;
  const uint64_t d = squaredDistance(dx, dy);
  const bool pad = mSpread != ZVGGradientF::SpreadReflect && mSpread != ZVGGradientF::SpreadRepeat;
  if (pad && d >= mPadLimit)
    return 255;
  int64_t i = 0;
  if (d > 0 && mRadius.raw > 0) {
    const int64_t q = (distance(d) * 256) / mRadius.raw;  // 16.16 ratio
    i = (q * 256) >> 16;
  }
  switch (mSpread) {
  case ZVGGradientF::SpreadReflect:
    if (i & 256)
      i = -i - 1;
    return int(i & 255);
  case ZVGGradientF::SpreadRepeat:
    return int(i & 255);
  default:  // pad, and any value the context never gives
    return int(i < 0 ? 0 : (i > 255 ? 255 : i));
  }
}

}  // namespace zorva
