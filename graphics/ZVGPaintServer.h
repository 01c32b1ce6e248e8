// Paint servers: the colour of every pixel a fill or stroke covers when the
// paint is not one solid colour.
//
// A server carries its own transform (gradient space to user space, 16.16
// factors and 24.8 offsets), a spread method and a user-space flag.  Before
// each drawing the drawing context hands it the device transform through
// transform(), which prepares whatever the span painters step per pixel; the
// painters then drive the row, span and colour operations of the concrete
// server (ZVGPaintServerLinear, ZVGPaintServerRadial).  The server's stepping
// state is rewritten at every row and span start, so one server can be
// painted any number of times, but never by two paintings at once.
//
// Types: 0 a solid colour kept right after the base part (the library makes
// none; the path processor paints it as a solid colour), 1 linear gradient,
// 2 radial gradient.
#ifndef ZV_GRAPHICS_ZVGPAINTSERVER_H
#define ZV_GRAPHICS_ZVGPAINTSERVER_H

#include <cstdint>

#include "core/ZVColour.h"
#include "core/ZVMemory.h"
#include "core/ZVTransform.h"
#include "graphics/ZVGGradientF.h"

namespace zorva {

class ZVGPaintServer {
public:
  ZV_MEMORY_OPERATORS

  enum Type { TypeColour = 0, TypeLinear = 1, TypeRadial = 2 };

  virtual ~ZVGPaintServer() {}
  // A new copy, or null when no memory is left.
  virtual ZVGPaintServer *clone() const = 0;
  virtual int getType() const = 0;
  // Whether the server may work in the units of the drawn object's bounding
  // box (the font layer asks it, with the object).
  virtual bool allowsBoundingBoxUnits(const void *object) const {
    (void)object;
    return false;
  }
  // Prepares the server for drawing with the device transform t.
  virtual void transform(ZVTransform t) = 0;

  // Copies the transform, the spread and the user-space flag.
  ZVGPaintServer &operator=(const ZVGPaintServer &o) {
    m_transform = o.m_transform;
    m_spread = o.m_spread;
    m_userSpace = o.m_userSpace;
    return *this;
  }

  const ZVTransform &getTransform() const { return m_transform; }
  void setTransform(const ZVTransform &t) { m_transform = t; }
  // ZVGGradientF::SpreadMethod: 0 pad, 1 reflect, 2 repeat.
  uint32_t getSpread() const { return m_spread; }
  void setSpread(uint32_t spread) { m_spread = spread; }
  uint8_t getUserSpace() const { return m_userSpace; }
  void setUserSpace(uint8_t flag) { m_userSpace = flag; }

protected:
  ZVGPaintServer() : m_spread(ZVGGradientF::SpreadPad), m_userSpace(0) {}
  ZVGPaintServer(const ZVGPaintServer &) = default;

  ZVTransform m_transform;  // identity after construction
  uint32_t m_spread;
  uint8_t m_userSpace;
};

// The solid-colour server of type 0: its colour follows the base part.
class ZVGPaintServerColour : public ZVGPaintServer {
public:
  ZV_MEMORY_OPERATORS

  explicit ZVGPaintServerColour(ZVColour colour) : m_colour(colour) {}
  ZVGPaintServer *clone() const override { return new ZVGPaintServerColour(*this); }
  int getType() const override { return TypeColour; }
  void transform(ZVTransform) override {}

  ZVColour getColour() const { return m_colour; }

private:
  ZVGPaintServerColour(const ZVGPaintServerColour &) = default;

  ZVColour m_colour;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPAINTSERVER_H
