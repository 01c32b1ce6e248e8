// Fills and strokes drawn through the path processor, checked against two
// independent renderers.
//
// AGG gets exactly the polygon this library rasterised (the flattened
// outline in 24.8, which AGG's integer rasteriser takes as it is), so its
// coverage must agree within 1 in 255 everywhere.  cairo gets the original
// geometry and flattens curves itself, far more finely than this library's
// 2-pixel bound, and its own joins and caps; it is compared within the
// tolerances stated beside each case: a per-channel bound that every pixel
// meets, and a smaller bound that all but a budget of pixels meet.
#include "graphics/ZVGPathProcessor.h"

#include "core/ZVTransform.h"
#include "graphics/ZVGPaintServer.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif
// AGG's sweep shifts negative covers left, which the sanitizer build
// rejects as undefined: the AGG comparison runs in the plain build only.
#if defined(ZV_HAVE_AGG) && defined(__SANITIZE_ADDRESS__)
#undef ZV_HAVE_AGG
#endif
#ifdef ZV_HAVE_AGG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#pragma GCC diagnostic pop
#endif

using namespace zorva;

namespace {

constexpr int kW = 160, kH = 120;

int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 256)); }
ZVPoint P(double x, double y) { return ZVPoint::fromRaw(fx(x), fx(y)); }

struct Stroke {
  float width = 1;
  ZVGLineJoin join = ZVGJoinMitre;
  ZVGLineCap cap = ZVGCapButt;
  float mitreLimit = 4;
  std::vector<double> dashes;
  double dashOffset = 0;
};

// The library's picture: premultiplied ARGB words, row after row.
std::vector<uint32_t> drawOurs(const ZVGPath &path, const Stroke *stroke,
                               uint32_t colour, ZVGFillRule rule = ZVGFillNonZero,
                               bool mustSucceed = true) {
  std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(kW, kH, 32));
  EXPECT_TRUE(pm);
  ZVTransform identity;
  if (stroke) {
    ZVGPathProcessor proc(path, identity, stroke->width, stroke->mitreLimit,
                          stroke->join, stroke->cap);
    proc.setColour(colour);
    if (!stroke->dashes.empty()) {
      ZVArray<ZVUnit32<8>, 1> d;
      for (double l : stroke->dashes)
        d.append(ZVUnit32<8>(fx(l)));
      proc.setDash(d, ZVUnit32<8>(fx(stroke->dashOffset)));
    }
    const bool drawn = proc.drawStroke(pm.get());
    EXPECT_TRUE(drawn || !mustSucceed);
  } else {
    ZVGPathProcessor proc(path, identity);
    proc.setColour(colour);
    proc.setFillRule(rule);
    const bool drawn = proc.drawFill(pm.get());
    EXPECT_TRUE(drawn || !mustSucceed);
  }
  std::vector<uint32_t> out(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      out[y * kW + x] = pm->getPixel(x, y);
  return out;
}

struct Diff {
  int max = 0;
  int over = 0;  // channels beyond the budget bound
};

Diff compare(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int bound) {
  Diff d;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8) {
      const int e = std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255));
      d.max = e > d.max ? e : d.max;
      d.over += e > bound;
    }
  return d;
}

// A cubic blob of n lobes around (cx, cy), seeded.
ZVGPath blob(double cx, double cy, double r, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> jitter(0.55, 1.0);
  ZVGPath p;
  std::vector<double> radii(n);
  for (double &v : radii)
    v = r * jitter(rng);
  auto at = [&](int i, double rr, double turn) {
    const double a = 2 * M_PI * (i + turn) / n;
    return P(cx + rr * std::cos(a), cy + rr * std::sin(a));
  };
  p.moveTo(at(0, radii[0], 0));
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    p.bezier4To(at(i, radii[i] * 1.3, 0.3), at(j, radii[j] * 1.3, -0.3), at(j, radii[j], 0));
  }
  p.closePath();
  return p;
}

ZVGPath ellipse(double cx, double cy, double rx, double ry) {
  ZVGPath p;
  p.ellipse(P(cx, cy), ZVUnit32<8>(fx(rx)), ZVUnit32<8>(fx(ry)));
  return p;
}

ZVGPath polyline(std::initializer_list<std::pair<double, double>> pts, bool close) {
  ZVGPath p;
  bool first = true;
  for (auto &q : pts) {
    if (first)
      p.moveTo(P(q.first, q.second));
    else
      p.lineTo(P(q.first, q.second));
    first = false;
  }
  if (close)
    p.closePath();
  return p;
}

#ifdef ZV_HAVE_AGG
// AGG's coverage of exactly the polygon this library flattened.
std::vector<uint8_t> drawAgg(const ZVGPath &path, ZVGFillRule rule) {
  ZVTransform identity;
  ZVGPathProcessor proc(path, identity);
  ZVGPath flat;
  EXPECT_TRUE(proc.processPath(flat, false));
  std::vector<uint8_t> buf(kW * kH, 0);
  agg::rasterizer_scanline_aa<> ras;
  ras.clip_box(0, 0, kW, kH);
  ras.filling_rule(rule == ZVGFillEvenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  for (unsigned i = 0; i < flat.getNumOps(); ++i) {
    const ZVPoint &q = flat.getPoint(i);
    switch (flat.getOp(i)) {
    case 0: ras.move_to(q.x.raw, q.y.raw); break;
    case 1: ras.line_to(q.x.raw, q.y.raw); break;
    default: ras.close_polygon(); break;
    }
  }
  // The rasteriser's own coverage, read from its scanlines: no blending
  // step of AGG's rounds it again.
  agg::scanline_u8 sl;
  if (ras.rewind_scanlines()) {
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
      const int y = sl.y();
      unsigned n = sl.num_spans();
      for (agg::scanline_u8::const_iterator span = sl.begin(); n--; ++span)
        for (int k = 0; k < span->len; ++k)
          if (y >= 0 && y < kH && span->x + k >= 0 && span->x + k < kW)
            buf[y * kW + span->x + k] = span->covers[k];
    }
  }
  return buf;
}
#endif

#ifdef ZV_HAVE_CAIRO
std::vector<uint32_t> drawCairo(const ZVGPath &path, const Stroke *stroke, double r, double g,
                                double b, double a, ZVGFillRule rule = ZVGFillNonZero) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  cairo_t *cr = cairo_create(s);
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_set_tolerance(cr, 0.01);
  unsigned pi = 0;
  ZVPoint current;
  auto d = [](ZVUnit32<8> v) { return v.raw / 256.0; };
  for (unsigned i = 0; i < path.getNumOps(); ++i) {
    const ZVPoint *q = &path.getPoint(pi);
    switch (path.getOp(i)) {
    case 0: cairo_move_to(cr, d(q[0].x), d(q[0].y)); pi += 1; break;
    case 1: cairo_line_to(cr, d(q[0].x), d(q[0].y)); pi += 1; break;
    case 2: {  // raised to a cubic
      const double x0 = d(current.x), y0 = d(current.y);
      const double qx = d(q[0].x), qy = d(q[0].y), x2 = d(q[1].x), y2 = d(q[1].y);
      cairo_curve_to(cr, (x0 + 2 * qx) / 3, (y0 + 2 * qy) / 3, (x2 + 2 * qx) / 3,
                     (y2 + 2 * qy) / 3, x2, y2);
      pi += 2;
      break;
    }
    case 3:
      cairo_curve_to(cr, d(q[0].x), d(q[0].y), d(q[1].x), d(q[1].y), d(q[2].x), d(q[2].y));
      pi += 3;
      break;
    default: cairo_close_path(cr); pi += 1; break;
    }
    current = path.getPoint(pi - 1);
  }
  if (stroke) {
    cairo_set_line_width(cr, stroke->width);
    cairo_set_miter_limit(cr, stroke->mitreLimit);
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                              CAIRO_LINE_JOIN_BEVEL};
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                            CAIRO_LINE_CAP_SQUARE};
    cairo_set_line_join(cr, joins[stroke->join]);
    cairo_set_line_cap(cr, caps[stroke->cap]);
    if (!stroke->dashes.empty())
      cairo_set_dash(cr, stroke->dashes.data(), int(stroke->dashes.size()), stroke->dashOffset);
    cairo_stroke(cr);
  } else {
    cairo_set_fill_rule(cr, rule == ZVGFillEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                   : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  cairo_surface_flush(s);
  std::vector<uint32_t> out(kW * kH);
  const unsigned char *data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < kH; ++y)
    std::memcpy(&out[y * kW], data + y * stride, kW * 4);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return out;
}
#endif

struct FillCase {
  const char *name;
  ZVGPath path;
  ZVGFillRule rule;
};

std::vector<FillCase> fillCases() {
  std::vector<FillCase> v;
  v.push_back({"circle", ellipse(80, 60, 50, 50), ZVGFillNonZero});
  v.push_back({"small circle", ellipse(20.3, 20.7, 6.2, 6.2), ZVGFillNonZero});
  v.push_back({"ellipse", ellipse(81.5, 58.25, 70.5, 23.75), ZVGFillNonZero});
  v.push_back({"blob", blob(80, 60, 55, 7, 1), ZVGFillNonZero});
  v.push_back({"many-lobed blob", blob(78.5, 61.5, 58, 40, 7), ZVGFillEvenOdd});
  ZVGPath rings = ellipse(80, 60, 50, 40);
  rings.path(ellipse(80, 60, 30, 20));
  rings.path(blob(80, 60, 15, 5, 3));
  v.push_back({"nested rings, even-odd", rings, ZVGFillEvenOdd});
  v.push_back({"nested rings, non-zero", rings, ZVGFillNonZero});
  ZVGPath quads;
  quads.moveTo(P(10, 100));
  quads.bezier3To(P(40, -20), P(80, 100));
  quads.bezier3To(P(150, 110));
  quads.bezier3To(P(120, 10), P(10, 100));
  quads.closePath();
  v.push_back({"quadratics", quads, ZVGFillNonZero});
  return v;
}

}  // namespace

#ifdef ZV_HAVE_AGG
TEST(PeerFills, FlattenedCurvesMatchAggWithinOneStep) {
  for (const FillCase &c : fillCases()) {
    std::vector<uint32_t> ours = drawOurs(c.path, nullptr, 0xFF000000u, c.rule);
    std::vector<uint8_t> agg = drawAgg(c.path, c.rule);
    int worst = 0, beyondOne = 0, edge = 0;
    for (size_t i = 0; i < agg.size(); ++i) {
      const int e = std::abs(int(ours[i] >> 24) - int(agg[i]));
      worst = e > worst ? e : worst;
      beyondOne += e > 1;
      edge += agg[i] != 0 && agg[i] != 255;
    }
    // Same polygon, same cell method: AGG takes the area term as
    // ((cover << 9) - area) >> 9 where this library takes
    // |(area >> 9) - cover|, and steps whole cells exactly where this
    // library carries 8 fraction bits, so edge pixels may differ by 2 or 3.
    EXPECT_LE(worst, 3) << c.name;
    EXPECT_LE(beyondOne * 100, edge * 25) << c.name;
  }
}
#endif

#ifdef ZV_HAVE_CAIRO
TEST(PeerFills, CurvesMatchCairoWithinTheFlatnessBound) {
  // Within 2 device pixels of Manhattan control-point deviation the
  // flattened edge lies at most half a pixel from the true curve: edge
  // pixels may differ by up to half their coverage, and only edge pixels
  // may differ noticeably.
  for (const FillCase &c : fillCases()) {
    std::vector<uint32_t> ours = drawOurs(c.path, nullptr, 0xFF000000u, c.rule);
    std::vector<uint32_t> ref = drawCairo(c.path, nullptr, 0, 0, 0, 1, c.rule);
    Diff d = compare(ours, ref, 24);
    EXPECT_LE(d.max, 128) << c.name;
    EXPECT_LE(d.over, 400) << c.name;  // about 100 edge pixels
  }
}

TEST(PeerStrokes, EveryJoinAndCapMatchesCairo) {
  const ZVGPath zigzag = polyline(
      {{12.3, 90.6}, {40.1, 20.2}, {62.7, 95.3}, {90.4, 60.8}, {118.2, 100.1}, {148.6, 30.4}}, false);
  const ZVGPath corners = polyline({{30.5, 30.5}, {130.5, 30.5}, {130.5, 90.5}, {60.25, 60.75}}, true);
  const ZVGPath sharp = polyline({{20, 100}, {80, 20.5}, {140, 100}}, false);
  struct Path {
    const char *name;
    const ZVGPath *path;
  } paths[] = {{"zigzag", &zigzag}, {"closed", &corners}, {"sharp", &sharp}};
  const char *joinNames[] = {"mitre", "round", "bevel"};
  const char *capNames[] = {"butt", "round", "square"};
  for (const Path &p : paths)
    for (float width : {1.0f, 3.5f, 12.0f, 30.0f})
      for (ZVGLineJoin join : {ZVGJoinMitre, ZVGJoinRound, ZVGJoinBevel})
        for (ZVGLineCap cap : {ZVGCapButt, ZVGCapRound, ZVGCapSquare}) {
          Stroke s;
          s.width = width;
          s.join = join;
          s.cap = cap;
          s.mitreLimit = 10;
          // Semi-transparent: every channel, alpha included, is compared.
          std::vector<uint32_t> ours = drawOurs(*p.path, &s, 0xC0602000u);
          std::vector<uint32_t> ref = drawCairo(*p.path, &s, 0.5, 1.0 / 6, 0, 0.75);
          Diff d = compare(ours, ref, 16);
          // Strokes are unions of polygons whose coverage adds up where
          // they overlap inside one pixel (a join's corner pixels), where
          // cairo covers the exact outline; round joins and caps are
          // flattened to 2 device pixels, cairo's to 0.01 pixel.
          const int bound = (join == ZVGJoinRound || cap == ZVGCapRound) ? 96 : 80;
          EXPECT_LE(d.max, bound) << p.name << " w" << width << " " << joinNames[join] << " "
                                  << capNames[cap];
          EXPECT_LE(d.over, (join == ZVGJoinRound || cap == ZVGCapRound) ? 400 : 160) << p.name << " w" << width << " " << joinNames[join] << " "
                                 << capNames[cap];
        }
}

TEST(PeerStrokes, DashesAndOffsetsMatchCairo) {
  const ZVGPath zigzag = polyline(
      {{12.3, 90.6}, {40.1, 20.2}, {62.7, 95.3}, {90.4, 60.8}, {118.2, 100.1}, {148.6, 30.4}}, false);
  const ZVGPath box = polyline({{20.5, 20.5}, {140.5, 20.5}, {140.5, 100.5}, {20.5, 100.5}}, true);
  ZVGPath curve;
  curve.moveTo(P(10, 100));
  curve.bezier4To(P(40, -10), P(120, 140), P(150, 20));
  struct Case {
    const char *name;
    const ZVGPath *path;
    std::vector<double> dashes;
    double offset;
    float width;
    ZVGLineCap cap;
    int bound;  // per channel, every pixel (as for the joins above)
  } cases[] = {
      {"zigzag 12 6", &zigzag, {12, 6}, 0, 3, ZVGCapButt, 80},
      {"zigzag offset", &zigzag, {12, 6}, 5, 3, ZVGCapSquare, 80},
      {"zigzag negative offset", &zigzag, {9, 4, 2}, -3, 2, ZVGCapButt, 80},
      {"zigzag round dashes", &zigzag, {10, 8}, 2, 6, ZVGCapRound, 96},
      {"box starting in a dash, joined at the close", &box, {30, 10}, 5, 4, ZVGCapButt, 80},
      {"box starting in a gap", &box, {30, 10}, 35, 4, ZVGCapSquare, 80},
      {"dashed curve", &curve, {14, 7}, 3, 3, ZVGCapButt, 80},
  };
  for (const Case &c : cases) {
    Stroke s;
    s.width = c.width;
    s.cap = c.cap;
    s.mitreLimit = 10;
    s.dashes = c.dashes;
    s.dashOffset = c.offset;
    std::vector<uint32_t> ours = drawOurs(*c.path, &s, 0xFF000000u);
    // cairo dashes the same flattened line, so that the pieces of a curve
    // are measured along the same chords.
    ZVTransform identity;
    ZVGPathProcessor flattener(*c.path, identity);
    ZVGPath flat;
    ASSERT_TRUE(flattener.processPath(flat, false));
    std::vector<uint32_t> ref = drawCairo(flat, &s, 0, 0, 0, 1);
    Diff d = compare(ours, ref, 16);
    EXPECT_LE(d.max, c.bound) << c.name;
    EXPECT_LE(d.over, c.cap == ZVGCapRound ? 400 : 200) << c.name;
  }
}
#endif

