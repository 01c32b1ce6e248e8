// Component transfer filter primitive (type 7): each channel of the
// unpremultiplied colour mapped by its own host-supplied function.
//
// Per pixel: a = alpha / 255; each colour channel becomes (channel / 255) / a
// (0 where a is 0); each present function maps its channel (the alpha
// function maps a); results are scaled by 255, clamped and truncated to bytes
// and the pixel is premultiplied again.  Missing functions leave their
// unpremultiplied channel as it is, yet the round trip truncates twice: with
// none, every valid premultiplied pixel comes back within one of itself in
// each channel, about a quarter of them changed by one, and alpha 0 gives
// transparent black.
//
// Ownership: the filter owns its four functions and deletes them when they
// are replaced and when it is destroyed.
#ifndef ZV_GRAPHICS_ZVGFILTERCOMPONENTTRANSFER_H
#define ZV_GRAPHICS_ZVGFILTERCOMPONENTTRANSFER_H

#include "graphics/ZVGFilter.h"
#include "graphics/ZVGFilterTransferFunction.h"

namespace zorva {

class ZVGFilterComponentTransfer : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  enum Channel { Red = 0, Green = 1, Blue = 2, Alpha = 3 };

  ZVGFilterComponentTransfer();
  ~ZVGFilterComponentTransfer() override;

  // Takes ownership of `function` (may be null), deleting the one it replaces.
  void setFunction(Channel channel, ZVGFilterTransferFunction *function);
  ZVGFilterTransferFunction *getFunction(Channel channel) const { return m_functions[channel]; }

  // Clears, then maps the region.  False when the pixmaps are incompatible or
  // the same (before clearing) or a pixmap cannot be locked.
  virtual bool apply(ZVPixMap *source, ZVPixMap *destination);

private:
  ZVGFilterTransferFunction *m_functions[4];  // red, green, blue, alpha; owned
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERCOMPONENTTRANSFER_H
