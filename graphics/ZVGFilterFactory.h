// The filter factory: makes and destroys the filter primitives.
//
// The platform object owns one factory, made in ZVPlatform::initialiseGlobals
// and deleted in ZVPlatform::finalise.  The host's filter engine asks it for a
// primitive by type, sets the primitive's region and clear rectangle, applies
// it and hands it back to destroy.  The operations are virtual so that a
// platform may supply its own primitives.
#ifndef ZV_GRAPHICS_ZVGFILTERFACTORY_H
#define ZV_GRAPHICS_ZVGFILTERFACTORY_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVGFilter;

class ZVGFilterFactory {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterFactory() {}
  virtual ~ZVGFilterFactory();

  // A new primitive of type 1 to 11 (ZVGFilter::Type): the convolution with
  // the 1 x 1 kernel 0, the composite with no operator chosen, the component
  // transfer with no functions, the lighting filters with no light.  Null for
  // another type or when memory runs out.
  virtual ZVGFilter *create(int type);
  // Deletes a primitive made by create; null is ignored.
  virtual void destroy(ZVGFilter *filter);

private:
  ZVGFilterFactory(const ZVGFilterFactory &) = delete;
  ZVGFilterFactory &operator=(const ZVGFilterFactory &) = delete;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERFACTORY_H
