// Plot filter primitive (type 1): the source's region scaled into a
// rectangle of the destination by nearest-neighbour sampling.
#ifndef ZV_GRAPHICS_ZVGFILTERPLOT_H
#define ZV_GRAPHICS_ZVGFILTERPLOT_H

#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterPlot : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterPlot() : ZVGFilter(ZVGFilter::Plot) {}
  ~ZVGFilterPlot() override;

  // Clears, then plots the region of `source` into `rectangle` of
  // `destination` (alpha 255, no flip), limited by the destination's clip
  // rectangle.  The pixmaps need not be compatible.  False only for a null
  // pixmap.
  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, const ZVRect<int> &rectangle);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERPLOT_H
