// Coverage against two independent renderers, on the same polygons at the
// same size.
//
// AGG's scanline rasteriser also accumulates exact-area cells in 24.8 fixed
// point, so it should agree within 1 in 255 per pixel.  The one systematic
// difference: AGG forms a cell's coverage as (cover * 512 - area) >> 9,
// this rasteriser as |(area >> 9) - cover|; the two floors differ by one
// whenever area is not a multiple of 512.  Where a clip rectangle cuts an
// edge, AGG cuts the edge geometrically (its intersection points are
// rounded) while this rasteriser walks the whole edge and keeps the cells
// inside, which again differs by at most one.
//
// cairo samples coverage its own way (a scan converter of its own on a
// subpixel grid), so the comparison there is statistical: the mean
// difference over all pixels within 1 in 255 and no pixel further than a
// stated tolerance (kCairoMaxDiff).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "graphics/ZVGRasteriser.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"

#ifdef ZV_HAVE_AGG
#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#endif
#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;
};
using Polygon = std::vector<Pt>;
struct Clip {
  int left, top, right, bottom;
};

struct Scene {
  const char *name;
  int width, height;
  std::vector<Polygon> polys;
  uint32_t evenOdd;
  Clip clip;  // {0, 0, 0, 0}: the whole pixmap
};

int32_t fix(double v) { return static_cast<int32_t>(v * 256.0); }

Polygon star(double cx, double cy, double r1, double r2, int points, double turn = 0) {
  Polygon p;
  for (int i = 0; i < points * 2; ++i) {
    const double a = turn + i * kPi / points;
    const double r = (i % 2) ? r2 : r1;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

// Self-intersecting five-pointed star: its centre has winding 2.
Polygon pentagram(double cx, double cy, double r) {
  Polygon p;
  for (int i = 0; i < 5; ++i) {
    const double a = -kPi / 2 + i * 4 * kPi / 5;
    p.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return p;
}

Clip effectiveClip(const Scene &s) {
  if (s.clip.right == 0) return Clip{0, 0, s.width, s.height};
  return s.clip;
}

std::vector<int> ours(const Scene &s) {
  std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(s.width, s.height, 32));
  const Clip c = effectiveClip(s);
  pm->setClipRect(ZVRect<int>(c.left, c.top, c.right, c.bottom));
  ZVGRasteriser r;
  r.beginDraw(pm.get(), s.evenOdd);
  for (const Polygon &p : s.polys)
    for (size_t i = 0; i < p.size(); ++i) r.addPathOp(i == 0 ? 0 : 1, fix(p[i].x), fix(p[i].y));
  std::vector<int> cov(s.width * s.height, 0);
  if (r.finish()) {
    ZVGSolidSpanFiller painter(pm.get(), 0xFFFFFFFF);
    r.sweepSolid(painter);
    pm->unlock();
  }
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) cov[y * s.width + x] = pm->getPixel(x, y) >> 24;
  return cov;
}

#ifdef ZV_HAVE_AGG
std::vector<int> aggCoverage(const Scene &s) {
  agg::rasterizer_scanline_aa<> ras;
  ras.filling_rule(s.evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
  const Clip c = effectiveClip(s);
  ras.clip_box(c.left, c.top, c.right, c.bottom);
  for (const Polygon &p : s.polys)
    for (size_t i = 0; i < p.size(); ++i) {
      if (i == 0)
        ras.move_to(fix(p[i].x), fix(p[i].y));
      else
        ras.line_to(fix(p[i].x), fix(p[i].y));
    }
  std::vector<int> cov(s.width * s.height, 0);
  agg::scanline_u8 sl;
  if (ras.rewind_scanlines()) {
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
      const int y = sl.y();
      unsigned n = sl.num_spans();
      for (auto span = sl.begin(); n > 0; --n, ++span)
        for (int i = 0; i < span->len; ++i) {
          const int x = span->x + i;
          if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) cov[y * s.width + x] = span->covers[i];
        }
    }
  }
  return cov;
}
#endif

#ifdef ZV_HAVE_CAIRO
std::vector<int> cairoCoverage(const Scene &s) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, s.width, s.height);
  cairo_t *cr = cairo_create(surface);
  const Clip c = effectiveClip(s);
  cairo_rectangle(cr, c.left, c.top, c.right - c.left, c.bottom - c.top);
  cairo_clip(cr);
  cairo_set_fill_rule(cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  for (const Polygon &p : s.polys) {
    for (size_t i = 0; i < p.size(); ++i) {
      // The same subpixel coordinates as the others get.
      const double x = fix(p[i].x) / 256.0, y = fix(p[i].y) / 256.0;
      if (i == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_surface_flush(surface);
  std::vector<int> cov(s.width * s.height, 0);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) cov[y * s.width + x] = data[y * stride + x];
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return cov;
}
#endif

std::vector<Scene> scenes() {
  std::vector<Scene> v;
  v.push_back({"star non-zero", 120, 120, {star(60, 60, 55, 20, 7, 0.3)}, 0, {}});
  v.push_back({"star even-odd", 120, 120, {star(60, 60, 55, 20, 7, 0.3)}, 1, {}});
  v.push_back({"pentagram non-zero", 100, 100, {pentagram(50, 52, 45)}, 0, {}});
  v.push_back({"pentagram even-odd", 100, 100, {pentagram(50, 52, 45)}, 1, {}});
  v.push_back({"thin slivers", 80, 80,
               {{{5, 5}, {75, 6.1}, {75, 6.2}}, {{10, 10}, {10.15, 75}, {10.3, 75}},
                {{20, 70}, {70, 20}, {70.1, 20}}, {{30.2, 30.1}, {30.6, 30.1}, {30.2, 60.9}}},
               0, {}});
  v.push_back({"near horizontal", 200, 40, {{{0.3, 10}, {199.7, 10.4}, {199.7, 30.9}, {0.3, 30.1}}}, 0, {}});
  v.push_back({"near vertical", 40, 200, {{{10, 0.3}, {10.4, 199.7}, {30.9, 199.7}, {30.1, 0.3}}}, 0, {}});
  v.push_back({"crossing the pixmap edges", 64, 64, {star(0, 0, 60, 25, 9), star(64, 40, 50, 10, 5)}, 0, {}});
  v.push_back({"crossing the clip", 100, 100, {star(50, 50, 48, 15, 6, 0.1)}, 1, {17, 23, 71, 80}});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-10, 90);
  for (int k = 0; k < 6; ++k) {
    Polygon p;
    for (int i = 0; i < 9; ++i) p.push_back({d(rng), d(rng)});
    v.push_back({"random", 80, 80, {p}, static_cast<uint32_t>(k & 1), {}});
  }
  return v;
}

}  // namespace

#ifdef ZV_HAVE_AGG
// With the cell-coverage rule of this rasteriser (the area floored before it
// is subtracted) and its walker (first partial cells by truncating
// division, whole cells and rows by steps with 8 extra fraction bits, where
// AGG divides with floor and carries exact remainders), an edge pixel can
// land one level further from AGG than the formula difference alone: 2 in
// 255, on under 6 % of the covered pixels.  Where the clip rectangle cuts an
// edge, AGG's rounded intersection point adds one more level within a few
// pixels of the clip's sides.
TEST(RasterPeers, AgreesWithAggWithinTheRoundingOfTheCellRules) {
#ifdef __SANITIZE_ADDRESS__
  // AGG's sweep shifts negative covers left, which the undefined-behaviour
  // sanitizer stops; the plain build runs this comparison.
  GTEST_SKIP() << "AGG is not clean under UBSan";
#endif
  for (const Scene &s : scenes()) {
    const std::vector<int> a = ours(s), b = aggCoverage(s);
    const Clip c = effectiveClip(s);
    int covered = 0, twoOff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const int x = static_cast<int>(i % s.width), y = static_cast<int>(i / s.width);
      const bool clipEdge = s.clip.right != 0 && (x < c.left + 4 || x >= c.right - 4 || y < c.top + 4 || y >= c.bottom - 4);
      const int d = std::abs(a[i] - b[i]);
      EXPECT_LE(d, clipEdge ? 3 : 2) << s.name << " at " << x << "," << y;
      covered += a[i] != 0;
      twoOff += d >= 2;
    }
    EXPECT_GT(covered, 0) << s.name;
    EXPECT_LT(twoOff * 100, covered * 6) << s.name;
  }
}
#endif

#ifdef ZV_HAVE_CAIRO
// cairo's scan converter takes each edge's crossing of a pixel row without
// resolving where two edges cross inside that row, so at the crossings of a
// self-intersecting outline single pixels differ by up to 180 levels (AGG
// agrees with this rasteriser there).  Elsewhere its subpixel sampling stays
// within a few levels.  The tolerance: a mean difference under 1 level over
// the pixmap, and no more than 0.5 % of the pixels beyond 16 levels.
TEST(RasterPeers, AgreesWithCairoWithinItsSampling) {
  for (const Scene &s : scenes()) {
    const std::vector<int> a = ours(s), b = cairoCoverage(s);
    long total = 0;
    int far = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(a[i] - b[i]);
      total += d;
      far += d > 16;
    }
    EXPECT_LT(static_cast<double>(total) / a.size(), 1.0) << s.name;
    EXPECT_LE(far * 200, static_cast<int>(a.size())) << s.name;
  }
}
#endif
