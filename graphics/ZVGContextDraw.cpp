// The drawing operations of the context: paths, rectangles and pixmaps.
//
// Every operation chooses its road once (drawThrough): straight into the
// target while the state has no shadow and composites by source-over, or
// into temporary pixmaps that the shadow and composite code then puts onto
// the target.  They cover only what can reach the visible target: the
// drawing's bounds cut to the clip rectangle, and with a shadow the part
// whose shadow can land inside it; a shadow thrown far from its drawing
// gets a layer of its own rather than one stretching across the gap, and
// one landing wholly outside the clip costs no pixmap.  Sizes are worked out
// in 64 bits and refused beyond 65535 pixels a side or kMaxTemporaryBytes.
// A layer's drawing origin, minus its corner, is 32 bits, so no layer holds
// the column or row at INT32_MIN: the drawing there lies outside every
// target anyway, and only its shadow, thrown back into view, is left out.
//
// Colours: a solid colour's alpha is multiplied by the global alpha with
// truncating division, then premultiplied; a paint server gets the colour's
// own alpha as its opacity (the global alpha does not apply to servers).
#include "graphics/ZVGContext.h"

#include "graphics/ZVGRasteriser.h"

#include <algorithm>
#include <cmath>

#include "core/ZVOwnedPtr.h"
#include "core/ZVPoint.h"
#include "core/ZVTransform.h"
#include "core/ZVUnit32.h"
#include "graphics/ZVGPaintServerGradient.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVGContextInternals.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

inline bool hasAlpha(uint32_t colour) { return (colour >> 24) != 0; }


// The pixel bounds of the path through t with the state's stroke settings,
// with the stroke or of the fill alone.
ZVRect<int> styledBounds(const ZVGContextState &s, const ZVGPath &path, const ZVTransform &t,
                         bool stroke) {
  const ZVUnit32<8> width = ZVGContextInternals::strokeWidthFixed(s.strokeWidth);
  ZVGPathProcessor processor(path, t, width.toFloat(), s.mitreLimit, s.lineJoin, s.lineCap);
  processor.setStrokeWidth(width);
  return processor.calculateBBox(stroke);
}

// The pixels the transformed plot of a width x height source through t can
// reach, in drawing coordinates.  The plot places pixel starts: its image is
// the quadrilateral of the corners (0, 0) to (width - 1, height - 1) mapped
// as it maps them, so it spans the columns from the floor of the smallest
// mapped x to that of the largest, and the rows alike.  The bounds of the
// whole rectangle stop one pixel short of that wherever a turn or skew
// carries a pixel start onto their far edge.
ZVRect<int> transformedPlotReach(uint32_t width, uint32_t height, const ZVTransform &t) {
  const int32_t wm = static_cast<int32_t>(width - 1) * 256, hm = static_cast<int32_t>(height - 1) * 256;
  const ZVPoint corners[4] = {ZVPoint::fromRaw(0, 0), ZVPoint::fromRaw(wm, 0), ZVPoint::fromRaw(wm, hm),
                              ZVPoint::fromRaw(0, hm)};
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
  for (ZVPoint c : corners) {
    c.transform(t);
    minX = std::min(minX, c.x.raw);
    minY = std::min(minY, c.y.raw);
    maxX = std::max(maxX, c.x.raw);
    maxY = std::max(maxY, c.y.raw);
  }
  // Arithmetic shifts: floors.
  return ZVRect<int>(minX >> 8, minY >> 8, zvSaturate32(int64_t(maxX >> 8) + 1), zvSaturate32(int64_t(maxY >> 8) + 1));
}

}  // namespace

int ZVGContextInternals::truncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

ZVUnit32<8> ZVGContextInternals::strokeWidthFixed(float width) {
  double v = static_cast<double>(width) * 65536.0;
  if (!(v == v)) v = 0;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return ZVUnit32<8>(static_cast<int32_t>(v) >> 8);
}

bool ZVGContext::isDirect() const {
  return !hasAlpha(m_state->shadowColour) && m_state->compOp == ZVG_COMP_SRC_OVER;
}

uint32_t ZVGContext::preparedColour(uint32_t colour) const {
  const uint32_t alpha = ((colour >> 24) * m_state->globalAlpha) / 255;
  return ZVColour((alpha << 24) | (colour & 0x00FFFFFFu)).premultiply().value;
}

namespace {

// Pixels of a rectangle, 0 when empty.
inline int64_t pixelsOf(const ZVRect<int64_t> &r) {
  return r.isEmpty() ? 0 : (r.right - r.left) * (r.bottom - r.top);
}

// Pixel origins are 32 bits: a layer whose drawing origin is minus its left
// and top corner starts no further left or up than -INT32_MAX.
const ZVRect<int64_t> kLayerRange(-int64_t(INT32_MAX), -int64_t(INT32_MAX), INT32_MAX, INT32_MAX);

}  // namespace

template <class Draw>
bool ZVGContext::drawThrough(const ZVRect<int> &area, const Draw &draw, bool fillsArea) {
  ZVPixMap *target = m_state->pixmap;
  if (isDirect()) return draw(target);
  // What of the drawing can reach the visible target, in drawing
  // coordinates: the drawing itself inside the clip, and for the shadow the
  // part whose shadow lands inside it (the clip moved back by the offset,
  // grown by the kernel's margin) and whose shadow map's corner is an int.
  const ZVRect<int> &c = target->getClipRect();
  const int64_t ox = target->getDrawingOriginX(), oy = target->getDrawingOriginY();
  const ZVRect<int64_t> clip(c.left - ox, c.top - oy, c.right - ox, c.bottom - oy);
  const ZVRect<int64_t> whole(area.left, area.top, area.right, area.bottom);
  ZVRect<int64_t> shown = whole, shaded;
  shown.intersect(clip);
  shown.intersect(kLayerRange);
  const bool shadowed = hasAlpha(m_state->shadowColour);
  if (shadowed) {
    const int64_t p = (ZVGContextInternals::shadowKernel(m_state->shadowBlur, m_state->transform.a, nullptr) + 1) / 2;
    const int64_t dx = static_cast<int64_t>(ZVGContextInternals::truncateToInt(m_state->shadowOffset.x));
    const int64_t dy = static_cast<int64_t>(ZVGContextInternals::truncateToInt(m_state->shadowOffset.y));
    shaded = ZVRect<int64_t>(clip.left - dx - p, clip.top - dy - p, clip.right - dx + p, clip.bottom - dy + p);
    shaded.intersect(whole);
    shaded.intersect(kLayerRange);
    shaded.intersect(ZVRect<int64_t>(INT32_MIN - dx + p, INT32_MIN - dy + p, INT32_MAX - dx - p, INT32_MAX - dy - p));
  }
  if (shown.isEmpty() && shaded.isEmpty()) {
    // Nothing is drawn, yet an operator other than source-over still acts
    // on the target (source-in with an empty source clears it).
    return !zvCompositesThroughMap(m_state->compOp) || renderCompositeOp(nullptr, area, nullptr, area);
  }

  // A transparent layer over r with the drawing in it; null (logged) when
  // it cannot be had.
  bool drew = true;
  const auto drawLayer = [&](const ZVRect<int64_t> &r) -> ZVPixMap * {
    const int64_t w = r.right - r.left, h = r.bottom - r.top;
    ZVPlatform *platform = ZVPlatform::instance();
    ZVPixMap *layer = nullptr;
    if (w <= 65535 && h <= 65535 &&
        ZVPixMapInternals::storageBytes(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 32) <= kMaxTemporaryBytes &&
        platform != nullptr)
      layer = platform->createPixMap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0);
    if (layer == nullptr) {
      ZVPlatform::prettyPrint(LOG_ERROR, "Couldn't allocate drawmap for composite/shadow\n");
      return nullptr;
    }
    if (!fillsArea) layer->fillRect(ZVRect<int>(0, 0, static_cast<int>(w), static_cast<int>(h)), 0, ZVG_COMP_SRC);
    layer->setDrawingOrigin(static_cast<int32_t>(-r.left), static_cast<int32_t>(-r.top));
    drew = draw(layer) && drew;
    return layer;
  };
  const auto intRect = [](const ZVRect<int64_t> &r) {
    return ZVRect<int>(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                       static_cast<int>(r.bottom));
  };

  // One layer serves drawing and shadow while they lie close together;
  // apart (a shadow thrown far), each part has a layer of its own, the
  // drawing drawn into both.  Without its shadow map the drawing still goes
  // on, as the shadow code logs; a shape the processor or the composite
  // could not finish fails.
  ZVRect<int64_t> both = shown.isEmpty() ? shaded : shown;
  if (!shown.isEmpty() && !shaded.isEmpty()) both.unite(shaded);
  ZVRect<int> shadowArea;
  ZVPixMap *shadow = nullptr;
  if (pixelsOf(both) <= 2 * (pixelsOf(shown) + pixelsOf(shaded))) {
    ZVPixMap *drawn = drawLayer(both);
    if (drawn == nullptr) return false;
    if (!shaded.isEmpty()) shadow = drawShadow(drawn, intRect(both), shadowArea);
    const bool composited = renderCompositeOp(drawn, intRect(both), shadow, shadowArea, shadowed && shaded.isEmpty());
    return drew && composited;
  }
  {
    ZVOwnedPtr<ZVPixMap> source(drawLayer(shaded));
    if (!source) return false;
    shadow = drawShadow(source.get(), intRect(shaded), shadowArea);
  }
  ZVPixMap *drawn = drawLayer(shown);
  if (drawn == nullptr) {
    delete shadow;
    return false;
  }
  const bool composited = renderCompositeOp(drawn, intRect(shown), shadow, shadowArea);
  return drew && composited;
}

bool ZVGContext::drawThroughFunction(const ZVRect<int> &area, bool (*draw)(ZVPixMap *, void *),
                                     void *context) {
  return drawThrough(area, [&](ZVPixMap *target) { return draw(target, context); });
}

// --- paths --------------------------------------------------------------------

bool ZVGContext::paintPath(ZVPixMap *target, const ZVGPath &path, const ZVTransform &t,
                           uint32_t what, ZVGFillRule rule) {
  const ZVGContextState &s = *m_state;
  const ZVUnit32<8> width = ZVGContextInternals::strokeWidthFixed(s.strokeWidth);
  ZVGPathProcessor processor(path, t, width.toFloat(), s.mitreLimit, s.lineJoin, s.lineCap);
  if (m_rasteriser == nullptr)
    m_rasteriser = new ZVGRasteriser;
  processor.useRasteriser(m_rasteriser);
  // A server paints with the colour's own alpha as its opacity; a solid
  // colour is prepared with the global alpha.
  const auto setPaint = [&](ZVGPaintServerGradient *server, uint32_t colour) {
    if (server != nullptr) server->transform(t);
    processor.setPaintServer(server);
    processor.setColour(server != nullptr ? colour & 0xFF000000u : preparedColour(colour));
  };
  bool ok = true;
  if (what & PaintFill) {
    setPaint(s.fillServer, s.fillColour);
    processor.setFillRule(rule);
    ok = processor.drawFill(target);
  }
  if (what & PaintStroke) {
    setPaint(s.strokeServer, s.strokeColour);
    processor.setStrokeWidth(width);
    if (s.dashCount > 0) {
      ZVArray<ZVUnit32<8>, 1> dashes;
      for (uint32_t i = 0; i < s.dashCount; ++i) dashes.append(ZVUnit32<8>::fromFloat(s.dashes[i]));
      // A pattern that cannot be copied fails the stroke rather than
      // drawing it solid.
      if (dashes.getCount() != s.dashCount ||
          !processor.setDash(dashes, ZVUnit32<8>::fromFloat(s.dashOffset)))
        return false;
    }
    ok = processor.drawStroke(target) && ok;
  }
  return ok;
}

bool ZVGContext::drawPathInternal(const ZVGPathF &path, uint32_t what, ZVGFillRule rule,
                                  bool strokeBounds) {
  const ZVGPathFPrivates *p = path.getPrivates();
  if (m_state->pixmap == nullptr || p == nullptr) return false;
  if (m_state->fillDisabled) what &= ~PaintFill;
  if (m_state->strokeDisabled) what &= ~PaintStroke;
  if (what == 0) return true;
  const ZVTransform t(m_state->transform);
  const ZVRect<int> area = isDirect() ? ZVRect<int>() : styledBounds(*m_state, *p, t, strokeBounds);
  return drawThrough(area, [&](ZVPixMap *target) { return paintPath(target, *p, t, what, rule); });
}

bool ZVGContext::drawPath(const ZVGPathF &path) {
  const ZVGContextState &s = *m_state;
  uint32_t what = 0;
  if (hasAlpha(s.fillColour)) what |= PaintFill;
  if (hasAlpha(s.strokeColour) && s.strokeStyle != StrokeNone && s.strokeWidth != 0.0f)
    what |= PaintStroke;
  return drawPathInternal(path, what, ZVGFillEvenOdd, true);
}

bool ZVGContext::fillPath(const ZVGPathF &path, ZVGFillRule rule) {
  return drawPathInternal(path, hasAlpha(m_state->fillColour) ? uint32_t(PaintFill) : 0u, rule, false);
}

bool ZVGContext::strokePath(const ZVGPathF &path) {
  const bool stroke = hasAlpha(m_state->strokeColour) && m_state->strokeWidth != 0.0f;
  return drawPathInternal(path, stroke ? uint32_t(PaintStroke) : 0u, ZVGFillNonZero, true);
}

ZVRect<int> ZVGContext::getBoundsForStyledPath(const ZVGPathF &path) const {
  const ZVGPathFPrivates *p = path.getPrivates();
  if (p == nullptr) return ZVRect<int>();
  return styledBounds(*m_state, *p, ZVTransform(m_state->transform), true);
}

bool ZVGContext::isPointInPath(int x, int y, const ZVGPathF &path, bool evenOdd) const {
  const ZVGPathFPrivates *p = path.getPrivates();
  if (p == nullptr) return false;
  const ZVTransform identity;
  ZVGPathProcessor processor(*p, identity);
  processor.setFillRule(evenOdd ? ZVGFillEvenOdd : ZVGFillNonZero);
  return processor.isPointInside(x, y, false);
}

// --- rectangles ---------------------------------------------------------------

bool ZVGContext::clearPath(const ZVGPathF &path) {
  // Clearing by coverage is destination-out with an opaque source: each
  // pixel keeps what the rectangle leaves uncovered.  Only the paint of the
  // state changes for the call; the clip stays.
  ZVGContextState &s = *m_state;
  const uint32_t fill = s.fillColour, alpha = s.globalAlpha, shadow = s.shadowColour;
  const ZVGCompOp op = s.compOp;
  const bool disabled = s.fillDisabled;
  ZVGPaintServerGradient *server = s.fillServer;
  s.fillColour = 0xFF000000u;
  s.globalAlpha = 255;
  s.shadowColour = 0;
  s.compOp = ZVG_COMP_DST_OUT;
  s.fillDisabled = false;
  s.fillServer = nullptr;
  const bool ok = drawPathInternal(path, PaintFill, ZVGFillNonZero, false);
  s.fillColour = fill;
  s.globalAlpha = alpha;
  s.shadowColour = shadow;
  s.compOp = op;
  s.fillDisabled = disabled;
  s.fillServer = server;
  return ok;
}

// A whole-pixel rectangle covers each of its pixels fully, so filled through
// the clip mask its pixels take the mask's coverage: the mask's spans, cut
// to the rectangle and the clip rectangle, painted as the rectangle's path
// would be, without rasterising it.
bool ZVGContext::fillMaskedRect(ZVPixMap *target, const ZVRect<int> &rect, uint32_t colour) {
  const ZVGClipRegion *mask = target->getClipMask();
  if (mask == nullptr || !mask->hasSpans()) return true;  // a mask of nothing hides all
  const int64_t ox = target->getDrawingOriginX(), oy = target->getDrawingOriginY();
  const ZVRect<int> &clip = target->getClipRect();
  const int64_t left = std::max<int64_t>({rect.left + ox, clip.left, 0});
  const int64_t right = std::min<int64_t>({rect.right + ox, clip.right, target->getWidth()});
  const int64_t top = std::max<int64_t>({rect.top + oy, clip.top, 0, mask->firstRow()});
  const int64_t bottom = std::min<int64_t>({rect.bottom + oy, clip.bottom, target->getHeight(), mask->endRow()});
  if (left >= right || top >= bottom) return true;
  ZVGSolidSpanFiller painter(target, colour);
  if (painter.getPixMap() == nullptr) return false;
  for (int y = static_cast<int>(top); y < bottom; ++y) {
    painter.beginRow(y);
    for (const ZVGSpan *span = mask->row(y); span != nullptr && span->coverage != 0; ++span) {
      const int64_t a = std::max<int64_t>(span->x, left);
      const int64_t b = std::min<int64_t>(int64_t(span->x) + span->length, right);
      if (a < b) painter.addSpan(static_cast<int16_t>(a), static_cast<int16_t>(b), span->coverage);
    }
    painter.endRow();
  }
  return true;
}

bool ZVGContext::fillRect(const ZVRect<int> &rect, bool clear) {
  return fillRect(ZVRect<float>(static_cast<float>(rect.left), static_cast<float>(rect.top),
                                static_cast<float>(rect.right), static_cast<float>(rect.bottom)),
                  clear);
}

bool ZVGContext::fillRect(const ZVRect<float> &rect, bool clear) {
  ZVGContextState &s = *m_state;
  ZVPixMap *target = s.pixmap;
  if (target == nullptr) return false;
  if (!clear && s.fillDisabled) return true;
  const uint32_t colour = clear ? 0 : preparedColour(s.fillColour);
  const uint32_t op = clear ? static_cast<uint32_t>(ZVG_COMP_SRC) : static_cast<uint32_t>(s.compOp);
  const ZVTransform t(s.transform);
  if (s.fillServer == nullptr && t.b.raw == 0 && t.c.raw == 0) {
    ZVPoint p0(ZVUnit32<8>::fromFloat(rect.left), ZVUnit32<8>::fromFloat(rect.top));
    ZVPoint p1(ZVUnit32<8>::fromFloat(rect.right), ZVUnit32<8>::fromFloat(rect.bottom));
    p0.transform(t);
    p1.transform(t);
    if (t.a.raw < 0) {
      const ZVUnit32<8> x = p0.x;
      p0.x = p1.x;
      p1.x = x;
    }
    if (t.d.raw < 0) {
      const ZVUnit32<8> y = p0.y;
      p0.y = p1.y;
      p1.y = y;
    }
    if (((p0.x.raw | p0.y.raw | p1.x.raw | p1.y.raw) & 255) == 0) {
      const ZVRect<int> r(p0.x.raw / 256, p0.y.raw / 256, p1.x.raw / 256, p1.y.raw / 256);
      if (s.clipRegion == nullptr) {
        if (clear || (!hasAlpha(s.shadowColour) && (op == ZVG_COMP_SRC_OVER || op == ZVG_COMP_SRC)))
          return target->fillRect(r, colour, op);
        // The temporary pixmap lies inside r, and the colour laid on its
        // transparent pixels by any operator is the colour itself: stored
        // over whatever the new pixmap holds.
        return drawThrough(
            r,
            [&](ZVPixMap *into) {
              return into->fillRect(r, colour, into == target ? op : uint32_t(ZVG_COMP_SRC));
            },
            true);
      }
      if (!clear && isDirect()) return fillMaskedRect(target, r, colour);
    }
  }
  ZVGPathF path;
  if (!path.rectangle(rect, 0, 0)) return false;
  return clear ? clearPath(path) : fillPath(path, ZVGFillNonZero);
}

// --- pixmaps ------------------------------------------------------------------

void ZVGContext::plotPixMap(ZVGContext &other, int x, int y, uint8_t alpha) {
  const ZVPixMap *source = other.m_state->pixmap;
  if (m_state->pixmap == nullptr || source == nullptr) return;
  const ZVRect<int> area(x, y, zvSaturate32(int64_t(x) + source->getWidth()),
                         zvSaturate32(int64_t(y) + source->getHeight()));
  drawThrough(area, [&](ZVPixMap *target) {
    target->plot(source, x, y, alpha);
    return true;
  });
}

void ZVGContext::plotPixMap(const ZVGPixMapBase *sourceBase, const ZVRect<int> &sourceRect, int x,
                            int y) {
  const ZVPixMap *source = static_cast<const ZVPixMap *>(sourceBase);
  if (m_state->pixmap == nullptr || source == nullptr) return;
  const uint8_t alpha = static_cast<uint8_t>(m_state->globalAlpha);
  const ZVRect<int> area(
      x, y, zvSaturate32(int64_t(x) + int64_t(sourceRect.right) - sourceRect.left),
      zvSaturate32(int64_t(y) + int64_t(sourceRect.bottom) - sourceRect.top));
  drawThrough(area, [&](ZVPixMap *target) {
    target->plotRect(source, sourceRect, x, y, alpha);
    return true;
  });
}

void ZVGContext::plotPixMap(const ZVGPixMapBase *sourceBase, const ZVRect<int> &sourceRect,
                            const ZVRect<int> &targetRect, PlotFlip flip) {
  const ZVPixMap *source = static_cast<const ZVPixMap *>(sourceBase);
  if (m_state->pixmap == nullptr || source == nullptr) return;
  const uint8_t alpha = static_cast<uint8_t>(m_state->globalAlpha);
  if (isDirect() && m_state->clipRegion != nullptr) {
    // Scaling does not honour the clip mask; the unscaled plot does.
    const int64_t w = int64_t(targetRect.right) - targetRect.left;
    const int64_t h = int64_t(targetRect.bottom) - targetRect.top;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return;
    ZVPixMap *scaled = static_cast<ZVPixMap *>(
        createPixMap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 32, true));
    if (scaled == nullptr) return;
    const ZVRect<int> whole(0, 0, static_cast<int>(w), static_cast<int>(h));
    scaled->fillRect(whole, 0, ZVG_COMP_SRC);
    scaled->plotScaledImpl(source, &sourceRect, &whole, ZVPixMap::QUALITY_NEAREST, 255, flip);
    m_state->pixmap->plot(scaled, targetRect.left, targetRect.top, alpha);
    deletePixMap(scaled);
    return;
  }
  drawThrough(targetRect, [&](ZVPixMap *target) {
    target->plotScaledImpl(source, &sourceRect, &targetRect, ZVPixMap::QUALITY_NEAREST, alpha,
                           flip);
    return true;
  });
}

void ZVGContext::plotPixMap(const ZVGPixMapBase *sourceBase, ZVRect<int> area,
                            const ZVTransformF &transform) {
  const ZVPixMap *source = static_cast<const ZVPixMap *>(sourceBase);
  if (m_state->pixmap == nullptr || source == nullptr) return;
  const uint8_t alpha = static_cast<uint8_t>(m_state->globalAlpha);
  const ZVTransform t(transform);
  drawThrough(area, [&](ZVPixMap *target) {
    target->plot(source, area, t, ZVPixMap::QUALITY_NEAREST, alpha);
    return true;
  });
}

ZVRect<int> ZVGContext::toIntRect(const ZVRect<float> &r) {
  return ZVRect<int>(ZVGContextInternals::truncateToInt(r.left), ZVGContextInternals::truncateToInt(r.top), ZVGContextInternals::truncateToInt(r.right),
                     ZVGContextInternals::truncateToInt(r.bottom));
}

