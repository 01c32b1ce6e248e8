// Gradient fills beside cairo: the same shapes, gradients and pixmap size,
// this library's rasteriser and gradient painters against cairo's image
// backend (pixman).  Scenes: a whole 512 x 512 rectangle (every span fully
// covered: the direct-store path for opaque linear gradients) and a disc of
// radius 200 (anti-aliased edges, blended spans), each with a linear
// gradient of every spread, a translucent linear gradient and a radial one.
// After the runs a table gives the ratio of this library's time per fill to
// cairo's (below 1 means faster).
#include "graphics/internal/ZVGPaintSpanFiller.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVPixMap.h"

#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"
#include "examples/ZVHeadlessHost.h"

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace zorva;

namespace {

const int kSize = 512;
const double kPi = 3.14159265358979323846;

enum Shape { Rectangle, Disc };
enum Paint { LinearPad, LinearReflect, LinearRepeat, LinearTranslucent, Radial };

struct Stop {
  double offset;
  uint32_t colour;
};
const Stop kOpaque[] = {{0.0, 0xFFFF8000u}, {0.5, 0xFF2060C0u}, {1.0, 0xFF10A020u}};
const Stop kTranslucent[] = {{0.0, 0xC0FF8000u}, {1.0, 0x6010A020u}};

// The outline of a shape as polygon points (pixels).
std::vector<std::pair<double, double>> outline(Shape shape) {
  std::vector<std::pair<double, double>> pts;
  if (shape == Rectangle) {
    pts = {{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
  } else {
    for (int i = 0; i < 128; ++i)
      pts.push_back({256 + 200 * std::cos(2 * kPi * i / 128), 256 + 200 * std::sin(2 * kPi * i / 128)});
  }
  return pts;
}

// Axis from (96, 64) to (416, 448) for the linear paints; for the radial one
// a circle at the centre of radius 180.
const double kX0 = 96, kY0 = 64, kX1 = 416, kY1 = 448;
const double kCx = 256, kCy = 256, kR = 180;

ZVGPaintServerGradient *makeServer(Paint paint) {
  ZVGPaintServerGradient *s;
  if (paint == Radial) {
    auto *r = new ZVGPaintServerRadial();
    r->setRadius(ZVUnit32<8>(int32_t(kR * 256)));
    r->setP0(ZVPoint::fromRaw(int32_t(kCx * 256), int32_t(kCy * 256)));
    r->setP1(r->getP0());
    s = r;
  } else {
    s = new ZVGPaintServerLinear();
    s->setP0(ZVPoint::fromRaw(int32_t(kX0 * 256), int32_t(kY0 * 256)));
    s->setP1(ZVPoint::fromRaw(int32_t(kX1 * 256), int32_t(kY1 * 256)));
  }
  s->reset();
  if (paint == LinearTranslucent) {
    for (const Stop &stop : kTranslucent)
      s->addStop(ZVUnit32<16>(int32_t(stop.offset * 65536)), ZVColour(stop.colour));
  } else {
    for (const Stop &stop : kOpaque)
      s->addStop(ZVUnit32<16>(int32_t(stop.offset * 65536)), ZVColour(stop.colour));
  }
  s->setSpread(paint == LinearReflect ? ZVGGradientF::SpreadReflect
               : paint == LinearRepeat ? ZVGGradientF::SpreadRepeat
                                       : ZVGGradientF::SpreadPad);
  s->created();
  s->transform(ZVTransform());
  return s;
}

void fill_zv(benchmark::State &state, Shape shape, Paint paint) {
  std::unique_ptr<ZVHostPixMap> target(ZVHostPixMap::create(kSize, kSize));
  std::fill(target->words(), target->words() + size_t(kSize) * kSize, 0xFFFFFFFFu);
  ZVGPaintServerGradient *server = makeServer(paint);
  ZVGRasteriser rasteriser;
  std::vector<std::pair<double, double>> pts = outline(shape);
  for (auto _ : state) {
    rasteriser.beginDraw(target.get(), 0);
    for (size_t i = 0; i < pts.size(); ++i)
      rasteriser.addPathOp(i == 0 ? ZVGPath::OpMove : ZVGPath::OpLine, int32_t(pts[i].first * 256), int32_t(pts[i].second * 256));
    rasteriser.addPathOp(ZVGPath::OpClose, int32_t(pts[0].first * 256), int32_t(pts[0].second * 256));
    ZVGPaintSpanFiller::fill(rasteriser, server, 255);
    benchmark::ClobberMemory();
  }
  delete server;
  state.SetItemsProcessed(state.iterations());
}

#ifdef ZV_HAVE_CAIRO
void fill_cairo(benchmark::State &state, Shape shape, Paint paint) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t *cr = cairo_create(surface);
  cairo_pattern_t *pattern =
      paint == Radial ? cairo_pattern_create_radial(kCx, kCy, 0, kCx, kCy, kR)
                      : cairo_pattern_create_linear(kX0, kY0, kX1, kY1);
  auto add = [&](const Stop &stop) {
    uint32_t c = stop.colour;
    cairo_pattern_add_color_stop_rgba(pattern, stop.offset, ((c >> 16) & 255) / 255.0,
                                      ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                                      (c >> 24) / 255.0);
  };
  if (paint == LinearTranslucent)
    for (const Stop &stop : kTranslucent) add(stop);
  else
    for (const Stop &stop : kOpaque) add(stop);
  cairo_pattern_set_extend(pattern, paint == LinearReflect ? CAIRO_EXTEND_REFLECT
                                    : paint == LinearRepeat ? CAIRO_EXTEND_REPEAT
                                                            : CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  std::vector<std::pair<double, double>> pts = outline(shape);
  for (auto _ : state) {
    cairo_new_path(cr);
    for (size_t i = 0; i < pts.size(); ++i) {
      if (i == 0)
        cairo_move_to(cr, pts[i].first, pts[i].second);
      else
        cairo_line_to(cr, pts[i].first, pts[i].second);
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::ClobberMemory();
  }
  cairo_pattern_destroy(pattern);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations());
}
#endif

#ifdef ZV_HAVE_CAIRO
#define GRADIENT_BENCH(name, shape, paint)                                   \
  void BM_##name##_zv(benchmark::State &s) { fill_zv(s, shape, paint); }     \
  void BM_##name##_cairo(benchmark::State &s) { fill_cairo(s, shape, paint); } \
  BENCHMARK(BM_##name##_zv);                                                 \
  BENCHMARK(BM_##name##_cairo);
#else
#define GRADIENT_BENCH(name, shape, paint)                               \
  void BM_##name##_zv(benchmark::State &s) { fill_zv(s, shape, paint); } \
  BENCHMARK(BM_##name##_zv);
#endif

GRADIENT_BENCH(RectLinearPad, Rectangle, LinearPad)
GRADIENT_BENCH(RectLinearReflect, Rectangle, LinearReflect)
GRADIENT_BENCH(RectLinearRepeat, Rectangle, LinearRepeat)
GRADIENT_BENCH(RectLinearTranslucent, Rectangle, LinearTranslucent)
GRADIENT_BENCH(RectRadial, Rectangle, Radial)
GRADIENT_BENCH(DiscLinearPad, Disc, LinearPad)
GRADIENT_BENCH(DiscLinearTranslucent, Disc, LinearTranslucent)
GRADIENT_BENCH(DiscRadial, Disc, Radial)

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "fill"); }
