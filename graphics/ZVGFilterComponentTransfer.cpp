// Component transfer: unpremultiply, map, premultiply.
#include "graphics/ZVGFilterComponentTransfer.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterComponentTransfer::ZVGFilterComponentTransfer()
    : ZVGFilter(ZVGFilter::ComponentTransfer), m_functions{nullptr, nullptr, nullptr, nullptr} {}

ZVGFilterComponentTransfer::~ZVGFilterComponentTransfer() {
  for (ZVGFilterTransferFunction *f : m_functions) delete f;
}

void ZVGFilterComponentTransfer::setFunction(Channel channel, ZVGFilterTransferFunction *function) {
  if (m_functions[channel] != function) delete m_functions[channel];
  m_functions[channel] = function;
}

bool ZVGFilterComponentTransfer::apply(ZVPixMap *source, ZVPixMap *destination) {
  if (!isCompatible(source, destination) || source == destination) return false;
  clearDestination(destination);
  const ZVRect<int> area = clippedRegion(destination);
  LockedPixels src(source), dst(destination);
  if (!src.ok() || !dst.ok()) return false;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t *in = src.row(y);
    uint32_t *out = dst.row(y);
    for (int x = area.left; x < area.right; ++x) {
      float v[4];  // red, green, blue, alpha
      unpremultiply(in[x], v);
      for (int c = 0; c < 4; ++c)
        if (m_functions[c]) v[c] = m_functions[c]->transfer(v[c]);
      out[x] = premultipliedFrom(v);
    }
  }
  return true;
}

}  // namespace zorva