ZVRect<int> ZVGContext::getTransformedBounds(const ZVRect<float> &r, const ZVTransform &t) {
  const float xs[4] = {r.left, r.right, r.right, r.left};
  const float ys[4] = {r.top, r.top, r.bottom, r.bottom};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    const float x = (static_cast<float>(t.a.raw) * xs[i] + static_cast<float>(t.c.raw) * ys[i]) /
                        65536.0f +
                    static_cast<float>(t.e.raw) / 256.0f;
    const float y = (static_cast<float>(t.b.raw) * xs[i] + static_cast<float>(t.d.raw) * ys[i]) /
                        65536.0f +
                    static_cast<float>(t.f.raw) / 256.0f;
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || y > maxY) maxY = y;
  }
  return ZVRect<int>(ZVGContextInternals::truncateToInt(std::floor(minX)), ZVGContextInternals::truncateToInt(std::floor(minY)),
                     ZVGContextInternals::truncateToInt(std::ceil(maxX)), ZVGContextInternals::truncateToInt(std::ceil(maxY)));
}

void ZVGContext::plotPixMap(const ZVGPixMapBase *sourceBase, const ZVRect<float> &sourceRect,
                            const ZVRect<float> &target) {
  const ZVPixMap *source = static_cast<const ZVPixMap *>(sourceBase);
  if (m_state->pixmap == nullptr || source == nullptr) return;
  const ZVTransformF &m = m_state->transform;
  const float sw = sourceRect.right - sourceRect.left, sh = sourceRect.bottom - sourceRect.top;
  const float tw = target.right - target.left, th = target.bottom - target.top;
  // Translation only.
  if (m.a == 1.0f && m.b == 0.0f && m.c == 0.0f && m.d == 1.0f) {
    if (sw == tw && sh == th) {
      plotPixMap(sourceBase, toIntRect(sourceRect), ZVGContextInternals::truncateToInt(target.left + m.e),
                 ZVGContextInternals::truncateToInt(target.top + m.f));
    } else {
      ZVRect<int> t = toIntRect(target);
      const int dx = ZVGContextInternals::truncateToInt(m.e), dy = ZVGContextInternals::truncateToInt(m.f);
      t = ZVRect<int>(zvSaturate32(int64_t(t.left) + dx), zvSaturate32(int64_t(t.top) + dy),
                      zvSaturate32(int64_t(t.right) + dx), zvSaturate32(int64_t(t.bottom) + dy));
      plotPixMap(sourceBase, toIntRect(sourceRect), t, PLOT_FLIP_NONE);
    }
    return;
  }
  const ZVTransform fixed(m);
  const ZVRect<int> bounds = getTransformedBounds(target, fixed);
  // Scaling only.
  if (m.b == 0.0f && m.c == 0.0f) {
    const int flip = (m.a < 0 ? PLOT_FLIP_HORIZONTAL : 0) | (m.d < 0 ? PLOT_FLIP_VERTICAL : 0);
    plotPixMap(sourceBase, toIntRect(sourceRect), bounds, static_cast<PlotFlip>(flip));
    return;
  }
  // Rotation or skew: the sub-rectangle becomes a pixmap of its own.
  const ZVPixMap *whole = source;
  ZVPixMap *cut = nullptr;
  if (sw != static_cast<float>(source->getWidth()) || sh != static_cast<float>(source->getHeight())) {
    const ZVRect<int> ir = toIntRect(sourceRect);
    const int64_t w = int64_t(ir.right) - ir.left, h = int64_t(ir.bottom) - ir.top;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return;
    cut = static_cast<ZVPixMap *>(
        createPixMap(static_cast<uint32_t>(w), static_cast<uint32_t>(h), 32, true));
    if (cut == nullptr) return;
    cut->fillRect(ZVRect<int>(0, 0, static_cast<int>(w), static_cast<int>(h)), 0, ZVG_COMP_SRC);
    cut->plotRectVirtual(source, ir, 0, 0, 255);
    whole = cut;
  }
  ZVTransformF mapping = m;
  ZVTransformF move;
  move.translate(target.left, target.top);
  mapping *= move;
  ZVTransformF scale;
  scale.scale(tw / static_cast<float>(whole->getWidth()), th / static_cast<float>(whole->getHeight()));
  mapping *= scale;
  plotPixMap(whole, transformedPlotReach(whole->getWidth(), whole->getHeight(), ZVTransform(mapping)), mapping);
  deletePixMap(cut);
}

}  // namespace zorva
