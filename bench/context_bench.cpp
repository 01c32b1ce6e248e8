// The drawing context's scenes beside cairo: a filled star, a dashed
// stroke, a rectangle with a blurred shadow, a rectangle composited with
// xor inside a clip, and a clipped fill.  Each pair draws the same geometry
// into a 256 x 256 premultiplied ARGB surface; after the runs a table gives
// the ratio of this library's time to cairo's (below 1 is faster).  cairo
// has no blur: its shadow run fills the shadow rectangle sharp, so that
// ratio shows the price of the blur.
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <cmath>

#include "core/ZVMemory.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGPathF.h"

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const int kSize = 256;

ZVHeadlessPlatform &platform() { return sharedHeadlessPlatform(); }

void starPoints(double *x, double *y) {
  for (int i = 0; i < 5; ++i) {
    const double a = -M_PI / 2 + i * 4 * M_PI / 5;
    x[i] = 128 + 120 * std::cos(a);
    y[i] = 128 + 120 * std::sin(a);
  }
}

ZVGPathF star() {
  double x[5], y[5];
  starPoints(x, y);
  ZVGPathF p;
  for (int i = 0; i < 5; ++i) {
    const ZVPointF q(static_cast<float>(x[i]), static_cast<float>(y[i]));
    if (i == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  p.closePath();
  return p;
}

enum Scene { Star, Dash, Shadow, Xor, Clip };

void drawZv(ZVGContext &c, Scene scene, const ZVGPathF &path) {
  switch (scene) {
  case Star:
    c.setFillColour(0xFF2E6FB8);
    c.fillPath(path, ZVGFillNonZero);
    break;
  case Dash: {
    const float dash[2] = {12, 6};
    c.setLineDash(dash, 2, 0);
    c.setStrokeThickness(4);
    c.setStrokeColour(0xFFB83A2E);
    c.strokePath(path);
    break;
  }
  case Shadow:
    c.setShadow(ZVPointF(8, 8), 10, 0xA0000000);
    c.setFillColour(0xFF3FA34D);
    c.fillRect(ZVRect<int>(40, 40, 200, 200), false);
    break;
  case Xor:
    c.setClip(ZVRect<int>(16, 16, 240, 240));
    c.setBlendMode(ZVG_COMP_XOR);
    c.setFillColour(0xB0FF2000);
    c.fillRect(ZVRect<int>(40, 40, 200, 200), false);
    break;
  case Clip:
    c.setClipPath(path, ZVGFillNonZero);
    c.setFillColour(0xFF7A3FA0);
    c.fillRect(ZVRect<int>(0, 0, kSize, kSize), false);
    break;
  }
}

void runZv(benchmark::State &state, Scene scene) {
  platform();
  ZVHostPixMap *target = ZVHostPixMap::create(kSize, kSize);
  const ZVGPathF path = star();
  for (auto _ : state) {
    ZVGContext c(target);
    drawZv(c, scene, path);
    benchmark::ClobberMemory();
  }
  delete target;
}

#ifdef ZV_HAVE_CAIRO
void runCairo(benchmark::State &state, Scene scene) {
  cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  double x[5], y[5];
  starPoints(x, y);
  for (auto _ : state) {
    cairo_t *cr = cairo_create(s);
    auto starPath = [&] {
      for (int i = 0; i < 5; ++i) i == 0 ? cairo_move_to(cr, x[i], y[i]) : cairo_line_to(cr, x[i], y[i]);
      cairo_close_path(cr);
    };
    switch (scene) {
    case Star:
      cairo_set_source_rgba(cr, 0.18, 0.43, 0.72, 1);
      starPath();
      cairo_fill(cr);
      break;
    case Dash: {
      const double dash[2] = {12, 6};
      cairo_set_dash(cr, dash, 2, 0);
      cairo_set_line_width(cr, 4);
      cairo_set_source_rgba(cr, 0.72, 0.23, 0.18, 1);
      starPath();
      cairo_stroke(cr);
      break;
    }
    case Shadow:
      cairo_set_source_rgba(cr, 0, 0, 0, 0.63);
      cairo_rectangle(cr, 48, 48, 160, 160);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, 0.25, 0.64, 0.3, 1);
      cairo_rectangle(cr, 40, 40, 160, 160);
      cairo_fill(cr);
      break;
    case Xor:
      cairo_rectangle(cr, 16, 16, 224, 224);
      cairo_clip(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_XOR);
      cairo_set_source_rgba(cr, 1, 0.125, 0, 0.69);
      cairo_rectangle(cr, 40, 40, 160, 160);
      cairo_fill(cr);
      break;
    case Clip:
      starPath();
      cairo_clip(cr);
      cairo_set_source_rgba(cr, 0.48, 0.25, 0.63, 1);
      cairo_paint(cr);
      break;
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    benchmark::ClobberMemory();
  }
  cairo_surface_destroy(s);
}
#endif

#define SCENE(name)                                                                  \
  void BM_##name##_zv(benchmark::State &s) { runZv(s, name); }                       \
  BENCHMARK(BM_##name##_zv);
SCENE(Star)
SCENE(Dash)
SCENE(Shadow)
SCENE(Xor)
SCENE(Clip)
#ifdef ZV_HAVE_CAIRO
#define PEER(name)                                                                   \
  void BM_##name##_cairo(benchmark::State &s) { runCairo(s, name); }                 \
  BENCHMARK(BM_##name##_cairo);
PEER(Star)
PEER(Dash)
PEER(Shadow)
PEER(Xor)
PEER(Clip)
#endif

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "scene"); }
