// The drawing context: what the host draws with, bound to one target pixmap.
//
// A context holds a stack of drawing states (ZVGContextState): colours,
// global alpha, stroke settings, transform, clip rectangle and clip region,
// shadow, compositing operator and the fill and stroke paint servers.  Every
// drawing reads the current state only.
//
// Protocol:
//   1. construct over a pixmap (which must outlive the context; it is never
//      deleted here); the bottom state lives inside the context, so a
//      context always has a state;
//   2. set state; save() pushes a copy of the current state, restore() pops
//      it (a restore at the bottom does nothing);
//   3. draw: fillPath, strokePath, drawPath, fillRect, plotPixMap.
// A context cannot be copied: the states, paint servers and clip regions
// belong to it.
//
// Drawing roads.  Source-over without shadow draws straight into the
// target.  A shadow, or another compositing operator, draws the shape alone
// into a transparent temporary pixmap covering its bounds cut to the
// target's clip rectangle, makes the shadow from that pixmap's alpha and
// composites both onto the target (ZVGContextComposite.cpp).  Every road is
// limited by the target's clip rectangle and clip mask.
//
// Clipping fails closed: a clip path that cannot be built leaves an empty
// clip rectangle (nothing draws until the matching restore), and a save that
// cannot copy the clip region (or a paint server) fails as a whole.
//
// Units: the transform maps user units to pixmap drawing coordinates; the
// clip rectangle is in drawing coordinates, right and bottom exclusive;
// colours are 0xAARRGGBB, not premultiplied (their alpha is the opacity);
// the shadow offset is in pixels and is not transformed.
//
// Glyph runs and the font services (drawGlyphs, createFont, addFontFace,
// getDefaultFontFamily) are in ZVGContextGlyphs.cpp.
#ifndef ZV_GRAPHICS_ZVGCONTEXT_H
#define ZV_GRAPHICS_ZVGCONTEXT_H

#include <cstdint>

#include "core/ZVMemory.h"
#include "core/ZVPointF.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "core/ZVTransformF.h"
#include "graphics/ZVGCompOp.h"
#include "graphics/ZVGClipRegion.h"
#include "graphics/ZVGStrokeTypes.h"
#include "graphics/ZVPixMap.h"
#include "text_image/fonts/ZVFontHandle.h"

namespace zorva {

class ZVFontFace;
class ZVGRasteriser;
class ZVGFilterConvolveMatrix;
class ZVGFilterMatrix;
class ZVGGradientF;
class ZVGPath;
class ZVGPathF;
class ZVGPaintServerGradient;
class ZVGPixMapBase;
class ZVTransform;

// The plain values of one drawing state: everything save() copies as it is,
// in one assignment.  A new value of the state belongs here unless the
// state owns it.
struct ZVGContextValues {
  ZV_MEMORY_OPERATORS

  ZVPixMap *pixmap = nullptr;          // target, not owned
  uint32_t fillColour = 0xFF000000u;   // not premultiplied
  uint32_t strokeColour = 0xFF000000u;
  uint32_t globalAlpha = 255;          // 0..255, solid colours and plotted pixmaps
  float strokeWidth = 1.0f;            // [user units]
  ZVRect<int> clip;                    // drawing coordinates
  ZVTransformF transform;              // user space to drawing coordinates
  ZVGLineCap lineCap = ZVGCapButt;
  ZVGLineJoin lineJoin = ZVGJoinMitre;
  uint32_t strokeStyle = 3;            // ZVGContext::StrokeStyle
  ZVGCompOp compOp = ZVG_COMP_SRC_OVER;
  float mitreLimit = 10.0f;
  float letterSpacing = 0.0f;          // [user units] after each glyph
  ZVPointF shadowOffset;               // [px], not transformed
  float shadowBlur = 0.0f;
  uint32_t shadowColour = 0;           // a shadow is drawn while its alpha is not 0
  // Set by a gradient the context cannot draw: that paint draws nothing
  // until the next colour or gradient is set.
  bool fillDisabled = false;
  bool strokeDisabled = false;
  // Dash lengths and phase [user units]; no entries strokes solid.
  static const uint32_t kMaxDashes = 16;
  float dashes[kMaxDashes] = {};
  uint32_t dashCount = 0;
  float dashOffset = 0.0f;
};

// One drawing state: its plain values and the objects it owns, which save()
// copies deeply; the records form the stack through `previous`.
class ZVGContextState : public ZVGContextValues {
public:
  ZV_MEMORY_OPERATORS

