// Linear gradient server: a colour-table index stepped along each row.
//
// transform() solves, once per drawing, how far the table index moves per
// device pixel in x and in y (x step, y step: 16.16 index units per pixel,
// the index running 0 to 256 from the axis start to its end).  A row then
// costs one multiply (startRow), a span one more (startSpan), and a pixel one
// addition and one table lookup (lookupPad, lookupReflect, lookupRepeat).
//
// Positions are kept in 64 bits, so they cannot wrap however far a pixel lies
// from the axis start: pad spreads saturate to the end colours and reflect
// and repeat stay periodic.  The set-up squares the axis in 64 bits too, so
// long axes (beyond about 2900 units) keep their direction.
//
// Degenerate input: an axis whose two points coincide paints the last stop's
// colour everywhere; a device transform that collapses the axis (a singular
// transform, which leaves nothing to paint) gives steps of 0.
//
// Rows and columns handed to startRow and startSpan are pixels relative to
// the pixmap's drawing origin.
#ifndef ZV_GRAPHICS_ZVGPAINTSERVERLINEAR_H
#define ZV_GRAPHICS_ZVGPAINTSERVERLINEAR_H

#include <cstdint>

#include "graphics/ZVGPaintServerGradient.h"

namespace zorva {

class ZVGPaintServerLinear : public ZVGPaintServerGradient {
public:
  ZV_MEMORY_OPERATORS

  ZVGPaintServerLinear()
      : m_stepX(0), m_stepY(0), m_indexBias(0), m_rowBase(0), m_position(0) {}

  ZVGPaintServer *clone() const override { return new ZVGPaintServerLinear(*this); }
  int getType() const override { return TypeLinear; }
  void transform(ZVTransform t) override;

  // Row offset for pixel row y: ((y << 8) - P0'.y) / 256 * y step.
  void startRow(int y) {
    m_rowBase = ((int64_t(y) * 256 - m_deviceP0.y.raw) / 256) * m_stepY + m_indexBias;
  }
  // Column position for pixel column x; answers it.
  int64_t startSpan(int x) {
    m_position = ((int64_t(x) * 256 - m_deviceP0.x.raw) / 256) * m_stepX;
    return m_position;
  }

  // The colour at the current position, then one pixel to the right.  The
  // index is (row offset + position) / 65536, truncated toward zero.
  uint32_t lookupPad() {
    const int64_t i = step();
    return m_table[i < 0 ? 0 : (i > 255 ? 255 : i)];
  }
  uint32_t lookupReflect() {
    int64_t i = step();
    if (i & 256)
      i = ~i;
    return m_table[i & 255];
  }
  uint32_t lookupRepeat() { return m_table[step() & 255]; }
  // The same through an out colour, as the painters' reference loop uses.
  void lookupPad(ZVColour &out) { out = ZVColour(lookupPad()); }
  void lookupReflect(ZVColour &out) { out = ZVColour(lookupReflect()); }

  int32_t getStepX() const { return m_stepX; }  // [16.16 index per pixel]
  int32_t getStepY() const { return m_stepY; }
  int64_t getRowBase() const { return m_rowBase; }
  int64_t getPosition() const { return m_position; }
  const ZVPoint &getDeviceP0() const { return m_deviceP0; }
  const ZVPoint &getDeviceP1() const { return m_deviceP1; }

private:
  ZVGPaintServerLinear(const ZVGPaintServerLinear &) = default;

  int64_t step() {
    const int64_t i = (m_rowBase + m_position) / 65536;
    m_position += m_stepX;
    return i;
  }

  int32_t m_stepX, m_stepY;  // [16.16 index per device pixel]
  int64_t m_indexBias;      // added to every row offset: 255.0 for a point axis
  int64_t m_rowBase;        // [16.16]
  int64_t m_position;       // [16.16]
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPAINTSERVERLINEAR_H
