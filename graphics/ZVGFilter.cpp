// The filter base: regions, the clear step, locking and shared arithmetic.
#include "graphics/ZVGFilter.h"

#include <cmath>

#include "core/ZVColour.h"
#include "graphics/ZVGCompOp.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

bool ZVGFilterMatrix::resize(int c, int r, float value) {
  values.clear();
  columns = 0;
  rows = 0;
  if (c < 0 || r < 0) return false;
  int64_t n = static_cast<int64_t>(c) * r;
  if (n > 0x3FFFFFFF) return false;
  if (n > 0) {
    if (!values.setSize(static_cast<unsigned int>(n))) return false;
    for (unsigned int i = 0; i < static_cast<unsigned int>(n); ++i) values[i] = value;
  }
  columns = c;
  rows = r;
  return true;
}

ZVGFilter::ZVGFilter(int type) : m_region(0, 0, 0, 0), m_clearRect(0, 0, 0, 0), m_type(type) {}

ZVGFilter::~ZVGFilter() {}

bool ZVGFilter::isCompatible(const ZVPixMap *a, const ZVPixMap *b) {
  return a && b && a->getWidth() == b->getWidth() && a->getHeight() == b->getHeight() &&
         a->getBitsPerPixel() == b->getBitsPerPixel();
}

float ZVGFilter::normalise(float v[3]) {
  double x = v[0], y = v[1], z = v[2];
  double length = std::sqrt(x * x + y * y + z * z);
  if (length > 0.0) {
    v[0] = static_cast<float>(x / length);
    v[1] = static_cast<float>(y / length);
    v[2] = static_cast<float>(z / length);
  }
  return static_cast<float>(length);
}

void ZVGFilter::premultiply(uint8_t &red, uint8_t &green, uint8_t &blue, uint8_t alpha) {
  if (alpha == 255) return;
  const uint32_t c = premultiplied((uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue);
  red = static_cast<uint8_t>(c >> 16);
  green = static_cast<uint8_t>(c >> 8);
  blue = static_cast<uint8_t>(c);
}

uint32_t ZVGFilter::premultiplied(uint32_t argb) { return ZVColour(argb).premultiply().value; }
void ZVGFilter::clearDestination(ZVPixMap *destination) const {
  destination->fillRect(m_clearRect, 0, ZVG_COMP_SRC);
}

ZVRect<int> ZVGFilter::clippedRegion(const ZVPixMap *p) const {
  ZVRect<int> r = m_region;
  r.intersect(ZVRect<int>(0, 0, static_cast<int>(p->getWidth()), static_cast<int>(p->getHeight())));
  if (r.isEmpty()) r = ZVRect<int>(0, 0, 0, 0);
  return r;
}

}  // namespace zorva
