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
  return mapPixels(source, destination, [this](uint32_t p) {
    float v[4];  // red, green, blue, alpha
    unpremultiply(p, v);
    for (int c = 0; c < 4; ++c)
      if (m_functions[c]) v[c] = m_functions[c]->transfer(v[c]);
    return premultipliedFrom(v);
  });
}

}  // namespace zorva
