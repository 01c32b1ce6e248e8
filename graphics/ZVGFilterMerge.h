// Merge filter primitive (type 4): the inputs' regions laid over one another
// by source-over, first input at the bottom.
#ifndef ZV_GRAPHICS_ZVGFILTERMERGE_H
#define ZV_GRAPHICS_ZVGFILTERMERGE_H

#include "core/ZVArray.h"
#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterMerge : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterMerge() : ZVGFilter(ZVGFilter::Merge) {}
  ~ZVGFilterMerge() override;

  // Clears, then plots each input's region at the region's top left corner
  // with alpha 255.  False, before clearing, for no inputs, an input that is
  // null, incompatible with the destination or the destination itself.
  virtual bool apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERMERGE_H
