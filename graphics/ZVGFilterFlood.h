// Flood filter primitive (type 3): a rectangle of the destination replaced
// by one premultiplied colour.
#ifndef ZV_GRAPHICS_ZVGFILTERFLOOD_H
#define ZV_GRAPHICS_ZVGFILTERFLOOD_H

#include "core/ZVColour.h"
#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterFlood : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterFlood() : ZVGFilter(ZVGFilter::Flood) {}
  ~ZVGFilterFlood() override;

  // Stores `colour` over `rectangle` (the destination's drawing coordinates,
  // limited by its clip rectangle).  False only for a null destination.
  virtual bool apply(ZVColour colour, ZVPixMap *destination, const ZVRect<int> &rectangle);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERFLOOD_H
