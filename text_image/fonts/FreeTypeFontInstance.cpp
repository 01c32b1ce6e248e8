// FreeType font instances: metrics, synthetic bold, outlines, and glyph
// bitmaps walked into scanline holders for the glyph cache.
#include "text_image/fonts/internal/FreeTypeFontInstance.h"

#include FT_OUTLINE_H

#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "text_image/fonts/internal/FreeTypeFace.h"

namespace zorva {

namespace {

ZVGlyphCache *platformCache() {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform != nullptr ? platform->getGlyphCache() : nullptr;
}

// --- outline decomposition: 26.6 y up to 24.8 y down -------------------------

inline ZVPoint devicePoint(const FT_Vector *v) {
  return ZVPoint::fromRaw(zvWrap32(int64_t(v->x) * 4), zvWrap32(-int64_t(v->y) * 4));
}

int moveTo(const FT_Vector *to, void *user) {
  ZVGPath &path = *static_cast<ZVGPath *>(user);
  if (!path.isEmpty() && !path.closePath())
    return 1;
  return path.moveTo(devicePoint(to)) ? 0 : 1;
}

int lineTo(const FT_Vector *to, void *user) {
  return static_cast<ZVGPath *>(user)->lineTo(devicePoint(to)) ? 0 : 1;
}

int conicTo(const FT_Vector *control, const FT_Vector *to, void *user) {
  return static_cast<ZVGPath *>(user)->bezier3To(devicePoint(control), devicePoint(to)) ? 0 : 1;
}

int cubicTo(const FT_Vector *c1, const FT_Vector *c2, const FT_Vector *to, void *user) {
  return static_cast<ZVGPath *>(user)->bezier4To(devicePoint(c1), devicePoint(c2), devicePoint(to))
             ? 0 : 1;
}

const FT_Outline_Funcs kDecompose = {moveTo, lineTo, conicTo, cubicTo, 0, 0};

// --- bitmap walking -----------------------------------------------------------
//
// Rows top to bottom, numbered from the baseline (y down); rows before the
// first inked row are not reported, every row from it on is begun.  Runs of
// equal bytes become spans, the byte their coverage; runs of 0 are gaps.
template <class Sink>
void walkBitmap(const FT_Bitmap &bitmap, int left, int top, Sink &sink) {
  const unsigned rows = bitmap.rows, width = bitmap.width;
  const int pitch = bitmap.pitch;
  const unsigned char *row = pitch < 0 ? bitmap.buffer - int64_t(rows - 1) * pitch : bitmap.buffer;
  bool inked = false;
  for (unsigned r = 0; r < rows; ++r, row += pitch) {
    if (!inked) {
      unsigned x = 0;
      while (x < width && row[x] == 0)
        ++x;
      if (x == width)
        continue;
      inked = true;
    }
    sink.beginRow(static_cast<int>(r) - top);
    uint16_t x = 0;
    while (x < width) {
      const unsigned char v = row[x];
      uint16_t end = static_cast<uint16_t>(x + 1);
      while (end < width && row[end] == v)
        ++end;
      if (v != 0)
        sink.addSpan(left + x, left + end, v);
      x = end;
    }
  }
  sink.end();
}

// Whether the rendered bitmap fits a holder's 16-bit rows and columns.
bool fitsHolder(const FT_GlyphSlot slot) {
  const int64_t left = slot->bitmap_left, top = slot->bitmap_top;
  const int64_t right = left + slot->bitmap.width, bottom = int64_t(slot->bitmap.rows) - top;
  return left >= -32768 && right <= 32767 && -top >= -32768 && bottom <= 32767;
}

// Whether the outline's bitmap would stay within kMaxGlyphPixels and the
// holder's coordinates (checked before rendering asks for its memory).
bool renderable(FT_Outline *outline) {
  FT_BBox box;
  FT_Outline_Get_CBox(outline, &box);
  const int64_t limit = int64_t(32767) * 64;
  if (box.xMin < -limit || box.yMin < -limit || box.xMax > limit || box.yMax > limit)
    return false;
  const uint64_t w = uint64_t((box.xMax - box.xMin) / 64 + 2), h = uint64_t((box.yMax - box.yMin) / 64 + 2);
  return w * h <= FreeTypeFontInstance::kMaxGlyphPixels;
}

}  // namespace

FreeTypeFontInstance::FreeTypeFontInstance(FreeTypeFM *manager, FreeTypeFace *face,
                                           const ZVString &family, ZVFontStyle style,
                                           ZVFontWeight weight, ZVFontQuality quality,
                                           const ZVTransform &transform, ZVUnit32<16> size)
    : ZVOutlineFontInstance(manager, family, style, weight, quality, transform),
      m_ftManager(manager),
      m_glyphIndex(platformCache(), this),
      m_face(face),
      m_ftFace(face->getFTFace()),
      m_size(size.raw >> 10) {
  m_matrix.xx = m_transform.a.raw;
  m_matrix.xy = -int64_t(m_transform.c.raw);
  m_matrix.yx = -int64_t(m_transform.b.raw);
  m_matrix.yy = m_transform.d.raw;
  activate();
  // size / units per em as 16.16; the products keep bits 16 to 47.
  const int64_t upem = m_ftFace->units_per_EM;
  const int32_t k = upem > 0 ? zvWrap32((int64_t(size.raw) * 65536) / (upem * 65536)) : 0;
  const auto scaled = [k](int64_t v) { return zvWrap32((int64_t(k) * (v * 65536)) >> 16); };
  m_ascent = scaled(m_ftFace->ascender);
  m_descent = scaled(m_ftFace->descender);
  m_lineGap = zvWrap32(int64_t(scaled(m_ftFace->height)) - m_ascent + m_descent);
}

FreeTypeFontInstance::~FreeTypeFontInstance() { m_glyphIndex.clear(); }

void FreeTypeFontInstance::detach() {
  m_glyphIndex.clear();
  m_face = nullptr;
  m_ftFace = nullptr;
  m_ftManager = nullptr;
  m_ascent = m_descent = m_lineGap = 0;
  detachFromManager();
}

FreeTypeFace *FreeTypeFontInstance::getFace() { return m_face; }

void FreeTypeFontInstance::activate() {
  if (m_ftFace == nullptr)
    return;
  FT_Set_Transform(m_ftFace, &m_matrix, nullptr);
  FT_Set_Char_Size(m_ftFace, m_size, 0, 72, 72);
}

bool FreeTypeFontInstance::usable(uint16_t glyph) const {
  return m_ftFace != nullptr && m_size > 0 && glyph < m_ftFace->num_glyphs;
}

uint16_t FreeTypeFontInstance::getGlyphIndex(uint32_t charCode) {
  if (m_ftFace == nullptr)
    return 0;
  return static_cast<uint16_t>(FT_Get_Char_Index(m_ftFace, charCode));
}

bool FreeTypeFontInstance::getFontBounds(float bounds[4]) {
  if (m_ftFace == nullptr)
    return false;
  activate();
  const int64_t upem = m_ftFace->units_per_EM;
  const FT_Pos box[4] = {m_ftFace->bbox.xMin, m_ftFace->bbox.yMin, m_ftFace->bbox.xMax,
                         m_ftFace->bbox.yMax};
  for (int i = 0; i < 4; ++i) {
    const int64_t q = upem > 0 ? (int64_t(box[i]) * 64) / upem : 0;
    bounds[i] = static_cast<float>((int64_t(m_size) * q) >> 6) / 64.0f;
  }
  return true;
}

void FreeTypeFontInstance::getXHeightFixed(ZVUnit32<16> &out) {
  out = ZVUnit32<16>(0);
  if (m_ftFace == nullptr || m_size <= 0)
    return;
  activate();
  if (FT_Load_Char(m_ftFace, 'x', FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
    return;
  const int64_t upem = m_ftFace->units_per_EM;
  if (upem > 0)
    out = ZVUnit32<16>(zvWrap32((int64_t(m_ftFace->glyph->metrics.height) * (int64_t(1) << 26)) / (upem * 1024)));
}

int32_t FreeTypeFontInstance::embolden() {
  FT_GlyphSlot slot = m_ftFace->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || (m_ftFace->style_flags & FT_STYLE_FLAG_BOLD))
    return 0;
  int32_t strength;
  switch (m_weight) {
  case 1: strength = 76; break;
  case 6: strength = 25; break;
  case 7: strength = 51; break;
  case 8: strength = 76; break;
  case 9: strength = 128; break;
  case 10: strength = 179; break;
  default: return 0;
  }
  FT_Outline_Embolden(&slot->outline, strength);
  return strength;
}

ZVPoint FreeTypeFontInstance::slotAdvance(int32_t strength) const {
  const FT_Vector &a = m_ftFace->glyph->advance;
  ZVPoint advance = ZVPoint::fromRaw(zvWrap32((int64_t(a.x) + (strength >> 1)) * 4),
                                     zvWrap32(-int64_t(a.y) * 4));
  advance.transformNoOffset(m_inverse);
  return advance;
}

bool FreeTypeFontInstance::loadGlyph(uint16_t glyph, int32_t flags, int32_t &strength) {
  if (!usable(glyph))
    return false;
  activate();
  if (FT_Load_Glyph(m_ftFace, glyph, flags) != 0)
    return false;
  strength = embolden();
  return true;
}

bool FreeTypeFontInstance::loadGlyphOutline(uint16_t glyph, ZVGPath &path, ZVPoint &advance) {
  int32_t strength;
  if (!loadGlyph(glyph, FT_LOAD_DEFAULT, strength))
    return false;
  FT_GlyphSlot slot = m_ftFace->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Decompose(&slot->outline, &kDecompose, &path);
    if (!path.isEmpty())
      path.closePath();
  }
  advance = slotAdvance(strength);
  return true;
}

ZVCachedGlyph *FreeTypeFontInstance::getGlyphBitmap(uint16_t glyph) {
  if (ZVCachedGlyph *hit = m_glyphIndex.find(glyph))
    return hit;
  int32_t strength;
  if (m_glyphIndex.getCache() == nullptr || !loadGlyph(glyph, FT_LOAD_NO_HINTING, strength))
    return nullptr;
  FT_GlyphSlot slot = m_ftFace->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !renderable(&slot->outline))
    return nullptr;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
    return nullptr;
  const FT_Bitmap &bitmap = slot->bitmap;
  ZVCachedGlyph *entry = nullptr;
  if (bitmap.width > 0 && bitmap.rows > 0) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || !fitsHolder(slot))
      return nullptr;
    ZVGSpanCounter counter;
    walkBitmap(bitmap, slot->bitmap_left, slot->bitmap_top, counter);
    int minX, firstRow, endRow;
    unsigned int spans;
    counter.getExtent(minX, firstRow, endRow, spans);
    if (firstRow < endRow) {
      entry = ZVCachedGlyph::create(counter, &m_glyphIndex, glyph);
      if (entry == nullptr)
        return nullptr;
      walkBitmap(bitmap, slot->bitmap_left, slot->bitmap_top, entry->getCoverage());
      entry->setRight(static_cast<int16_t>(slot->bitmap_left + static_cast<int>(bitmap.width)));
    }
  }
  // A glyph without inked pixels (a space, a hairline at a tiny size) is a
  // blank entry: it draws nothing and still advances.
  if (entry == nullptr)
    entry = ZVCachedGlyph::createEmpty(&m_glyphIndex, glyph);
  if (entry == nullptr)
    return nullptr;
  entry->setAdvance(slotAdvance(strength));
  if (!m_glyphIndex.add(entry)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

bool FreeTypeFontInstance::getGlyphMetrics(const ZVTransform &t, uint16_t glyph, ZVPoint &advance,
                                           ZVRect<int> &bounds) {
  if (isOutlineMode())
    return ZVOutlineFontInstance::getGlyphMetrics(t, glyph, advance, bounds);
  ZVPoint origin;
  origin.transform(t);
  const ZVCachedGlyph *entry = getGlyphBitmap(glyph);
  if (entry == nullptr)
    return false;
  advance = entry->getAdvance();
  bounds = entry->getBounds(origin);
  return true;
}

bool FreeTypeFontInstance::drawGlyph(ZVPixMap *pixmap, const ZVTransform &t, uint16_t glyph,
                                     const ZVTransform *strokePaintTransform,
                                     const ZVTransform *fillPaintTransform, ZVPoint &advance) {
  if (isOutlineMode())
    return ZVOutlineFontInstance::drawGlyph(pixmap, t, glyph, strokePaintTransform,
                                            fillPaintTransform, advance);
  ZVPoint origin;
  origin.transform(t);
  if (pixmap != nullptr)
    origin += ZVPoint::fromRaw(zvWrap32(int64_t(pixmap->getDrawingOriginX()) * 256),
                               zvWrap32(int64_t(pixmap->getDrawingOriginY()) * 256));
  const ZVCachedGlyph *entry = getGlyphBitmap(glyph);
  if (entry == nullptr)
    return false;
  if (pixmap != nullptr && !entry->isBlank())
    entry->getCoverage().render(pixmap, static_cast<int16_t>(ZVCachedGlyph::roundToPixel(origin.x.raw)),
                                static_cast<int16_t>(ZVCachedGlyph::roundToPixel(origin.y.raw)),
                                m_fillPaint, fillPaintTransform);
  advance = entry->getAdvance();
  return true;
}

}  // namespace zorva
