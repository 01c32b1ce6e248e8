// Glyph runs through the drawing context, and the font services the
// context offers the host (which hand over to the font-manager registry).
//
// A run is drawn at the transform it is given, not the state's; its paint is
// the state's fill colour premultiplied (the global alpha does not apply) and
// its letter spacing the state's, in 24.8.  Without shadow and with
// source-over it goes straight into the target; otherwise into a temporary
// pixmap over the run's bounds, which include the letter spacing, then
// shadowed and composited like any other drawing.
#include "graphics/ZVGContext.h"

#include "core/ZVColour.h"
#include "core/ZVTransform.h"
#include "text_image/fonts/ZVFontInstance.h"
#include "text_image/fonts/ZVFontManager.h"

namespace zorva {

namespace {

struct GlyphRun {
  ZVFontInstance *font;
  const uint16_t *glyphs;
  uint32_t count;
  ZVTransform transform;
};

bool drawRun(ZVPixMap *target, void *context) {
  const GlyphRun &run = *static_cast<const GlyphRun *>(context);
  return run.font->drawGlyphs(target, run.glyphs, run.count, run.transform, nullptr, false);
}

}  // namespace

bool ZVGContext::drawGlyphs(ZVFontHandle *font, const ZVTransformF &transform,
                            const uint16_t *glyphs, uint32_t count) {
  if (m_state->pixmap == nullptr || font == nullptr || glyphs == nullptr)
    return false;
  // Every handle a font manager makes is a font instance.
  ZVFontInstance *instance = static_cast<ZVFontInstance *>(font);
  instance->setFillPaint(ZVGHolderPaint{0, ZVColour(m_state->fillColour).premultiply().value, nullptr});
  instance->setLetterSpacing(
      ZVPoint(ZVUnit32<8>(zvFixedFromDouble(m_state->letterSpacing, 256.0)), ZVUnit32<8>(0)));
  GlyphRun run = {instance, glyphs, count, ZVTransform(transform)};
  const ZVRect<int> area =
      isDirect() ? ZVRect<int>() : instance->getGlyphsBounds(run.transform, glyphs, count);
  return drawThroughFunction(area, drawRun, &run);
}

const ZVString &ZVGContext::getDefaultFontFamily() { return ZVFontManager::getDefaultFamily(); }

ZVFontFace *ZVGContext::addFontFace(const uint8_t *data, uint32_t length) {
  return ZVFontManager::addFontFaceFromData(data, length);
}

ZVFontHandle *ZVGContext::createFont(const ZVString &family, ZVFontStyle style,
                                     ZVFontWeight weight, ZVFontVariant variant,
                                     ZVFontQuality quality, double size,
                                     const ZVTransformF &transform) {
  return ZVFontManager::createFont(ZVSubString(family), style, weight, variant, quality,
                                   ZVUnit32<16>::fromDouble(size), ZVTransform(transform));
}

ZVFontHandle *ZVGContext::createFont(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                     ZVFontVariant variant, ZVFontQuality quality, double size,
                                     const ZVTransformF &transform) {
  return ZVFontManager::createFont(face, style, weight, variant, quality,
                                   ZVUnit32<16>::fromDouble(size), ZVTransform(transform));
}

}  // namespace zorva
