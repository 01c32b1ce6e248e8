// Flood filter primitive: one colour stored over a rectangle.
#include "graphics/ZVGFilterFlood.h"

#include "graphics/ZVGCompOp.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterFlood::~ZVGFilterFlood() {}

bool ZVGFilterFlood::apply(ZVColour colour, ZVPixMap *destination, const ZVRect<int> &rectangle) {
  if (!destination) return false;
  destination->fillRect(rectangle, colour.value, ZVG_COMP_SRC);
  return true;
}

}  // namespace zorva