  ZVGContextState() = default;
  ZVGContextState(const ZVGContextState &) = delete;
  ZVGContextState &operator=(const ZVGContextState &) = delete;

  // Destroys the clip region, then the fill and the stroke paint servers.
  void release();

  ZVGPaintServerGradient *fillServer = nullptr;    // owned
  ZVGPaintServerGradient *strokeServer = nullptr;  // owned
  ZVGClipRegion *clipRegion = nullptr;             // owned; also the pixmap's clip mask
  ZVGContextState *previous = nullptr;
};

class ZVGContext {
public:
  ZV_MEMORY_OPERATORS

  // 0 switches the stroke of drawPath off; no other value has a meaning of
  // its own.
  enum StrokeStyle : uint32_t { StrokeNone = 0, StrokeSolid = 3 };

  // Largest temporary pixmap a shadow or composite may ask for [bytes].
  static const uint64_t kMaxTemporaryBytes = ZVPixMap::kMaxStorageBytes;

  // With a pixmap the clip rectangle is the pixmap's, moved back by its
  // drawing origin; without one it is empty under every intersection.
  explicit ZVGContext(ZVGPixMapBase *pixmap);
  // Gives the pixmap back without clip mask and with the clip rectangle it
  // had when the context was made.
  ~ZVGContext();
  ZVGContext(const ZVGContext &) = delete;
  ZVGContext &operator=(const ZVGContext &) = delete;

  // --- stack ----------------------------------------------------------------
  // Pushes a copy of the current state (global alpha included); false, with
  // nothing changed, when the record or any copy in it cannot be made.
  bool save();
  // Pops the current state and puts the restored clip back on the pixmap.
  void restore();

  // --- accessors --------------------------------------------------------------
  ZVGPixMapBase *getPixMap() const;
  uint8_t getBPP() const;
  uint32_t getFillColour() const { return m_state->fillColour; }
  uint32_t getStrokeColour() const { return m_state->strokeColour; }
  // Stores the colour and removes the paint server of that paint.
  void setFillColour(uint32_t colour);
  void setStrokeColour(uint32_t colour);
  void setGlobalAlpha(uint8_t alpha) { m_state->globalAlpha = alpha; }
  uint32_t getGlobalAlpha() const { return m_state->globalAlpha; }
  void setStrokeThickness(float width) { m_state->strokeWidth = width; }
  float getStrokeThickness() const { return m_state->strokeWidth; }
  void setLineCap(ZVGLineCap cap) { m_state->lineCap = cap; }
  ZVGLineCap getLineCap() const { return m_state->lineCap; }
  void setLineJoin(ZVGLineJoin join) { m_state->lineJoin = join; }
  ZVGLineJoin getLineJoin() const { return m_state->lineJoin; }
  void setMitreLimit(float limit) { m_state->mitreLimit = limit; }
  float getMitreLimit() const { return m_state->mitreLimit; }
  void setStrokeStyle(StrokeStyle style) { m_state->strokeStyle = style; }
  StrokeStyle getStrokeStyle() const { return static_cast<StrokeStyle>(m_state->strokeStyle); }
  void setBlendMode(ZVGCompOp op) { m_state->compOp = op; }
  ZVGCompOp getBlendMode() const { return m_state->compOp; }
  void setLetterSpacing(float spacing) { m_state->letterSpacing = spacing; }
  float getLetterSpacing() const { return m_state->letterSpacing; }
  // Dash lengths and phase for strokes (count 0: solid); false, changing
  // nothing, for more than ZVGContextState::kMaxDashes entries.
  bool setLineDash(const float *lengths, uint32_t count, float offset);
  void setShadow(ZVPointF offset, float blur, uint32_t colour);
  // Shadow colour 0; offset and blur stay.
  void clearShadow() { m_state->shadowColour = 0; }
  const ZVTransformF &getTransform() const { return m_state->transform; }
  void setTransform(const ZVTransformF &t) { m_state->transform = t; }
  // transform <- transform x t
  void concatTransform(const ZVTransformF &t) { m_state->transform *= t; }
  const ZVRect<int> &getClip() const { return m_state->clip; }
  const ZVGClipRegion *getClipPath() const { return m_state->clipRegion; }
  bool isPathClipped() const { return m_state->clipRegion != nullptr; }

  // --- clipping ---------------------------------------------------------------
  // The clip rectangle becomes its intersection with rect (it only narrows).
  void setClip(const ZVRect<int> &rect);
  // The path's fill through the transform replaces the clip region (it is
  // not intersected with the previous one).  A path without storage changes
  // nothing (true).  When the region cannot be built (the path over the
  // rasteriser's cell budget, memory running out, a pixmap wider or taller
  // than a region's 32767 pixels) the clip rectangle becomes empty, so
  // nothing draws until restore; false.
  bool setClipPath(const ZVGPathF &path, ZVGFillRule rule);

  // --- paint servers ----------------------------------------------------------
  // A gradient description becomes the fill (stroke) paint server; null
  // removes it.
  void setFillGradient(ZVGGradientF *gradient);
  void setStrokeGradient(ZVGGradientF *gradient);

  // --- drawing (ZVGContextDraw.cpp) -------------------------------------------
  // Each answers false, drawing nothing, without pixmap or path storage;
  // false too when the drawing cannot be finished: a target that cannot be
  // drawn (16- or 24-bit, or refusing its lock) on every road, no temporary
  // pixmap for the indirect road or for compositing, or the processor out of
  // memory (a shadow whose maps cannot be had is left out, and the drawing
  // goes on).
  // Fills even-odd (fill alpha not 0), then strokes (stroke alpha, style and
  // width not 0).
  bool drawPath(const ZVGPathF &path);
  bool fillPath(const ZVGPathF &path, ZVGFillRule rule);
  // Strokes whatever the stroke style.
  bool strokePath(const ZVGPathF &path);
  // Fills with the fill paint, or with clear stores transparent black.
  bool fillRect(const ZVRect<float> &rect, bool clear);
  bool fillRect(const ZVRect<int> &rect, bool clear);
  // Pixel bounds of the stroke through the transform (covering the fill);
  // empty for a path without storage.
  ZVRect<int> getBoundsForStyledPath(const ZVGPathF &path) const;
  // Whether pixel (x, y) lies in the fill, without the state's transform.
  bool isPointInPath(int x, int y, const ZVGPathF &path, bool evenOdd) const;

  // The other context's pixmap at (x, y) with alpha.
  void plotPixMap(ZVGContext &other, int x, int y, uint8_t alpha);
  // The source rectangle at (x, y) with the global alpha.
  void plotPixMap(const ZVGPixMapBase *source, const ZVRect<int> &sourceRect, int x, int y);
  // Scaled by nearest neighbour into target, with the global alpha.
  void plotPixMap(const ZVGPixMapBase *source, const ZVRect<int> &sourceRect,
                  const ZVRect<int> &target, PlotFlip flip);
  // The whole source mapped by transform (not the state's), limited to area.
  void plotPixMap(const ZVGPixMapBase *source, ZVRect<int> area, const ZVTransformF &transform);
  // Dispatches to the forms above by the state's transform.
  void plotPixMap(const ZVGPixMapBase *source, const ZVRect<float> &sourceRect,
                  const ZVRect<float> &target);

  // --- glyphs (ZVGContextGlyphs.cpp) ----------------------------------------------
  // Draws the run with the font (a handle from a font manager) at transform
  // (the state's transform does not apply), in the fill colour
  // premultiplied (the global alpha does not apply) with the letter
  // spacing after each glyph.  False, drawing nothing, without pixmap, font
  // or glyphs; false too when the drawing cannot be finished (as for
  // paths) or a glyph cannot be drawn (the others are).
  bool drawGlyphs(ZVFontHandle *font, const ZVTransformF &transform, const uint16_t *glyphs,
                  uint32_t count);
  static const ZVString &getDefaultFontFamily();
  static ZVFontFace *addFontFace(const uint8_t *data, uint32_t length);
  // The size [px] becomes 16.16 (truncated, saturating; NaN gives 0).
  static ZVFontHandle *createFont(const ZVString &family, ZVFontStyle style, ZVFontWeight weight,
                                  ZVFontVariant variant, ZVFontQuality quality, double size,
                                  const ZVTransformF &transform);
  static ZVFontHandle *createFont(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                  ZVFontVariant variant, ZVFontQuality quality, double size,
                                  const ZVTransformF &transform);

  // --- static services --------------------------------------------------------
  // Null unless 1 <= width, height <= 65535, or when the platform fails; an
  // accelerated pixmap is tried first when asked for.
  static ZVGPixMapBase *createPixMap(uint32_t width, uint32_t height, uint8_t bitsPerPixel,
                                     bool accelerated);
  static void deletePixMap(ZVGPixMapBase *pixmap);
  // The whole pixmap as PNG in base64; empty for null or a failed encoding.
  static ZVString createPixMapEncodingBase64(ZVGPixMapBase *pixmap);

  // Each coordinate truncated toward zero (saturating).
  static ZVRect<int> toIntRect(const ZVRect<float> &r);
  // The four corners mapped in float with the fixed-point matrix; floor of
  // the smallest and ceiling of the largest coordinates.
  static ZVRect<int> getTransformedBounds(const ZVRect<float> &r, const ZVTransform &t);
  static bool rectEquals(const ZVRect<float> &a, const ZVRect<float> &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }

private:
  // The engine's helpers (graphics/internal/ZVGContextInternals.h) read the
  // current state.
  friend struct ZVGContextInternals;

  // Paint set-up of one slot from a description (ZVGContext.cpp).
  void configGradientPaintServer(ZVGPaintServerGradient *&slot, bool &disabled,
                                 uint32_t &colour, ZVGGradientF *gradient);
  // Puts the current state's clip rectangle and region on the pixmap.
  void applyClip();

  // --- drawing helpers (ZVGContextDraw.cpp) -----------------------------------
  enum PathPaint : uint32_t { PaintFill = 1, PaintStroke = 2 };
  // True when the state draws straight into the target.
  bool isDirect() const;
  // Runs draw(target) straight into the pixmap, or on the indirect road into
  // temporary pixmaps covering what of area (drawing coordinates) can reach
  // the clip, drawn or as shadow (draw may run twice, into two of them),
  // cleared first unless `fillsArea` says that draw stores every pixel of
  // them without reading any.  False when draw answers false or a temporary
  // pixmap cannot be had.
  template <class Draw>
  bool drawThrough(const ZVRect<int> &area, const Draw &draw, bool fillsArea = false);
  // drawThrough for drawings of other files: draw(target, context).
  bool drawThroughFunction(const ZVRect<int> &area, bool (*draw)(ZVPixMap *, void *),
                           void *context);
  // The fill and/or the stroke of the path into target with the state's
  // paint; false when the processor fails either.
  bool paintPath(ZVPixMap *target, const ZVGPath &path, const ZVTransform &t, uint32_t what,
                 ZVGFillRule rule);
  bool drawPathInternal(const ZVGPathF &path, uint32_t what, ZVGFillRule rule, bool strokeBounds);
  // The fill of a whole-pixel rectangle (drawing coordinates) in the solid
  // colour through the target's clip mask, straight into the target; false
  // when the target cannot be painted.
  static bool fillMaskedRect(ZVPixMap *target, const ZVRect<int> &rect, uint32_t colour);
  // A clearing fill of a rectangle that does not land on whole pixels.
  bool clearPath(const ZVGPathF &path);
  // The solid colour with the global alpha applied, premultiplied.
  uint32_t preparedColour(uint32_t colour) const;

  // --- shadow and composite (ZVGContextComposite.cpp) -------------------------
  // The shadow of drawn, a new pixmap the caller owns (null when its maps
  // cannot be had), and its area.
  ZVPixMap *drawShadow(ZVPixMap *drawn, const ZVRect<int> &drawnArea, ZVRect<int> &shadowArea);
  // Composites the layers (either may be null) onto the target and frees
  // them; `shadowOutOfSight` says that the state's shadow lands wholly
  // outside the clip, composited as a transparent layer.  False when the
  // target cannot be drawn (not 32-bit, lock refused), a full-size map
  // cannot be had (logged) or a composite fails.
  bool renderCompositeOp(ZVPixMap *drawn, const ZVRect<int> &drawnArea, ZVPixMap *shadow,
                         const ZVRect<int> &shadowArea, bool shadowOutOfSight = false);
  static void setShadowKernel(ZVGFilterConvolveMatrix *filter, ZVGFilterMatrix &matrix);

  ZVGContextState *m_state;  // current record, never null
  ZVGContextState m_bottom;  // the bottom of the stack
  ZVRect<int> m_pixmapClip;  // the pixmap's clip rectangle when bound [drawing px]
  // Made at the first path drawing and lent to the processor of every one,
  // so that its cell and sort storage, once grown, serves the next drawing
  // without allocating; deleted with the context.  Null until then, or when
  // it could not be made (each processor then uses its own).
  ZVGRasteriser *m_rasteriser = nullptr;
};

}  // namespace zorva

#endif  // ZV_GRAPHICS_ZVGCONTEXT_H
