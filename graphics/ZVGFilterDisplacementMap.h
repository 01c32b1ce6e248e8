// Displacement map filter primitive (type 9): each pixel fetched from the
// image at an offset read from a map.
//
// Per region pixel: the map pixel, unpremultiplied, gives the channels X and
// Y chosen by the characters 'A', 'R', 'G' or 'B'; dx = (int)((X - 0.5) *
// scaleX) and dy likewise, in double and truncated; when (x + dx, y + dy)
// lies inside the image the destination pixel becomes that image pixel
// unchanged, otherwise it keeps its (cleared) value.
//
// Cap: scales are limited to +-kMaxScale (2^20) before use, and a NaN scale
// counts as 0, so every offset is a defined integer conversion; no document
// can displace further than a pixmap is wide anyway.
#ifndef ZV_GRAPHICS_ZVGFILTERDISPLACEMENTMAP_H
#define ZV_GRAPHICS_ZVGFILTERDISPLACEMENTMAP_H

#include "core/ZVArray.h"
#include "graphics/ZVGFilter.h"

namespace zorva {

class ZVGFilterDisplacementMap : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  static constexpr float kMaxScale = 1048576.0f;

  ZVGFilterDisplacementMap() : ZVGFilter(ZVGFilter::DisplacementMap) {}
  ~ZVGFilterDisplacementMap() override;

  // inputs = [image, map].  False, before clearing, for fewer than two inputs
  // or an input incompatible with the destination or the destination itself;
  // false after clearing for a channel other than 'A', 'R', 'G', 'B' or a
  // pixmap that cannot be locked.
  virtual bool apply(ZVArray<ZVPixMap *, 1> inputs, ZVPixMap *destination, char xChannel,
                     char yChannel, float xScale, float yScale);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERDISPLACEMENTMAP_H
