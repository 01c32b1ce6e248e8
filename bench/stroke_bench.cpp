// Strokes side by side: this library's path processor and stroker, cairo
// and AGG drawing the same stroked and dashed paths into a 512 x 512
// premultiplied ARGB buffer, one scene per benchmark.  Names end in _zv,
// _cairo or _agg; after the runs a table gives this library's time over
// each peer's (below 1 is faster).
//
// Scenes (seeded, so every renderer draws the same geometry):
//   thin_polyline   400 points, 1.5 px, mitre joins, butt caps
//   wide_round      100 points, 16 px, round joins and caps
//   dashed_curves   12 cubics, 3 px, dashes 12 / 6
//   dashed_polyline 400 points, 2 px, dashes 5 / 3, square caps
#include "bench/RatioReporter.h"
#include "core/ZVTransform.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVPixMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif
#ifdef ZV_HAVE_AGG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#pragma GCC diagnostic pop
#endif

using namespace zorva;

namespace {

constexpr int kSize = 512;

struct Segment {
  int op;  // 0 move, 1 line, 3 cubic
  double p[6];
};

struct Scene {
  std::vector<Segment> segments;
  double width;
  ZVGLineJoin join;
  ZVGLineCap cap;
  std::vector<double> dashes;
};

Scene polylineScene(int points, double width, ZVGLineJoin join, ZVGLineCap cap,
                    std::vector<double> dashes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(20, kSize - 20);
  Scene s{{}, width, join, cap, dashes};
  for (int i = 0; i < points; ++i)
    s.segments.push_back({i == 0 ? 0 : 1, {coord(rng), coord(rng)}});
  return s;
}

Scene curveScene() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(20, kSize - 20);
  Scene s{{}, 3, ZVGJoinMitre, ZVGCapButt, {12, 6}};
  s.segments.push_back({0, {coord(rng), coord(rng)}});
  for (int i = 0; i < 12; ++i) {
    Segment c{3, {}};
    for (double &v : c.p)
      v = coord(rng);
    s.segments.push_back(c);
  }
  return s;
}

const Scene &scene(int which) {
  static const Scene scenes[] = {
      polylineScene(400, 1.5, ZVGJoinMitre, ZVGCapButt, {}, 1),
      polylineScene(100, 16, ZVGJoinRound, ZVGCapRound, {}, 2),
      curveScene(),
      polylineScene(400, 2, ZVGJoinMitre, ZVGCapSquare, {5, 3}, 3),
  };
  return scenes[which];
}

ZVPoint fixedPoint(double x, double y) {
  return ZVPoint::fromRaw(int32_t(x * 256), int32_t(y * 256));
}

void drawZv(benchmark::State &state, int which) {
  const Scene &s = scene(which);
  ZVGPath path;
  for (const Segment &g : s.segments) {
    if (g.op == 0)
      path.moveTo(fixedPoint(g.p[0], g.p[1]));
    else if (g.op == 1)
      path.lineTo(fixedPoint(g.p[0], g.p[1]));
    else
      path.bezier4To(fixedPoint(g.p[0], g.p[1]), fixedPoint(g.p[2], g.p[3]),
                     fixedPoint(g.p[4], g.p[5]));
  }
  ZVArray<ZVUnit32<8>, 1> dashes;
  for (double d : s.dashes)
    dashes.append(ZVUnit32<8>(int32_t(d * 256)));
  std::unique_ptr<ZVHostPixMap> target(ZVHostPixMap::create(kSize, kSize));
  ZVTransform identity;
  ZVGPathProcessor proc(path, identity, float(s.width), 4.0f, s.join, s.cap);
  proc.setColour(0xC0602000u);
  if (!s.dashes.empty())
    proc.setDash(dashes, ZVUnit32<8>(0));
  for (auto _ : state) {
    proc.drawStroke(target.get());
    benchmark::DoNotOptimize(target->words());
  }
}

#ifdef ZV_HAVE_CAIRO
void drawCairo(benchmark::State &state, int which) {
  const Scene &s = scene(which);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0.5, 1.0 / 6, 0, 0.75);
  cairo_set_line_width(cr, s.width);
  cairo_set_miter_limit(cr, 4);
  static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                            CAIRO_LINE_JOIN_BEVEL};
  static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                          CAIRO_LINE_CAP_SQUARE};
  cairo_set_line_join(cr, joins[s.join]);
  cairo_set_line_cap(cr, caps[s.cap]);
  if (!s.dashes.empty())
    cairo_set_dash(cr, s.dashes.data(), int(s.dashes.size()), 0);
  for (auto _ : state) {
    for (const Segment &g : s.segments) {
      if (g.op == 0)
        cairo_move_to(cr, g.p[0], g.p[1]);
      else if (g.op == 1)
        cairo_line_to(cr, g.p[0], g.p[1]);
      else
        cairo_curve_to(cr, g.p[0], g.p[1], g.p[2], g.p[3], g.p[4], g.p[5]);
    }
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
#endif

#ifdef ZV_HAVE_AGG
void drawAgg(benchmark::State &state, int which) {
  const Scene &s = scene(which);
  std::vector<uint32_t> pixels(size_t(kSize) * kSize);
  agg::rendering_buffer rbuf(reinterpret_cast<agg::int8u *>(pixels.data()), kSize, kSize,
                             kSize * 4);
  agg::pixfmt_bgra32_pre pixf(rbuf);
  agg::renderer_base<agg::pixfmt_bgra32_pre> rb(pixf);
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_u8 sl;
  agg::path_storage path;
  for (const Segment &g : s.segments) {
    if (g.op == 0)
      path.move_to(g.p[0], g.p[1]);
    else if (g.op == 1)
      path.line_to(g.p[0], g.p[1]);
    else
      path.curve4(g.p[0], g.p[1], g.p[2], g.p[3], g.p[4], g.p[5]);
  }
  static const agg::line_join_e joins[] = {agg::miter_join, agg::round_join, agg::bevel_join};
  static const agg::line_cap_e caps[] = {agg::butt_cap, agg::round_cap, agg::square_cap};
  agg::conv_curve<agg::path_storage> curves(path);
  agg::conv_stroke<agg::conv_curve<agg::path_storage>> solid(curves);
  agg::conv_dash<agg::conv_curve<agg::path_storage>> dashed(curves);
  agg::conv_stroke<agg::conv_dash<agg::conv_curve<agg::path_storage>>> dashedStroke(dashed);
  for (size_t i = 0; i + 1 < s.dashes.size(); i += 2)
    dashed.add_dash(s.dashes[i], s.dashes[i + 1]);
  solid.width(s.width);
  solid.line_join(joins[s.join]);
  solid.line_cap(caps[s.cap]);
  solid.miter_limit(4);
  dashedStroke.width(s.width);
  dashedStroke.line_join(joins[s.join]);
  dashedStroke.line_cap(caps[s.cap]);
  dashedStroke.miter_limit(4);
  const agg::rgba8 colour(0x80, 0x20, 0x00, 0xC0);
  for (auto _ : state) {
    ras.reset();
    if (s.dashes.empty())
      ras.add_path(solid);
    else
      ras.add_path(dashedStroke);
    agg::render_scanlines_aa_solid(ras, sl, rb, colour);
    benchmark::DoNotOptimize(pixels.data());
  }
}
#endif

#define SCENE(name, index)                                                     \
  void BM_##name##_zv(benchmark::State &s) { drawZv(s, index); }             \
  BENCHMARK(BM_##name##_zv);                                                  \
  PEERS(name, index)

#if defined(ZV_HAVE_CAIRO) && defined(ZV_HAVE_AGG)
#define PEERS(name, index)                                                     \
  void BM_##name##_cairo(benchmark::State &s) { drawCairo(s, index); }       \
  BENCHMARK(BM_##name##_cairo);                                               \
  void BM_##name##_agg(benchmark::State &s) { drawAgg(s, index); }           \
  BENCHMARK(BM_##name##_agg);
#elif defined(ZV_HAVE_CAIRO)
#define PEERS(name, index)                                                     \
  void BM_##name##_cairo(benchmark::State &s) { drawCairo(s, index); }       \
  BENCHMARK(BM_##name##_cairo);
#else
#define PEERS(name, index)
#endif

SCENE(thin_polyline, 0)
SCENE(wide_round, 1)
SCENE(dashed_curves, 2)
SCENE(dashed_polyline, 3)

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "stroke"); }
