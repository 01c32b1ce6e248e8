// Compositing operators and pixmap plotting beside pixman and cairo on the
// same premultiplied a8r8g8b8 pixels: the composite filter's region loops
// against pixman_image_composite32 with the same operator, and scaled and
// rotated bilinear plots against pixman's bilinear transforms and cairo's
// bilinear image painting.  The table at the end gives this library's time
// over each peer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "RatioReporter.h"
#include "core/ZVMemory.h"
#include "core/ZVTransform.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/ZVPixMap.h"

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const int kSide = 512;

std::vector<uint32_t> premultipliedPixels(int n, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (uint32_t &p : v) {
    const uint32_t a = opaque ? 255 : rng() % 256;
    p = a << 24;
    for (int s = 0; s < 24; s += 8) p |= (rng() % (a + 1)) << s;
  }
  return v;
}

void compositeZv(benchmark::State &state, int op) {
  std::vector<uint32_t> src = premultipliedPixels(kSide * kSide, 1, false), dst = premultipliedPixels(kSide * kSide, 2, false);
  bool swap = false;
  ZVGFilterComposite::RowOperator row = ZVGFilterComposite::rowOperator(op, &swap);
  const ZVGFilterComposite::ArithmeticFactors none = {0, 0, 0, 0};
  for (auto _ : state) {
    for (int y = 0; y < kSide; ++y) {
      uint32_t *d = dst.data() + static_cast<size_t>(y) * kSide;
      row(src.data() + static_cast<size_t>(y) * kSide, d, d, kSide, none);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

#ifdef ZV_HAVE_PIXMAN
void compositePixman(benchmark::State &state, int op) {
  std::vector<uint32_t> src = premultipliedPixels(kSide * kSide, 1, false), dst = premultipliedPixels(kSide * kSide, 2, false);
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, src.data(), kSide * 4);
  pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSide, kSide, dst.data(), kSide * 4);
  for (auto _ : state) {
    pixman_image_composite32(static_cast<pixman_op_t>(op), s, nullptr, d, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
#endif

void BM_CompositeOver_zv(benchmark::State &s) { compositeZv(s, 3); }
void BM_CompositeIn_zv(benchmark::State &s) { compositeZv(s, 5); }
void BM_CompositeAtop_zv(benchmark::State &s) { compositeZv(s, 9); }
void BM_CompositeXor_zv(benchmark::State &s) { compositeZv(s, 11); }
BENCHMARK(BM_CompositeOver_zv);
BENCHMARK(BM_CompositeIn_zv);
BENCHMARK(BM_CompositeAtop_zv);
BENCHMARK(BM_CompositeXor_zv);
#ifdef ZV_HAVE_PIXMAN
void BM_CompositeOver_pixman(benchmark::State &s) { compositePixman(s, PIXMAN_OP_OVER); }
void BM_CompositeIn_pixman(benchmark::State &s) { compositePixman(s, PIXMAN_OP_IN); }
void BM_CompositeAtop_pixman(benchmark::State &s) { compositePixman(s, PIXMAN_OP_ATOP); }
void BM_CompositeXor_pixman(benchmark::State &s) { compositePixman(s, PIXMAN_OP_XOR); }
BENCHMARK(BM_CompositeOver_pixman);
BENCHMARK(BM_CompositeIn_pixman);
BENCHMARK(BM_CompositeAtop_pixman);
BENCHMARK(BM_CompositeXor_pixman);
#endif

// The plots: a 256 x 256 source, rotated by 30 degrees about the target's
// centre (or scaled to 400 x 400), into a 400 x 400 target.
const int kSource = 256, kTarget = 400;
const double kAngle = 30 * M_PI / 180;

// The opaque source of the plots, in a host pixmap.
ZVHostPixMap *sourcePixMap() {
  const std::vector<uint32_t> words = premultipliedPixels(kSource * kSource, 3, true);
  ZVHostPixMap *p = ZVHostPixMap::create(kSource, kSource);
  std::copy(words.begin(), words.end(), p->words());
  return p;
}

void BM_RotatedBilinear_zv(benchmark::State &state) {
  std::unique_ptr<ZVHostPixMap> s(sourcePixMap()), d(ZVHostPixMap::create(kTarget, kTarget));
  const double c = std::cos(kAngle), n = std::sin(kAngle);
  const double e = kTarget / 2.0 - (c * kSource / 2 - n * kSource / 2), f = kTarget / 2.0 - (n * kSource / 2 + c * kSource / 2);
  const ZVTransform t(ZVUnit32<16>::fromDouble(c), ZVUnit32<16>::fromDouble(n), ZVUnit32<16>::fromDouble(-n),
                      ZVUnit32<16>::fromDouble(c), ZVUnit32<8>::fromDouble(e), ZVUnit32<8>::fromDouble(f));
  const ZVRect<int> area(0, 0, kTarget, kTarget);
  for (auto _ : state) {
    d->plot(s.get(), area, t, ZVPixMap::QUALITY_BILINEAR, 255);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RotatedBilinear_zv);

void BM_ScaledBilinear_zv(benchmark::State &state) {
  std::unique_ptr<ZVHostPixMap> s(sourcePixMap()), d(ZVHostPixMap::create(kTarget, kTarget));
  for (auto _ : state) {
    d->plot(s.get(), 0, 0, kTarget, kTarget, ZVPixMap::QUALITY_BILINEAR, 255);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaledBilinear_zv);

#ifdef ZV_HAVE_PIXMAN
void pixmanPlot(benchmark::State &state, const pixman_f_transform_t &forward) {
  std::vector<uint32_t> src = premultipliedPixels(kSource * kSource, 3, true), dst(kTarget * kTarget);
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSource, kSource, src.data(), kSource * 4);
  pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kTarget, kTarget, dst.data(), kTarget * 4);
  pixman_f_transform_t inverse;
  pixman_f_transform_invert(&inverse, &forward);
  pixman_transform_t t;
  pixman_transform_from_pixman_f_transform(&t, &inverse);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kTarget, kTarget);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

void BM_RotatedBilinear_pixman(benchmark::State &state) {
  const double c = std::cos(kAngle), n = std::sin(kAngle);
  pixman_f_transform_t m;
  pixman_f_transform_init_identity(&m);
  m.m[0][0] = c, m.m[0][1] = -n, m.m[1][0] = n, m.m[1][1] = c;
  m.m[0][2] = kTarget / 2.0 - (c * kSource / 2 - n * kSource / 2);
  m.m[1][2] = kTarget / 2.0 - (n * kSource / 2 + c * kSource / 2);
  pixmanPlot(state, m);
}
BENCHMARK(BM_RotatedBilinear_pixman);

void BM_ScaledBilinear_pixman(benchmark::State &state) {
  pixman_f_transform_t m;
  pixman_f_transform_init_scale(&m, double(kTarget) / kSource, double(kTarget) / kSource);
  pixmanPlot(state, m);
}
BENCHMARK(BM_ScaledBilinear_pixman);
#endif

#ifdef ZV_HAVE_CAIRO
void cairoPlot(benchmark::State &state, bool rotate) {
  std::vector<uint32_t> src = premultipliedPixels(kSource * kSource, 3, true), dst(kTarget * kTarget);
  cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(src.data()),
                                                           CAIRO_FORMAT_ARGB32, kSource, kSource, kSource * 4);
  cairo_surface_t *d = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(dst.data()),
                                                           CAIRO_FORMAT_ARGB32, kTarget, kTarget, kTarget * 4);
  cairo_t *cr = cairo_create(d);
  if (rotate) {
    cairo_translate(cr, kTarget / 2.0, kTarget / 2.0);
    cairo_rotate(cr, kAngle);
    cairo_translate(cr, -kSource / 2.0, -kSource / 2.0);
  } else {
    cairo_scale(cr, double(kTarget) / kSource, double(kTarget) / kSource);
  }
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  for (auto _ : state) {
    cairo_paint(cr);
    cairo_surface_flush(d);
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  cairo_surface_destroy(d);
  cairo_surface_destroy(s);
}

void BM_RotatedBilinear_cairo(benchmark::State &state) { cairoPlot(state, true); }
void BM_ScaledBilinear_cairo(benchmark::State &state) { cairoPlot(state, false); }
BENCHMARK(BM_RotatedBilinear_cairo);
BENCHMARK(BM_ScaledBilinear_cairo);
#endif

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "run"); }
