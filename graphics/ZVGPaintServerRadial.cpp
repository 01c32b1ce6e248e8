// Radial gradient set-up and per-pixel index.  See ZVGPaintServerRadial.h.
#include "graphics/ZVGPaintServerRadial.h"

#include "core/ZVUnit4816.h"

namespace zorva {

namespace {

// The 48.16 square root's exact range: squared distances up to 2^48.
const uint64_t kRootRange = uint64_t(1) << 48;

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

uint64_t ZVGPaintServerRadial::squaredDistance() const {
  const ZVTransform &m = mInverse;
  const int64_t px =
      m.e.raw + zvFixedMulWide(m.a.raw, mCurrentX, 16) + zvFixedMulWide(m.c.raw, mCurrentY, 16);
  const int64_t py =
      m.f.raw + zvFixedMulWide(m.b.raw, mCurrentX, 16) + zvFixedMulWide(m.d.raw, mCurrentY, 16);
  return ::zorva::squaredDistance(px - mP0.x.raw, py - mP0.y.raw);
}

int64_t ZVGPaintServerRadial::rootIndex(uint64_t d) const {
  if (d == 0 || mRadius.raw <= 0)
    return 0;
  const int64_t q = (distance(d) * 256) / mRadius.raw;  // 16.16 ratio
  return (q * 256) >> 16;
}

uint64_t ZVGPaintServerRadial::lowerBound(int64_t k) const {
  if (k <= 0)
    return 0;
  const uint64_t r = uint64_t(mRadius.raw);
  if (uint64_t(k) > 0xFFFFFFFFu / r)
    return UINT64_MAX;  // beyond every X, whose low 16 bits are 0
  const uint64_t m = uint64_t(k) * r;
  return m * m - m + 1;
}

int64_t ZVGPaintServerRadial::trackedIndex(uint64_t d) {
  if (d >= kRootRange || mRadius.raw <= 0) {
    mTracked = false;
    return rootIndex(d);
  }
  const uint64_t x = d << 16;
  if (mTracked) {
    for (int step = 0; step < 4; ++step) {
      if (x >= mUpper) {
        ++mIndex;
        mLower = mUpper;
        mUpper = lowerBound(mIndex + 1);
      } else if (x < mLower) {
        --mIndex;
        mUpper = mLower;
        mLower = lowerBound(mIndex);
      } else {
        return mIndex;
      }
    }
    if (x >= mLower && x < mUpper)
      return mIndex;
  }
  mIndex = rootIndex(d);
  mLower = lowerBound(mIndex);
  mUpper = lowerBound(mIndex + 1);
  mTracked = true;
  return mIndex;
}

int ZVGPaintServerRadial::spreadIndex(int64_t i) const {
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

int ZVGPaintServerRadial::currentIndex() const { return spreadIndex(rootIndex(squaredDistance())); }

uint32_t ZVGPaintServerRadial::getColour() {
  const uint64_t d = squaredDistance();
  int index;
  if (d >= mPadLimit && mSpread != ZVGGradientF::SpreadReflect &&
      mSpread != ZVGGradientF::SpreadRepeat) {
    index = 255;
    mTracked = false;
  } else {
    index = spreadIndex(trackedIndex(d));
  }
  mCurrentX = int32_t(uint32_t(mCurrentX) + 256);
  return mTable[index];
}

}  // namespace zorva
