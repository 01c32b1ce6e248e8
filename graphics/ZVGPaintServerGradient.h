// What linear and radial gradient servers share: two defining points, the
// colour table and its flags.
//
// The table holds 256 premultiplied 0xAARRGGBB colours; the painters look it
// up at an index the concrete server steps per pixel, so no colour is ever
// interpolated while painting.  All interpolation happens here, once per
// configuration.
//
// Configuration protocol: reset(); setP0/setP1; addStop() for each stop in
// order; the spread (setSpread); created().  Offsets are 16.16 and are made
// non-decreasing and kept to 0..1.0 as they arrive; entry i(o) = o * 256 /
// 65536 of the table belongs to offset o.  Until created() runs, the entries
// from the last stop's index up hold whatever they held before.
//
// Flags: FlagNotOpaque (bit 0) when not every stop is fully opaque, so the
// painters must blend; FlagNoStops (bit 2) while there are no stops, so the
// linear painters paint nothing.
#ifndef ZV_GRAPHICS_ZVGPAINTSERVERGRADIENT_H
#define ZV_GRAPHICS_ZVGPAINTSERVERGRADIENT_H

#include "core/ZVColour.h"
#include "core/ZVPoint.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGPaintServer.h"

namespace zorva {

class ZVGPaintServerGradient : public ZVGPaintServer {
public:
  ZV_MEMORY_OPERATORS

  enum Flags { FlagNotOpaque = 1, FlagNoStops = 4 };
  static const int kTableSize = 256;

  ~ZVGPaintServerGradient() override {}

  bool allowsBoundingBoxUnits(const void *object) const override {
    (void)object;
    return true;
  }

  // Copies P0, P1, the last stop, the table, its stops' source and the
  // flags; not the base part.
  ZVGPaintServerGradient &operator=(const ZVGPaintServerGradient &o);

  // Back to no stops (the table is left as it is).
  void reset();
  // Adds a stop: colour not premultiplied, offset 16.16.
  void addStop(ZVUnit32<16> offset, ZVColour colour);
  // Fills the table from the last stop's index to the end with its colour.
  void created();

  // The defining points in the gradient's own space (24.8): start and end
  // of a linear axis; P0 is a radial gradient's centre.
  const ZVPoint &getP0() const { return m_p0; }
  const ZVPoint &getP1() const { return m_p1; }
  void setP0(const ZVPoint &p) { m_p0 = p; }
  void setP1(const ZVPoint &p) { m_p1 = p; }

  const uint32_t *getTable() const { return m_table; }
  uint8_t getFlags() const { return m_flags; }
  bool hasStops() const { return (m_flags & FlagNoStops) == 0; }
  bool isOpaque() const { return (m_flags & FlagNotOpaque) == 0; }

  // The stops the table was last built from, as a gradient description
  // names them (its serial and stop count); reset() and addStop() forget
  // them.  A caller that finds the same stops recorded may keep the table.
  void setStopsSource(uint64_t serial, uint32_t count) {
    m_sourceSerial = serial;
    m_sourceStops = count;
  }
  bool builtFrom(uint64_t serial, uint32_t count) const {
    return m_sourceSerial != 0 && m_sourceSerial == serial && m_sourceStops == count;
  }

  // Per channel from + ((to - from) * t >> 16), t 16.16, kept to 8 bits.
  static ZVColour interpolate(ZVColour from, ZVColour to, ZVUnit32<16> t) {
    return from.interpolate(to, t);
  }

protected:
  ZVGPaintServerGradient();
  ZVGPaintServerGradient(const ZVGPaintServerGradient &) = default;

  ZVPoint m_p0, m_p1;              // gradient space [24.8]
  ZVColour m_lastColour;          // premultiplied
  ZVUnit32<16> m_lastOffset;      // -1.0 while there is no stop
  ZVPoint m_deviceP0, m_deviceP1;  // set by the linear transform [24.8]
  uint32_t m_table[kTableSize];   // premultiplied 0xAARRGGBB
  uint8_t m_flags;
  uint64_t m_sourceSerial = 0;    // 0: the table's stops are not recorded
  uint32_t m_sourceStops = 0;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPAINTSERVERGRADIENT_H
