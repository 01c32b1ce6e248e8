// A font instance: one face at one size under one 2x2 transform, with the
// paint its glyph runs are drawn with.
//
// The instance measures and draws runs of glyph indices.  A run starts at
// the point (0, 0) of the run transform; after every glyph the transform is
// translated by that glyph's advance (and, when drawing, by the letter
// spacing), so the pen moves in the run's own space.  Glyph 0 (no glyph) is
// skipped without an advance, and so is a glyph that cannot be measured or
// drawn; measuring and drawing visit the same glyphs and move the pen alike,
// so the bounds of a run cover every pixel its drawing paints.
//
// Protocol: the owner sets the fill and stroke paint, the stroke width, the
// letter spacing and the outline mode before drawing (ZVGContext::drawGlyphs
// sets the fill colour and the letter spacing itself).  Paint servers are not
// owned; plain paint colours are premultiplied 0xAARRGGBB, the alpha being
// the opacity a server paints with.  The instance is reference counted (ZVFontHandle); its destructor
// takes it off its manager's list.  An instance whose manager has gone is
// detached: it then measures nothing, draws nothing and answers zeros.
//
// Units: advances, offsets and letter spacing are 24.8 in the untransformed
// space of the run; metrics and the stroke width 16.16 pixels; bounds whole
// pixels, right and bottom exclusive, in the coordinates the run transform
// maps to.
#ifndef ZV_TEXT_IMAGE_FONTS_ZVFONTINSTANCE_H
#define ZV_TEXT_IMAGE_FONTS_ZVFONTINSTANCE_H

#include <cstdint>

#include "core/ZVPoint.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGScanlineHolder.h"
#include "text_image/fonts/ZVFontHandle.h"

namespace zorva {

class ZVFontManager;
class ZVPixMap;

class ZVFontInstance : public ZVFontHandle {
public:
  enum Flags : uint8_t {
    FlagInverseValid = 1,  // the inverse transform is the true inverse
    FlagOutline = 2        // draw glyphs as outlines (fill and stroke)
  };

  // The run bounds before any glyph is united into them.
  static ZVRect<int> emptyBounds() { return ZVRect<int>(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN); }

  // --- ZVFontHandle ----------------------------------------------------------
  void addRef() override { ++m_refCount; }
  ZVFontWeight getWeight() override { return m_weight; }
  ZVFontStyle getStyle() override { return m_style; }
  const ZVString &getFamily() override { return m_family; }
  void getTransform(ZVTransformF &out) override;
  ZVFontHandle *release() override;
  float getAscent() override { return m_ascent / 65536.0f; }
  float getDescent() override { return m_descent / 65536.0f; }
  float getLineGap() override { return m_lineGap / 65536.0f; }
  float getXHeight() override;
  uint16_t getGlyphIndex(uint32_t) override { return 0; }
  float getGlyphScreenAdvanceX(uint16_t glyph) override;
  bool getFontBounds(float[4]) override { return false; }
  ~ZVFontInstance() override;

  // --- operations of the instances ------------------------------------------
  // The glyph's advance (24.8, untransformed) and its pixel bounds placed by
  // t; false when the glyph cannot be measured.
  virtual bool getGlyphMetrics(const ZVTransform &t, uint16_t glyph, ZVPoint &advance,
                               ZVRect<int> &bounds) = 0;
  virtual void getXHeightFixed(ZVUnit32<16> &out) { out = ZVUnit32<16>(0); }
  // Queries nothing in the library asks; false here.
  virtual bool reservedQuery1() { return false; }
  virtual bool reservedQuery2() { return false; }
  // Makes the instance's size and transform current on a face it shares.
  virtual void activate() {}
  // Draws one glyph at t into the pixmap (null: measure only) and gives its
  // advance; false when the glyph cannot be drawn.
  virtual bool drawGlyph(ZVPixMap *pixmap, const ZVTransform &t, uint16_t glyph,
                         const ZVTransform *strokePaintTransform,
                         const ZVTransform *fillPaintTransform, ZVPoint &advance) = 0;

  // --- runs --------------------------------------------------------------------
  // (0, 0) when the glyph cannot be measured.
  ZVPoint getGlyphAdvance(uint16_t glyph);
  // The sum of the advances (no letter spacing).
  ZVPoint getAdvance(ZVTransform t, const uint16_t *glyphs, uint32_t count);
  // The union of the glyphs' bounds, the pen moved by each advance plus the
  // letter spacing; emptyBounds() when nothing is measured.
  // With rightToLeft the glyphs are placed last first, as drawGlyphs places
  // them.
  ZVRect<int> getGlyphsBounds(ZVTransform t, const uint16_t *glyphs, uint32_t count,
                              bool rightToLeft = false);
  // Points each paint that works in bounding-box units (a gradient server
  // without its user-space flag; the stroke only with a width) at a box
  // transform mapping the unit square onto the run's bounds.  False when
  // such a paint exists and the run has no bounds: nothing may be drawn.
  bool getBoundingBoxTransform(const ZVTransform &t, const uint16_t *glyphs, uint32_t count,
                               ZVTransform &box, const ZVTransform *&fillPaintTransform,
                               const ZVTransform *&strokePaintTransform, bool rightToLeft = false);
  // Draws the run (last glyph first when rightToLeft) into the pixmap at t.
  // paintTransform (may be null: servers keep their own) maps the paint.
  // False when the run's bounding-box paint has no bounds or some glyph
  // could not be drawn (the others are drawn).
  bool drawGlyphs(ZVPixMap *pixmap, const uint16_t *glyphs, uint32_t count, ZVTransform t,
                  const ZVTransform *paintTransform, bool rightToLeft);

  // --- paint and state set by the owner -----------------------------------------
  void setFillPaint(const ZVGHolderPaint &paint) { m_fillPaint = paint; }
  const ZVGHolderPaint &getFillPaint() const { return m_fillPaint; }
  void setStrokePaint(const ZVGHolderPaint &paint) { m_strokePaint = paint; }
  const ZVGHolderPaint &getStrokePaint() const { return m_strokePaint; }
  void setStrokeWidth(ZVUnit32<16> width) { m_strokeWidth = width; }
  ZVUnit32<16> getStrokeWidth() const { return m_strokeWidth; }
  void setLetterSpacing(const ZVPoint &spacing) { m_letterSpacing = spacing; }
  const ZVPoint &getLetterSpacing() const { return m_letterSpacing; }
  void setOutlineMode(bool outline);
  bool isOutlineMode() const { return (m_flags & FlagOutline) != 0; }
  uint8_t getFlags() const { return m_flags; }

  ZVFontManager *getManager() const { return m_manager; }
  ZVFontQuality getQuality() const { return m_quality; }
  const ZVTransform &getInstanceTransform() const { return m_transform; }
  const ZVTransform &getInverseTransform() const { return m_inverse; }
  uint32_t getReferenceCount() const { return m_refCount; }

protected:
  // One reference; the transform's offsets are dropped and its inverse kept
  // (identity, flag clear, when it has none).
  ZVFontInstance(ZVFontManager *manager, const ZVString &family, ZVFontStyle style,
                 ZVFontWeight weight, ZVFontQuality quality, const ZVTransform &transform);
  // The manager has gone: nothing of it may be reached again.
  void detachFromManager() { m_manager = nullptr; }

  ZVFontManager *m_manager;  // not owned; null once detached
  ZVString m_family;
  ZVFontStyle m_style;
  ZVFontWeight m_weight;
  ZVFontQuality m_quality;
  ZVTransform m_transform;  // a, b, c, d of the request; e = f = 0
  ZVTransform m_inverse;
  uint32_t m_refCount;
  int32_t m_ascent = 0;   // 16.16 px
  int32_t m_descent = 0;  // 16.16 px, negative below the baseline
  int32_t m_lineGap = 0;  // 16.16 px
  ZVGHolderPaint m_fillPaint = {0, 0xFF000000u, nullptr};
  ZVUnit32<16> m_strokeWidth = ZVUnit32<16>(0);  // 0: no stroke
  ZVGHolderPaint m_strokePaint = {0, 0xFF000000u, nullptr};
  ZVPoint m_letterSpacing;  // 24.8, after every drawn glyph
  uint8_t m_flags;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVFONTINSTANCE_H
