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
  m_radius = r;
  // The index floor(s / radius) reaches 255 when the rounded root s of
  // X = d << 16 reaches m = 255 radius, that is when X >= m^2 - m + 1.
  m_padLimit = UINT64_MAX;
  if (r.raw > 0) {
    const uint64_t m = uint64_t(r.raw) * 255;
    if (m < (uint64_t(1) << 32))
      m_padLimit = (m * m - m + 1 + 65535) >> 16;
  }
}

void ZVGPaintServerRadial::transform(ZVTransform t) {
  m_inverse = t * m_transform;
  m_inverse.invert();  // a singular product stays as it is
}

uint64_t ZVGPaintServerRadial::squaredDistance() const {
  const ZVTransform &m = m_inverse;
  const int64_t px =
      m.e.raw + zvFixedMulWide(m.a.raw, m_currentX, 16) + zvFixedMulWide(m.c.raw, m_currentY, 16);
  const int64_t py =
      m.f.raw + zvFixedMulWide(m.b.raw, m_currentX, 16) + zvFixedMulWide(m.d.raw, m_currentY, 16);
  return ::zorva::squaredDistance(px - m_p0.x.raw, py - m_p0.y.raw);
}

int64_t ZVGPaintServerRadial::rootIndex(uint64_t d) const {
  if (d == 0 || m_radius.raw <= 0)
    return 0;
  const int64_t q = (distance(d) * 256) / m_radius.raw;  // 16.16 ratio
  return (q * 256) >> 16;
}

uint64_t ZVGPaintServerRadial::lowerBound(int64_t k) const {
  if (k <= 0)
    return 0;
  const uint64_t r = uint64_t(m_radius.raw);
  if (uint64_t(k) > 0xFFFFFFFFu / r)
    return UINT64_MAX;  // beyond every X, whose low 16 bits are 0
  const uint64_t m = uint64_t(k) * r;
  return m * m - m + 1;
}

int64_t ZVGPaintServerRadial::trackedIndex(uint64_t d) {
  if (d >= kRootRange || m_radius.raw <= 0) {
    m_tracked = false;
    return rootIndex(d);
  }
  const uint64_t x = d << 16;
  if (m_tracked) {
    for (int step = 0; step < 4; ++step) {
      if (x >= m_upper) {
        ++m_index;
        m_lower = m_upper;
        m_upper = lowerBound(m_index + 1);
      } else if (x < m_lower) {
        --m_index;
        m_upper = m_lower;
        m_lower = lowerBound(m_index);
      } else {
        return m_index;
      }
    }
    if (x >= m_lower && x < m_upper)
      return m_index;
  }
  m_index = rootIndex(d);
  m_lower = lowerBound(m_index);
  m_upper = lowerBound(m_index + 1);
  m_tracked = true;
  return m_index;
}

int ZVGPaintServerRadial::spreadIndex(int64_t i) const {
  switch (m_spread) {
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
  if (d >= m_padLimit && m_spread != ZVGGradientF::SpreadReflect &&
      m_spread != ZVGGradientF::SpreadRepeat) {
    index = 255;
    m_tracked = false;
  } else {
    index = spreadIndex(trackedIndex(d));
  }
  m_currentX = int32_t(uint32_t(m_currentX) + 256);
  return m_table[index];
}

}  // namespace zorva
