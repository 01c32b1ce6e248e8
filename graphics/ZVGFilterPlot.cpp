// Plot filter primitive: clear, then a nearest-neighbour scaled plot of the region.
#include "graphics/ZVGFilterPlot.h"

#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterPlot::~ZVGFilterPlot() {}

bool ZVGFilterPlot::apply(ZVPixMap *source, ZVPixMap *destination, const ZVRect<int> &rectangle) {
  if (!source || !destination) return false;
  clearDestination(destination);
  destination->plotScaledImpl(source, &getRegion(), &rectangle, ZVPixMap::QUALITY_NEAREST, 255,
                              PLOT_FLIP_NONE);
  return true;
}

}  // namespace zorva
