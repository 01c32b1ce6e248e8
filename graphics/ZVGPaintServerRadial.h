// Radial gradient server: the table index is 256 x distance / radius.
//
// Each pixel is mapped back into gradient space through the inverse of the
// device transform combined with the gradient's own, its distance from the
// centre P0 is taken with the library's 48.16 square root, and the index is
// 256 x distance / radius, spread by the spread method.
//
// The index is floor(s / radius) with s the rounded root of X = d << 16 (d
// the squared distance, 48.16), and s >= k radius exactly when
// X >= (k radius)^2 - k radius + 1.  So along a span, where neighbouring
// pixels mostly share their index or step to the next, getColour keeps the
// previous pixel's index and its two bounds on X and moves between them with
// integer comparisons; the root is taken at the start of a span and when the
// index moves by more than a few entries.  currentIndex is the plain
// per-pixel computation the tracking is tested against; both give the same
// index for every pixel.  The focal point is
// not used (P1 is stored but a radial server reads only P0 and the radius),
// so no focal position, on or outside the circle, can make it divide by
// zero.  A radius of 0 and the centre itself take entry 0.
//
// The distance is formed in 64 bits from the 24.8 offsets, so pixels far
// from the centre (32768 units and more) do not wrap; squared distances past
// the 48.16 range lose their lowest bits instead.
//
// Protocol per painting: transform(); per row startRow(y); per span
// startSpan(x); per pixel getColour(), which steps one pixel right.  Rows and
// columns are pixels relative to the pixmap's drawing origin.
#ifndef ZV_GRAPHICS_ZVGPAINTSERVERRADIAL_H
#define ZV_GRAPHICS_ZVGPAINTSERVERRADIAL_H

#include <cstdint>

#include "graphics/ZVGPaintServerGradient.h"

namespace zorva {

class ZVGPaintServerRadial : public ZVGPaintServerGradient {
public:
  ZV_MEMORY_OPERATORS

  ZVGPaintServerRadial()
      : m_radius(0), m_currentX(0), m_currentY(0), m_padLimit(UINT64_MAX), m_tracked(false),
        m_index(0), m_lower(0), m_upper(0) {}

  ZVGPaintServer *clone() const override { return new ZVGPaintServerRadial(*this); }
  int getType() const override { return TypeRadial; }
  // The inverse of t combined with the gradient's transform; a singular
  // product is kept as it is.
  void transform(ZVTransform t) override;

  ZVUnit32<8> getRadius() const { return m_radius; }
  void setRadius(ZVUnit32<8> r);
  const ZVTransform &getInverseTransform() const { return m_inverse; }

  void startRow(int y) {
    m_currentY = int32_t(uint32_t(y) << 8);
    m_tracked = false;
  }
  void startSpan(int x) {
    m_currentX = int32_t(uint32_t(x) << 8);
    m_tracked = false;
  }
  // The table colour at the current pixel, then one pixel to the right.
  uint32_t getColour();
  // The table index the current pixel takes, computed afresh, without
  // stepping.
  int currentIndex() const;

private:
  ZVGPaintServerRadial(const ZVGPaintServerRadial &) = default;

  // Squared distance (48.16) of the current pixel from the centre.
  uint64_t squaredDistance() const;
  // The index before spreading, from the square root.
  int64_t rootIndex(uint64_t d) const;
  // The same, from the previous pixel's index where that is close.
  int64_t trackedIndex(uint64_t d);
  // X from which the index is at least k (k radius)^2 - k radius + 1.
  uint64_t lowerBound(int64_t k) const;
  int spreadIndex(int64_t i) const;

  ZVUnit32<8> m_radius;
  int32_t m_currentX, m_currentY;  // pixel being painted [24.8 device]
  ZVTransform m_inverse;          // device space to gradient space
  // Squared distances (48.16) from which the index reaches 255: a pad
  // spread takes the last entry there without the square root.
  uint64_t m_padLimit;
  // The previous pixel's index and the bounds on X that keep it.
  bool m_tracked;
  int64_t m_index;
  uint64_t m_lower, m_upper;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGPAINTSERVERRADIAL_H
