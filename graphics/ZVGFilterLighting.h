// Diffuse (type 10) and specular (type 11) lighting filter primitives: the
// source's alpha as a height field, lit by the attached light.
//
// Per region pixel: N, the unit surface normal (ZVGFilterLight); L, the light
// vector from the light; C, the lighting colour (a spot light's colour in
// direction L).  Diffuse: rgb = (N.L) kd C, alpha 255.  Specular: H = L +
// (0, 0, 1) normalised, rgb = C ks pow(N.H, exponent), alpha the largest of
// the three, which keeps the result a valid premultiplied pixel.  Channels
// are scaled by 255, clamped and truncated to bytes; negative and NaN values
// give 0.
//
// Ownership: the filter owns its light from setLight on; the light is kept
// across applies and deleted when replaced or when the filter is destroyed.
#ifndef ZV_GRAPHICS_ZVGFILTERLIGHTING_H
#define ZV_GRAPHICS_ZVGFILTERLIGHTING_H

#include "core/ZVColour.h"
#include "graphics/ZVGFilter.h"
#include "graphics/ZVGFilterLight.h"

namespace zorva {

class ZVGFilterLighting : public ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  ~ZVGFilterLighting() override;

  // Takes ownership of `light` (may be null), deleting the one it replaces.
  void setLight(ZVGFilterLight *light);
  ZVGFilterLight *getLight() const { return m_light; }

protected:
  explicit ZVGFilterLighting(int type) : ZVGFilter(type), m_light(nullptr) {}

  // Runs the per-pixel loop with `shade` (N, L, C -> word).  False, before
  // clearing, with no light, a kernel unit length not above 0, or pixmaps
  // incompatible or the same; false after clearing when a pixmap cannot be
  // locked.
  template <class Shade>
  bool light(ZVPixMap *source, ZVPixMap *destination, float surfaceScale, ZVColour colour,
             const Shade &shade);

private:
  ZVGFilterLight *m_light;  // owned
};

class ZVGFilterDiffuseLighting : public ZVGFilterLighting {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterDiffuseLighting() : ZVGFilterLighting(ZVGFilter::DiffuseLighting) {}
  ~ZVGFilterDiffuseLighting() override;

  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, float surfaceScale,
                     float diffuseConstant, ZVColour lightingColour);
};

class ZVGFilterSpecularLighting : public ZVGFilterLighting {
public:
  ZV_MEMORY_OPERATORS

  ZVGFilterSpecularLighting() : ZVGFilterLighting(ZVGFilter::SpecularLighting) {}
  ~ZVGFilterSpecularLighting() override;

  virtual bool apply(ZVPixMap *source, ZVPixMap *destination, float surfaceScale,
                     float specularConstant, float specularExponent, ZVColour lightingColour);
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTERLIGHTING_H
