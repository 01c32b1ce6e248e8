// Polygon fills: this library's rasteriser and solid painter beside AGG's
// scanline rasteriser and cairo's image backend, on the same seeded scenes
// drawn into the same 800 x 600 premultiplied 32-bit buffer.
//
// Scenes: few large (12 stars across the canvas), many small (3000 little
// triangles), many edges (one jagged 4000-vertex polygon, even-odd, about
// 150,000 cells: the rasteriser's budget is 262,144 cells per drawing, and a
// path beyond it is not drawn at all).  Each run reports the pixels it
// painted, so the three can be seen doing the same work.  Runs are named
// <scene>_<peer>; after them the ratio of this library's time to each
// peer's is printed (below 1 means faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioReporter.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/ZVPixMap.h"

#ifdef ZV_HAVE_AGG
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#endif
#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const int kWidth = 800, kHeight = 600;
const uint32_t kColour = 0xC0602010;  // premultiplied, translucent

struct Pt {
  double x, y;
};
using Polygon = std::vector<Pt>;
struct Scene {
  std::vector<Polygon> polys;
  bool evenOdd;
};

Scene makeScene(int kind) {
  std::mt19937 rng(2024 + kind);
  std::uniform_real_distribution<double> u(0, 1);
  Scene s{{}, false};
  if (kind == 0) {  // few large
    for (int k = 0; k < 12; ++k) {
      const double cx = u(rng) * kWidth, cy = u(rng) * kHeight, r = 150 + u(rng) * 150;
      Polygon p;
      for (int i = 0; i < 14; ++i) {
        const double a = i * 3.14159265358979 / 7, rr = (i & 1) ? r * 0.4 : r;
        p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
      }
      s.polys.push_back(p);
    }
  } else if (kind == 1) {  // many small
    for (int k = 0; k < 3000; ++k) {
      const double x = u(rng) * kWidth, y = u(rng) * kHeight;
      s.polys.push_back({{x, y}, {x + 4 + u(rng) * 10, y + u(rng) * 6}, {x + u(rng) * 6, y + 4 + u(rng) * 10}});
    }
  } else {  // many edges
    Polygon p;
    for (int i = 0; i < 4000; ++i) {
      const double a = i * 2 * 3.14159265358979 / 4000;
      const double r = 170 + 60 * u(rng);
      p.push_back({400 + r * std::cos(a), 300 + r * std::sin(a)});
    }
    s.polys.push_back(p);
    s.evenOdd = true;
  }
  return s;
}

const Scene &scene(int kind) {
  static const Scene scenes[3] = {makeScene(0), makeScene(1), makeScene(2)};
  return scenes[kind];
}

int32_t fix(double v) { return static_cast<int32_t>(v * 256.0); }

// Pixels left non-transparent: the three renderers must do the same work.
double paintedPixels(const uint32_t *pixels, int stride) {
  long n = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) n += pixels[y * (stride / 4) + x] != 0;
  return static_cast<double>(n);
}

void fill_zv(benchmark::State &state, int kind) {
  const Scene &s = scene(kind);
  std::unique_ptr<ZVHostPixMap> pm(ZVHostPixMap::create(kWidth, kHeight));
  ZVGRasteriser r;
  for (auto _ : state) {
    memset(pm->words(), 0, kWidth * kHeight * 4);
    for (const Polygon &p : s.polys) {
      r.beginDraw(pm.get(), s.evenOdd ? 1 : 0);
      for (size_t i = 0; i < p.size(); ++i) r.addPathOp(i == 0 ? ZVGPath::OpMove : ZVGPath::OpLine, fix(p[i].x), fix(p[i].y));
      if (!r.finish()) continue;
      ZVGSolidSpanFiller painter(pm.get(), kColour);
      r.sweepSolid(painter);
      pm->unlock();
    }
    benchmark::DoNotOptimize(pm->words()[kWidth * kHeight / 2]);
  }
  state.counters["painted"] = paintedPixels(pm->words(), kWidth * 4);
}

#ifdef ZV_HAVE_AGG
void fill_agg(benchmark::State &state, int kind) {
  const Scene &s = scene(kind);
  std::vector<uint32_t> pixels(kWidth * kHeight);
  agg::rendering_buffer buf(reinterpret_cast<agg::int8u *>(pixels.data()), kWidth, kHeight, kWidth * 4);
  agg::pixfmt_bgra32_pre pf(buf);
  agg::renderer_base<agg::pixfmt_bgra32_pre> base(pf);
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgra32_pre>> ren(base);
  ren.color(agg::rgba8((kColour >> 16) & 255, (kColour >> 8) & 255, kColour & 255, kColour >> 24));
  agg::rasterizer_scanline_aa<> ras;
  agg::scanline_p8 sl;
  ras.clip_box(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    memset(pixels.data(), 0, kWidth * kHeight * 4);
    ras.filling_rule(s.evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    for (const Polygon &p : s.polys) {
      ras.reset();
      for (size_t i = 0; i < p.size(); ++i) {
        if (i == 0)
          ras.move_to(fix(p[i].x), fix(p[i].y));
        else
          ras.line_to(fix(p[i].x), fix(p[i].y));
      }
      agg::render_scanlines(ras, sl, ren);
    }
    benchmark::DoNotOptimize(pixels[kWidth * kHeight / 2]);
  }
  state.counters["painted"] = paintedPixels(pixels.data(), kWidth * 4);
}
#endif

#ifdef ZV_HAVE_CAIRO
void fill_cairo(benchmark::State &state, int kind) {
  const Scene &s = scene(kind);
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t *cr = cairo_create(surface);
  const double a = (kColour >> 24) / 255.0;
  // cairo takes straight colour and premultiplies it.
  cairo_set_source_rgba(cr, ((kColour >> 16) & 255) / 255.0 / a, ((kColour >> 8) & 255) / 255.0 / a,
                        (kColour & 255) / 255.0 / a, a);
  cairo_set_fill_rule(cr, s.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  for (auto _ : state) {
    cairo_surface_flush(surface);
    memset(cairo_image_surface_get_data(surface), 0, cairo_image_surface_get_stride(surface) * kHeight);
    cairo_surface_mark_dirty(surface);
    for (const Polygon &p : s.polys) {
      for (size_t i = 0; i < p.size(); ++i) {
        const double x = fix(p[i].x) / 256.0, y = fix(p[i].y) / 256.0;
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[kWidth * kHeight * 2]);
  }
  state.counters["painted"] = paintedPixels(reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(surface)),
                                            cairo_image_surface_get_stride(surface));
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
#endif

const char *const kSceneNames[3] = {"FewLarge", "ManySmall", "ManyEdges"};

void registerAll() {
  for (int k = 0; k < 3; ++k) {
    const std::string stem = kSceneNames[k];
    benchmark::RegisterBenchmark((stem + "_zv").c_str(), fill_zv, k);
#ifdef ZV_HAVE_AGG
    benchmark::RegisterBenchmark((stem + "_agg").c_str(), fill_agg, k);
#endif
#ifdef ZV_HAVE_CAIRO
    benchmark::RegisterBenchmark((stem + "_cairo").c_str(), fill_cairo, k);
#endif
  }
}

}  // namespace

int main(int argc, char **argv) {
  registerAll();
  return zv_bench::runWithRatios(argc, argv, "scene");
}
