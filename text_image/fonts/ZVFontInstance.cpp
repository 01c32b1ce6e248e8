// Font instances: reference counting, metrics as floats and the glyph runs
// (advance, bounds, bounding-box paint units, drawing).
#include "text_image/fonts/ZVFontInstance.h"

#include "graphics/ZVGPaintServer.h"
#include "text_image/fonts/ZVFontManager.h"

namespace zorva {

namespace {

// A paint works in the units of the run's bounding box when its server
// allows it and is not set to user space.
bool usesBoundingBox(const ZVGHolderPaint &paint, const void *object) {
  const ZVGPaintServer *server = paint.paintServer;
  return paint.hasPaintServer && server != nullptr && server->allowsBoundingBoxUnits(object) &&
         server->getUserSpace() == 0;
}

// The glyph of a run visited i-th.
inline uint16_t glyphAt(const uint16_t *glyphs, uint32_t count, uint32_t i, bool rightToLeft) {
  return glyphs[rightToLeft ? count - 1 - i : i];
}

}  // namespace

ZVFontInstance::ZVFontInstance(ZVFontManager *manager, const ZVString &family, ZVFontStyle style,
                               ZVFontWeight weight, ZVFontQuality quality,
                               const ZVTransform &transform)
    : m_manager(manager),
      m_family(family),
      m_style(style),
      m_weight(weight),
      m_quality(quality),
      m_transform(transform.a, transform.b, transform.c, transform.d, ZVUnit32<8>(0), ZVUnit32<8>(0)),
      m_inverse(m_transform),
      m_refCount(1),
      m_flags(0) {
  if (m_inverse.invert())
    m_flags |= FlagInverseValid;
  else
    m_inverse = ZVTransform();
}

ZVFontInstance::~ZVFontInstance() {
  if (m_manager != nullptr)
    m_manager->removeInstance(this);
}

ZVFontHandle *ZVFontInstance::release() {
  if (--m_refCount == 0)
    delete this;
  return nullptr;
}

void ZVFontInstance::getTransform(ZVTransformF &out) {
  out = ZVTransformF(m_transform.a.raw / 65536.0f, m_transform.b.raw / 65536.0f,
                     m_transform.c.raw / 65536.0f, m_transform.d.raw / 65536.0f,
                     m_transform.e.raw / 256.0f, m_transform.f.raw / 256.0f);
}

float ZVFontInstance::getXHeight() {
  ZVUnit32<16> x(0);
  getXHeightFixed(x);
  return x.raw / 65536.0f;
}

float ZVFontInstance::getGlyphScreenAdvanceX(uint16_t glyph) {
  ZVPoint advance = getGlyphAdvance(glyph);
  advance.transformNoOffset(m_transform);
  return advance.x.raw / 256.0f;
}

void ZVFontInstance::setOutlineMode(bool outline) {
  if (outline)
    m_flags |= FlagOutline;
  else
    m_flags &= static_cast<uint8_t>(~FlagOutline);
}

ZVPoint ZVFontInstance::getGlyphAdvance(uint16_t glyph) {
  ZVPoint advance;
  ZVRect<int> bounds;
  if (!getGlyphMetrics(m_transform, glyph, advance, bounds))
    return ZVPoint();
  return advance;
}

ZVPoint ZVFontInstance::getAdvance(ZVTransform t, const uint16_t *glyphs, uint32_t count) {
  ZVPoint sum;
  if (glyphs == nullptr)
    return sum;
  for (uint32_t i = 0; i < count; ++i) {
    ZVPoint advance;
    ZVRect<int> bounds;
    if (glyphs[i] == 0 || !getGlyphMetrics(t, glyphs[i], advance, bounds))
      continue;
    sum += advance;
    t.translate(advance.x, advance.y);
  }
  return sum;
}

ZVRect<int> ZVFontInstance::getGlyphsBounds(ZVTransform t, const uint16_t *glyphs, uint32_t count,
                                            bool rightToLeft) {
  ZVRect<int> run = emptyBounds();
  if (glyphs == nullptr)
    return run;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t glyph = glyphAt(glyphs, count, i, rightToLeft);
    ZVPoint advance;
    ZVRect<int> bounds;
    if (glyph == 0 || !getGlyphMetrics(t, glyph, advance, bounds))
      continue;
    run.unite(bounds);
    t.translate(advance.x + m_letterSpacing.x, advance.y + m_letterSpacing.y);
  }
  return run;
}

bool ZVFontInstance::getBoundingBoxTransform(const ZVTransform &t, const uint16_t *glyphs,
                                             uint32_t count, ZVTransform &box,
                                             const ZVTransform *&fillPaintTransform,
                                             const ZVTransform *&strokePaintTransform,
                                             bool rightToLeft) {
  const bool fill = usesBoundingBox(m_fillPaint, this);
  const bool stroke = m_strokeWidth.raw > 0 && usesBoundingBox(m_strokePaint, this);
  if (!fill && !stroke)
    return true;
  const ZVRect<int> r = getGlyphsBounds(t, glyphs, count, rightToLeft);
  if (r.isEmpty())
    return false;
  const auto shifted = [](int64_t v, int s) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) << s));
  };
  box = ZVTransform(ZVUnit32<16>(shifted(int64_t(r.right) - r.left, 16)), ZVUnit32<16>(0),
                    ZVUnit32<16>(0), ZVUnit32<16>(shifted(int64_t(r.bottom) - r.top, 16)),
                    ZVUnit32<8>(shifted(r.left, 8)), ZVUnit32<8>(shifted(r.top, 8)));
  if (fill)
    fillPaintTransform = &box;
  if (stroke)
    strokePaintTransform = &box;
  return true;
}

bool ZVFontInstance::drawGlyphs(ZVPixMap *pixmap, const uint16_t *glyphs, uint32_t count,
                                ZVTransform t, const ZVTransform *paintTransform,
                                bool rightToLeft) {
  activate();
  if (glyphs == nullptr)
    return true;
  const ZVTransform *fillPaintTransform = paintTransform;
  const ZVTransform *strokePaintTransform = paintTransform;
  ZVTransform box;
  if (pixmap != nullptr && !getBoundingBoxTransform(t, glyphs, count, box, fillPaintTransform,
                                                    strokePaintTransform, rightToLeft))
    return false;
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t glyph = glyphAt(glyphs, count, i, rightToLeft);
    if (glyph == 0)
      continue;
    ZVPoint advance;
    if (!drawGlyph(pixmap, t, glyph, strokePaintTransform, fillPaintTransform, advance)) {
      all = false;
      continue;
    }
    t.translate(advance.x + m_letterSpacing.x, advance.y + m_letterSpacing.y);
  }
  return all;
}

}  // namespace zorva
