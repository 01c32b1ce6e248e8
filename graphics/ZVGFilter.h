// The base of the SVG filter primitives, and the float matrix they share.
//
// A primitive reads one or more input pixmaps and writes a destination of the
// same size (32-bit premultiplied ARGB) within its region; most first fill
// their clear rectangle with transparent black.  Region and clear rectangle
// are in the pixmaps' buffer coordinates, right and bottom exclusive; every
// apply cuts the region to the pixmaps' bounds, so no pixel outside a pixmap
// is read or written whatever the creator set.
//
// Protocol: ZVGFilterFactory::create(type), setRegion, setClearRect, then the
// subclass's apply (any number of times), then ZVGFilterFactory::destroy.
// Every apply locks its pixmaps for reading and writing (state 7) for its
// duration and answers false, having written nothing more, when one cannot be
// locked.
//
// Conversions from float to bytes clamp in float before converting, so
// negative and overflowing values (and NaN) land on 0 and 255, never on an
// undefined conversion.
#ifndef ZV_GRAPHICS_ZVGFILTER_H
#define ZV_GRAPHICS_ZVGFILTER_H

#include <cstdint>

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVRect.h"
#include "graphics/ZVPixMapLock.h"

namespace zorva {

class ZVPixMap;

// A rows x columns matrix of floats, stored row by row.
class ZVGFilterMatrix {
public:
  ZV_MEMORY_OPERATORS

  int columns;
  int rows;
  ZVArray<float, 1> values;  // rows * columns values when valid

  ZVGFilterMatrix() : columns(0), rows(0) {}

  // Empties the values and fills columns * rows copies of value.  False (and
  // an empty 0 x 0 matrix) when a side is negative, the count overflows or
  // memory runs out.
  bool resize(int columns, int rows, float value);

  // True when the values hold exactly columns * rows entries (a failed copy
  // of a matrix leaves its values empty).
  bool isValid() const {
    return columns >= 0 && rows >= 0 &&
           static_cast<int64_t>(columns) * rows == static_cast<int64_t>(values.getCount());
  }

  float at(int row, int column) const { return values[static_cast<unsigned int>(row * columns + column)]; }
};

class ZVGFilter {
public:
  ZV_MEMORY_OPERATORS

  enum Type {
    Plot = 1,
    ConvolveMatrix = 2,
    Flood = 3,
    Merge = 4,
    Morphology = 5,
    Composite = 6,
    ComponentTransfer = 7,
    ColourMatrix = 8,
    DisplacementMap = 9,
    DiffuseLighting = 10,
    SpecularLighting = 11
  };

  virtual ~ZVGFilter();

  int getType() const { return m_type; }
  const ZVRect<int> &getRegion() const { return m_region; }
  void setRegion(const ZVRect<int> &r) { m_region = r; }
  const ZVRect<int> &getClearRect() const { return m_clearRect; }
  void setClearRect(const ZVRect<int> &r) { m_clearRect = r; }

  // Same width, height and bits per pixel (false when either is null).
  static bool isCompatible(const ZVPixMap *a, const ZVPixMap *b);

  // Divides the three floats by their length (computed in double) and
  // answers the length; a zero vector is left as it is.
  static float normalise(float v[3]);
  static float dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  }

  // Premultiplies a straight colour in place: when alpha < 255 each colour
  // byte becomes m(c, alpha), the rounded c * alpha / 255.
  static void premultiply(uint8_t &red, uint8_t &green, uint8_t &blue, uint8_t alpha);
  // The same on a word 0xAARRGGBB.
  static uint32_t premultiplied(uint32_t argb);

  // The straight (unpremultiplied) channels of a premultiplied word, each in
  // 0..1 for a valid pixel: out = {red, green, blue, alpha}; colour 0 where
  // alpha is 0.  a = alpha / 255 and each colour (c / 255) / a, divided
  // rather than multiplied by reciprocals, so that a colour equal to its
  // alpha comes out as exactly 1 (a reciprocal's rounding gives 0.99999994
  // for alphas such as 41, which a transfer function's steps and tables
  // tell apart).
  static void unpremultiply(uint32_t p, float out[4]) {
    const uint32_t alpha = p >> 24;
    const float a = static_cast<float>(alpha) / 255.0f;
    out[3] = a;
    if (alpha == 0) {
      out[0] = out[1] = out[2] = 0.0f;
      return;
    }
    out[0] = (static_cast<float>((p >> 16) & 255) / 255.0f) / a;
    out[1] = (static_cast<float>((p >> 8) & 255) / 255.0f) / a;
    out[2] = (static_cast<float>(p & 255) / 255.0f) / a;
  }
  // The word of straight channels in 0..1 (clamped), premultiplied.
  static uint32_t premultipliedFrom(const float v[4]) {
    uint8_t r = toByte(v[0] * 255.0f), g = toByte(v[1] * 255.0f), b = toByte(v[2] * 255.0f),
            a = toByte(v[3] * 255.0f);
    premultiply(r, g, b, a);
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }

  // A float in 0..255 (any float, NaN included) to a byte, truncating.
  static uint8_t toByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(static_cast<unsigned int>(v));
  }

protected:
  explicit ZVGFilter(int type);

  // Fills the clear rectangle of `destination` with transparent black.
  void clearDestination(ZVPixMap *destination) const;

  // The region cut to (0, 0, width, height) of `p`; empty when nothing is left.
  ZVRect<int> clippedRegion(const ZVPixMap *p) const;

  // Clears, then sets every region pixel of destination to map(the source
  // pixel there).  False, before clearing, when the pixmaps are incompatible
  // or the same, and after it when one cannot be locked.
  template <class Map>
  bool mapPixels(ZVPixMap *source, ZVPixMap *destination, const Map &map);

private:
  ZVGFilter(const ZVGFilter &) = delete;
  ZVGFilter &operator=(const ZVGFilter &) = delete;

  ZVRect<int> m_region;     // pixels an apply computes
  ZVRect<int> m_clearRect;  // cleared to transparent black first
  int m_type;               // 1 to 11
};

template <class Map>
bool ZVGFilter::mapPixels(ZVPixMap *source, ZVPixMap *destination, const Map &map) {
  if (!isCompatible(source, destination) || source == destination) return false;
  clearDestination(destination);
  const ZVRect<int> area = clippedRegion(destination);
  ZVPixMapLock src(source, ZVPixMap::LOCK_READ_WRITE);
  ZVPixMapLock dst(destination, ZVPixMap::LOCK_READ_WRITE);
  if (!src.ok() || !dst.ok()) return false;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t *in = src.row(y);
    uint32_t *out = dst.row(y);
    for (int x = area.left; x < area.right; ++x) out[x] = map(in[x]);
  }
  return true;
}

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGFILTER_H