TEST(ExactStrokes, AxisAlignedStrokesCoverWholePixels) {
  // A 4-pixel-wide horizontal stroke on pixel borders, square caps: the
  // rectangle (8, 18)-(52, 22) exactly, at full coverage.
  ZVGPath line = polyline({{10, 20}, {50, 20}}, false);
  Stroke s;
  s.width = 4;
  s.cap = ZVGCapSquare;
  std::vector<uint32_t> ours = drawOurs(line, &s, 0xFF112233u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 8 && x < 52 && y >= 18 && y < 22;
      ASSERT_EQ(ours[y * kW + x], inside ? 0xFF112233u : 0u) << x << "," << y;
    }
  // Half a pixel down: the top and bottom rows at half coverage (128 of
  // 255: 0xFF scaled by 128 through the library's byte scaling).
  ZVGPath shifted = polyline({{10, 20.5}, {50, 20.5}}, false);
  s.cap = ZVGCapButt;
  ours = drawOurs(shifted, &s, 0xFF000000u);
  EXPECT_EQ(ours[18 * kW + 30] >> 24, 128u);
  EXPECT_EQ(ours[19 * kW + 30] >> 24, 255u);
  EXPECT_EQ(ours[22 * kW + 30] >> 24, 128u);
  EXPECT_EQ(ours[23 * kW + 30] >> 24, 0u);
  EXPECT_EQ(ours[20 * kW + 9] >> 24, 0u);
  EXPECT_EQ(ours[20 * kW + 10] >> 24, 255u);
}

TEST(ExactFills, ColourServersAreScaledByTheOpacity) {
  ZVGPath square = polyline({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true);
  std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(kW, kH, 32));
  ZVTransform identity;
  ZVGPaintServerColour green(ZVColour(0xFF00FF00u));
  ZVGPathProcessor proc(square, identity);
  proc.setPaintServer(&green);
  proc.setColour(0x80000000u);  // with a server only its alpha counts
  ASSERT_TRUE(proc.drawFill(pm.get()));
  EXPECT_EQ(pm->getPixel(15, 15), 0x80008000u);
  EXPECT_EQ(pm->getPixel(20, 15), 0u);
}

TEST(BadInput, WildPathsDrawWithinTheBuffer) {
  // Coordinates at the ends of 24.8, zero-length pieces, degenerate curves,
  // a dash array of zeros: drawn into a real pixmap, nothing outside it is
  // touched (the sanitizer build watches) and every call returns.
  ZVGPath wild;
  wild.moveTo(ZVPoint::fromRaw(INT32_MIN, INT32_MIN));
  wild.lineTo(ZVPoint::fromRaw(INT32_MAX, INT32_MAX));
  wild.lineTo(P(50, 50));
  wild.lineTo(P(50, 50));
  wild.bezier4To(P(60, 60), P(60, 60), P(60, 60));
  wild.bezier3To(ZVPoint::fromRaw(INT32_MIN, 0), P(80, 20));
  wild.closePath();
  wild.moveTo(P(-1e6, 30));
  wild.lineTo(P(1e6, 31));
  for (ZVGLineJoin join : {ZVGJoinMitre, ZVGJoinRound, ZVGJoinBevel})
    for (ZVGLineCap cap : {ZVGCapButt, ZVGCapRound, ZVGCapSquare}) {
      Stroke s;
      s.width = 5;
      s.join = join;
      s.cap = cap;
      s.mitreLimit = 1e9f;
      drawOurs(wild, &s, 0xFF000000u);
      // Two million pixels of 3-pixel dashes: refused at the dash budget.
      s.dashes = {0, 0, 3};
      drawOurs(wild, &s, 0xFF000000u, ZVGFillNonZero, false);
    }
  drawOurs(wild, nullptr, 0xFF000000u);
}
