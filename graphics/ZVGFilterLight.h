// The light of the lighting filters: fields the library fills and reads,
// and the two operations the host's light classes supply.
//
// The host derives its distant, point and spot lights from this class, sets
// kind and the kernel unit lengths, and attaches the light to a lighting
// filter, which owns it from then on.  Before each apply the filter prepares
// the surface-normal kernels (the Sobel-like 3 x 3 kernels of the SVG 1.1
// lighting table, one per position class of a pixel: corners, edges,
// interior) with their factors divided by the kernel unit lengths.
//
// Units: positions are pixels of the filter's pixmaps; heights are
// surface scale x alpha / 255.
#ifndef ZV_GRAPHICS_ZVGFILTERLIGHT_H
#define ZV_GRAPHICS_ZVGFILTERLIGHT_H

#include <cstdint>

#include "core/ZVMemory.h"

namespace zorva {

class ZVGFilterLight {
public:
  ZV_MEMORY_OPERATORS

  enum Kind { Distant = 0, Point = 1, Spot = 2 };

  // Position classes of a pixel, in the order of the kernel tables.
  enum Case { TopLeft, Top, TopRight, Left, Interior, Right, BottomLeft, Bottom, BottomRight };

  static const int kMaxKernelUnitStep = 4096;  // neighbour distance cap [pixels]

  uint32_t kind;
  float kernelUnitLengthX;  // > 0
  float kernelUnitLengthY;  // > 0
  // Per case, the 3 x 3 kernels for Nx and Ny, row by row (-1, 0, +1).
  float xKernels[9][9];
  float yKernels[9][9];
  // Per case, the factors of Nx then of Ny, divided by the unit lengths.
  float factors[18];

  ZVGFilterLight();
  virtual ~ZVGFilterLight();

  // In place: for point and spot lights the surface point on entry; on
  // return the unit vector from the surface point towards the light.  A
  // distant light receives what its previous call left.
  virtual void lightVector(float v[3]) = 0;
  // The spot light's colour in direction `light`, replacing `colour` (0..1
  // channels) in place.  The default leaves the colour alone.
  virtual void spotColour(const float light[3], float colour[3]);

  // Fills the kernels and factors.  False when a kernel unit length is not
  // above 0 (NaN included).
  bool prepareKernels();

  // The unit surface normal at (x, y) of a height field of alpha bytes
  // (rows of 32-bit words), `width` x `height`, into n.
  void surfaceNormal(const uint32_t *const *rows, int width, int height, int x, int y,
                     float surfaceScale, float n[3]) const;

private:
  int m_stepX, m_stepY;  // neighbour distances: the unit lengths truncated
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERLIGHT_H
