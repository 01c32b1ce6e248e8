// Outline glyphs through the path processor: drawing and bounds.
#include "text_image/fonts/ZVOutlineFontInstance.h"

#include "graphics/ZVGPaintServer.h"
#include "graphics/ZVGPathProcessor.h"

namespace zorva {

namespace {

inline bool hasAlpha(uint32_t colour) { return (colour >> 24) != 0; }

// The processor's paint for one of the instance's paints.  A server gets a
// copy of the paint transform when there is one; without one it keeps its
// own.
void setPaint(ZVGPathProcessor &processor, const ZVGHolderPaint &paint,
              const ZVTransform *paintTransform) {
  if (paint.hasPaintServer && paint.paintServer != nullptr) {
    if (paintTransform != nullptr)
      paint.paintServer->transform(*paintTransform);
    processor.setPaintServer(paint.paintServer);
    processor.setColour(paint.colour & 0xFF000000u);
    return;
  }
  processor.setPaintServer(nullptr);
  processor.setColour(paint.colour);
}

// Two device pixels [24.8] over the transform's larger scale of (1, 1).
int32_t outlineTolerance(const ZVTransform &t) {
  ZVPoint v = ZVPoint::fromRaw(256, 256);
  v.transformNoOffset(t);
  if (v.x.raw == 0 || v.y.raw == 0)
    return 512;
  const int64_t ax = v.x.raw < 0 ? -int64_t(v.x.raw) : v.x.raw;
  const int64_t ay = v.y.raw < 0 ? -int64_t(v.y.raw) : v.y.raw;
  const int64_t tolerance = 0x20000 / (ax > ay ? ax : ay);
  // Below one subpixel flattening could not end: a curve is then cut as
  // finely as the coordinates allow.
  return tolerance > 0 ? static_cast<int32_t>(tolerance) : 1;
}

}  // namespace

int64_t ZVOutlineFontInstance::mitreBound(int32_t width) {
  const int64_t w4 = int64_t(width) * 4;
  return ((w4 * w4) / 256) / 4;
}

bool ZVOutlineFontInstance::strokes() const {
  return m_strokeWidth.raw > 0 && hasAlpha(m_strokePaint.colour);
}

void ZVOutlineFontInstance::setStroke(ZVGPathProcessor &processor) const {
  const int32_t width = m_strokeWidth.raw >> 8;
  processor.setStrokeWidth(ZVUnit32<8>(width));
  processor.setMitreLimitWord(mitreBound(width));
  processor.setLineJoin(ZVGJoinMitre);
}

bool ZVOutlineFontInstance::drawGlyph(ZVPixMap *pixmap, const ZVTransform &t, uint16_t glyph,
                                      const ZVTransform *strokePaintTransform,
                                      const ZVTransform *fillPaintTransform, ZVPoint &advance) {
  ZVGPath path;
  if (!loadGlyphOutline(glyph, path, advance))
    return false;
  if (pixmap == nullptr)
    return true;
  const ZVTransform place(ZVUnit32<16>(0x10000), ZVUnit32<16>(0), ZVUnit32<16>(0),
                          ZVUnit32<16>(0x10000), t.e, t.f);
  ZVGPathProcessor processor(path, place);
  processor.setTolerance(outlineTolerance(t));
  if (hasAlpha(m_fillPaint.colour)) {
    setPaint(processor, m_fillPaint, fillPaintTransform);
    processor.drawFill(pixmap);
  }
  if (strokes()) {
    setPaint(processor, m_strokePaint, strokePaintTransform);
    setStroke(processor);
    processor.drawStroke(pixmap);
  }
  return true;
}

bool ZVOutlineFontInstance::getGlyphMetrics(const ZVTransform &t, uint16_t glyph,
                                            ZVPoint &advance, ZVRect<int> &bounds) {
  ZVGPath path;
  if (!loadGlyphOutline(glyph, path, advance))
    return false;
  const ZVTransform place(ZVUnit32<16>(0x10000), ZVUnit32<16>(0), ZVUnit32<16>(0),
                          ZVUnit32<16>(0x10000), t.e, t.f);
  ZVGPathProcessor processor(path, place);
  const bool stroke = strokes();
  if (stroke)
    setStroke(processor);
  bounds = processor.calculateBBox(stroke);
  return true;
}

}  // namespace zorva
