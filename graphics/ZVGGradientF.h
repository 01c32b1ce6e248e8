// Float gradient description: what the host fills in and the drawing
// context turns into a paint server.
//
// A ZVGGradientF is a handle made by create() and freed by destroy(); it
// holds one pointer to its record (ZVGGradientFPrivates): the colour stops in
// the order added, whether the gradient is radial, two points, two radii, an
// aspect ratio and the spread method.  Floats are kept as floats for the
// points and converted to fixed point for everything else (through double,
// truncated toward zero, saturating).  Offsets are not sorted or clamped
// here: the paint server makes them non-decreasing when it builds its table.
// Stop colours are not premultiplied.
//
// Handles are not copyable: the host passes pointers.
#ifndef ZV_GRAPHICS_ZVGGRADIENTF_H
#define ZV_GRAPHICS_ZVGGRADIENTF_H

#include "core/ZVArray.h"
#include "core/ZVColour.h"
#include "core/ZVMemory.h"
#include "core/ZVPointF.h"
#include "core/ZVUnit32.h"

namespace zorva {

// One colour stop: offset 16.16 (0..1.0 in range), colour 0xAARRGGBB.
struct ZVGGradientStop {
  ZVUnit32<16> offset;
  ZVColour colour;
};
static_assert(sizeof(ZVGGradientStop) == 8, "stops are 8-byte records");

class ZVGGradientFPrivates;

class ZVGGradientF {
public:
  ZV_MEMORY_OPERATORS

  enum SpreadMethod { SpreadPad = 0, SpreadReflect = 1, SpreadRepeat = 2 };

  // A description with the defaults (radial, points (0, 0), radii 0, aspect
  // ratio 1.0, pad, no stops); null when no memory is left.
  static ZVGGradientF *create();
  // Frees the stops, the record and the handle; null is ignored.
  static void destroy(ZVGGradientF *gradient);

  void setP0(float x, float y);
  void setP1(float x, float y);
  void setRadial(bool radial);
  void setSpreadMethod(SpreadMethod spread);
  void setAspectRatio(float ratio);
  void setStartRadius(float r);
  void setEndRadius(float r);
  // Offset and channels 0..1; each channel becomes (unsigned)(c x 255.0f)
  // keeping its low byte (negative and NaN channels give 0).  A stop that
  // cannot be stored is dropped.
  void addStop(float offset, float red, float green, float blue, float alpha);

  const ZVGGradientFPrivates *getPrivates() const { return m_privates; }

  ZVGGradientF(const ZVGGradientF &) = delete;
  ZVGGradientF &operator=(const ZVGGradientF &) = delete;

private:
  ZVGGradientF() : m_privates(nullptr) {}
  ~ZVGGradientF();

  ZVGGradientFPrivates *m_privates;
};

class ZVGGradientFPrivates {
public:
  ZV_MEMORY_OPERATORS

  ZVGGradientFPrivates();

  const ZVArray<ZVGGradientStop, 1> &getStops() const { return m_stops; }
  bool isRadial() const { return m_radial != 0; }
  ZVPointF getP0() const { return m_p0; }
  ZVPointF getP1() const { return m_p1; }
  ZVUnit32<8> getStartRadius() const { return m_startRadius; }  // stored, unused
  ZVUnit32<8> getEndRadius() const { return m_endRadius; }
  ZVUnit32<16> getAspectRatio() const { return m_aspectRatio; }
  uint32_t getSpreadMethod() const { return m_spread; }
  // This description's own number, never shared with another one made in
  // this process: with the stop count (stops are only ever appended) it
  // names the stops a paint server's colour table was built from.
  uint64_t getSerial() const { return m_serial; }

private:
  friend class ZVGGradientF;

  ZVArray<ZVGGradientStop, 1> m_stops;
  uint8_t m_radial;
  ZVPointF m_p0, m_p1;
  ZVUnit32<8> m_startRadius, m_endRadius;
  ZVUnit32<16> m_aspectRatio;
  uint32_t m_spread;
  uint64_t m_serial;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGGRADIENTF_H
