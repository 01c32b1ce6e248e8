// A transfer function of the component transfer filter, supplied by the
// host: maps one straight (not premultiplied) channel value in 0..1.
#ifndef ZV_GRAPHICS_ZVGFILTERTRANSFERFUNCTION_H
#define ZV_GRAPHICS_ZVGFILTERTRANSFERFUNCTION_H

#include "core/ZVMemory.h"

namespace zorva {

class ZVGFilterTransferFunction {
public:
  ZV_MEMORY_OPERATORS

  virtual ~ZVGFilterTransferFunction() {}
  // Any float may be answered: results are clamped to 0..1 by the filter.
  virtual float transfer(float value) = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERTRANSFERFUNCTION_H
