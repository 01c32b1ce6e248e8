// Merge filter primitive: source-over plots of each input in order.
#include "graphics/ZVGFilterMerge.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterMerge::~ZVGFilterMerge() {}

bool ZVGFilterMerge::apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination) {
  if (inputs.getCount() == 0) return false;
  for (unsigned int i = 0; i < inputs.getCount(); ++i)
    if (!isCompatible(inputs[i], destination) || inputs[i] == destination) return false;
  clearDestination(destination);
  const ZVRect<int> &r = getRegion();
  for (unsigned int i = 0; i < inputs.getCount(); ++i)
    destination->plotRect(inputs[i], r, r.left, r.top, 255);
  return true;
}

}  // namespace zorva
