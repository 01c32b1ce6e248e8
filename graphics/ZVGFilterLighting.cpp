// The lighting loop shared by the diffuse and specular primitives.
#include "graphics/ZVGFilterLighting.h"

#include <cmath>

#include "core/ZVMemory.h"
#include "graphics/ZVPixMap.h"

namespace zorva {

ZVGFilterLighting::~ZVGFilterLighting() { delete m_light; }

void ZVGFilterLighting::setLight(ZVGFilterLight *light) {
  if (light != m_light) delete m_light;
  m_light = light;
}

template <class Shade>
bool ZVGFilterLighting::light(ZVPixMap *source, ZVPixMap *destination, float surfaceScale,
                              ZVColour colour, const Shade &shade) {
  if (!m_light || !isCompatible(source, destination) || source == destination) return false;
  if (!m_light->prepareKernels()) return false;
  clearDestination(destination);
  const ZVRect<int> area = clippedRegion(destination);
  ZVPixMapLock src(source, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
  if (!src.ok() || !dst.ok()) return false;
  const int width = src.width(), height = src.height();
  // The normal reads rows around the pixel; give it the table of all rows.
  const uint32_t **rows =
      static_cast<const uint32_t **>(ZVMemory::allocSize(static_cast<size_t>(height) * sizeof(uint32_t *)));
  if (!rows) return false;
  for (int y = 0; y < height; ++y) rows[y] = src.row(y);

  const uint32_t word = colour.value;
  const float lighting[3] = {static_cast<float>((word >> 16) & 255) * (1.0f / 255.0f),
                             static_cast<float>((word >> 8) & 255) * (1.0f / 255.0f),
                             static_cast<float>(word & 255) * (1.0f / 255.0f)};
  const bool positional = m_light->kind != ZVGFilterLight::Distant;
  const bool spot = m_light->kind == ZVGFilterLight::Spot;
  float l[3] = {0, 0, 0};
  for (int y = area.top; y < area.bottom; ++y) {
    uint32_t *out = dst.row(y);
    for (int x = area.left; x < area.right; ++x) {
      float n[3];
      m_light->surfaceNormal(rows, width, height, x, y, surfaceScale, n);
      if (positional) {
        l[0] = static_cast<float>(x);
        l[1] = static_cast<float>(y);
        l[2] = surfaceScale * static_cast<float>(rows[y][x] >> 24) * (1.0f / 255.0f);
      }
      m_light->lightVector(l);
      float c[3] = {lighting[0], lighting[1], lighting[2]};
      if (spot) m_light->spotColour(l, c);
      out[x] = shade(n, l, c);
    }
  }
  zvfree(rows);
  return true;
}

namespace {

inline uint32_t pack(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

struct DiffuseShade {
  float kd;
  uint32_t operator()(const float n[3], const float l[3], const float c[3]) const {
    // ((N.L) kd C) 255 in this order: the byte scale comes last, as in the
    // specular shade.
    const float f = ZVGFilter::dot(n, l) * kd;
    return pack(255, ZVGFilter::toByte(f * c[0] * 255.0f), ZVGFilter::toByte(f * c[1] * 255.0f),
                ZVGFilter::toByte(f * c[2] * 255.0f));
  }
};

struct SpecularShade {
  float ks;
  float exponent;
  uint32_t operator()(const float n[3], const float l[3], const float c[3]) const {
    float h[3] = {l[0], l[1], l[2] + 1.0f};
    ZVGFilter::normalise(h);
    const float f =
        static_cast<float>(std::pow(static_cast<double>(ZVGFilter::dot(n, h)), static_cast<double>(exponent)));
    const uint8_t r = ZVGFilter::toByte(c[0] * f * ks * 255.0f);
    const uint8_t g = ZVGFilter::toByte(c[1] * f * ks * 255.0f);
    const uint8_t b = ZVGFilter::toByte(c[2] * f * ks * 255.0f);
    uint8_t a = r > g ? r : g;
    if (b > a) a = b;
    return pack(a, r, g, b);
  }
};

}  // namespace

ZVGFilterDiffuseLighting::~ZVGFilterDiffuseLighting() {}

bool ZVGFilterDiffuseLighting::apply(ZVPixMap *source, ZVPixMap *destination, float surfaceScale,
                                     float diffuseConstant, ZVColour lightingColour) {
  return light(source, destination, surfaceScale, lightingColour, DiffuseShade{diffuseConstant});
}

ZVGFilterSpecularLighting::~ZVGFilterSpecularLighting() {}

bool ZVGFilterSpecularLighting::apply(ZVPixMap *source, ZVPixMap *destination,
                                      float surfaceScale, float specularConstant,
                                      float specularExponent, ZVColour lightingColour) {
  return light(source, destination, surfaceScale, lightingColour,
               SpecularShade{specularConstant, specularExponent});
}

}  // namespace zorva
