// Per-element cost of transform application and colour blending, beside the
// same work done by pixman (fixed point) and cairo (double matrices).  The
// blends are the library's row routines against pixman's row composite;
// the per-pixel forms are timed too, without a peer.
//
// Each pair works on the same data; after the runs a table gives the ratio of
// this library's time per element to the peer's (below 1 means faster).
#include "core/ZVColour.h"
#include "core/ZVPoint.h"
#include "core/ZVTransform.h"
#include "graphics/ZVGCompOp.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/ZVPixMap.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "bench/RatioReporter.h"

#include <benchmark/benchmark.h>

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif
#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace zorva;

namespace {

const int kPoints = 4096;
const int kPixels = 4096;

// A rotation by 0.3 rad, scale 1.5 and an offset, in every representation.
const double kA = 1.5 * std::cos(0.3), kB = 1.5 * std::sin(0.3);
const double kC = -kB, kD = kA, kE = 123.25, kF = -45.5;

std::vector<ZVPoint> makePoints() {
  std::mt19937 gen(1);
  std::vector<ZVPoint> pts(kPoints);
  for (ZVPoint &p : pts)
    p = ZVPoint::fromRaw(static_cast<int32_t>(gen() % (2048 * 256)),
                         static_cast<int32_t>(gen() % (2048 * 256)));
  return pts;
}

std::vector<uint32_t> makePixels(uint32_t seed, bool premultiplied) {
  std::mt19937 gen(seed);
  std::vector<uint32_t> px(kPixels);
  for (uint32_t &p : px) {
    uint32_t v = gen();
    p = premultiplied ? ZVColour(v).premultiply().value : v;
  }
  return px;
}

void BM_TransformPoint_zv(benchmark::State &state) {
  ZVTransform t(ZVTransformF(kA, kB, kC, kD, kE, kF));
  std::vector<ZVPoint> src = makePoints(), dst(kPoints);
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i)
      dst[i] = t.transformPoint(src[i]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformPoint_zv);

#ifdef ZV_HAVE_PIXMAN
void BM_TransformPoint_pixman(benchmark::State &state) {
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(kA);
  t.matrix[0][1] = pixman_double_to_fixed(kC);
  t.matrix[0][2] = pixman_double_to_fixed(kE);
  t.matrix[1][0] = pixman_double_to_fixed(kB);
  t.matrix[1][1] = pixman_double_to_fixed(kD);
  t.matrix[1][2] = pixman_double_to_fixed(kF);
  std::vector<ZVPoint> pts = makePoints();
  std::vector<pixman_vector_t> src(kPoints), dst(kPoints);
  for (int i = 0; i < kPoints; ++i)
    src[i] = {{pts[i].x.raw << 8, pts[i].y.raw << 8, pixman_fixed_1}};
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i)
      pixman_transform_point_3d(&t, &(dst[i] = src[i]));
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformPoint_pixman);
#endif

#ifdef ZV_HAVE_CAIRO
void BM_TransformPoint_cairo(benchmark::State &state) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, kA, kB, kC, kD, kE, kF);
  std::vector<ZVPoint> pts = makePoints();
  std::vector<double> xs(kPoints), ys(kPoints), ox(kPoints), oy(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    xs[i] = pts[i].x.toDouble();
    ys[i] = pts[i].y.toDouble();
  }
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      ox[i] = xs[i];
      oy[i] = ys[i];
      cairo_matrix_transform_point(&m, &ox[i], &oy[i]);
    }
    benchmark::DoNotOptimize(ox.data());
    benchmark::DoNotOptimize(oy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_TransformPoint_cairo);
#endif

// A translucent premultiplied solid colour over a row of pixels.
const uint32_t kSolid = 0x80402010;

// The library's solid span blend (what the span painter calls for a
// translucent run), beside pixman's solid over a row.
void BM_BlendSolid_zv(benchmark::State &state) {
  std::vector<uint32_t> base = makePixels(2, true), dst(kPixels);
  for (auto _ : state) {
    dst = base;
    ZVPixMapInternals::blendSpan(dst.data(), kPixels, kSolid);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendSolid_zv);

// The same through the single-pixel blend, one call per pixel (no peer).
void BM_BlendSolidPerPixel_zv(benchmark::State &state) {
  std::vector<uint32_t> base = makePixels(2, true), dst(kPixels);
  const ZVColour colour(kSolid);
  for (auto _ : state) {
    dst = base;
    for (int i = 0; i < kPixels; ++i)
      colour.blendOnto(dst[i]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendSolidPerPixel_zv);

// One source row over one destination row through the library's row
// routine (the source-over composite row), beside pixman's.
void BM_BlendRow_zv(benchmark::State &state) {
  std::vector<uint32_t> src = makePixels(3, true), base = makePixels(2, true), dst(kPixels);
  bool swap = false;
  const ZVGFilterComposite::RowOperator row = ZVGFilterComposite::rowOperator(ZVG_COMP_SRC_OVER, &swap);
  const ZVGFilterComposite::ArithmeticFactors none = {0, 0, 0, 0};
  for (auto _ : state) {
    dst = base;
    row(src.data(), dst.data(), dst.data(), kPixels, none);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendRow_zv);

// The same pixel by pixel through the single-pixel blend (no peer).
void BM_BlendRowPerPixel_zv(benchmark::State &state) {
  std::vector<uint32_t> src = makePixels(3, true), base = makePixels(2, true), dst(kPixels);
  for (auto _ : state) {
    dst = base;
    for (int i = 0; i < kPixels; ++i)
      ZVColour(src[i]).blendOnto(dst[i]);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendRowPerPixel_zv);

#ifdef ZV_HAVE_PIXMAN
void BM_BlendSolid_pixman(benchmark::State &state) {
  std::vector<uint32_t> base = makePixels(2, true), dst(kPixels);
  pixman_image_t *target =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kPixels, 1, dst.data(), kPixels * 4);
  pixman_color_t c = {0x4040, 0x2020, 0x1010, 0x8080};  // 16-bit channels
  pixman_image_t *solid = pixman_image_create_solid_fill(&c);
  for (auto _ : state) {
    dst = base;
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, target, 0, 0, 0, 0, 0, 0, kPixels, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(target);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendSolid_pixman);

void BM_BlendRow_pixman(benchmark::State &state) {
  std::vector<uint32_t> src = makePixels(3, true), base = makePixels(2, true), dst(kPixels);
  pixman_image_t *source =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kPixels, 1, src.data(), kPixels * 4);
  pixman_image_t *target =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kPixels, 1, dst.data(), kPixels * 4);
  for (auto _ : state) {
    dst = base;
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, kPixels, 1);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  pixman_image_unref(source);
  pixman_image_unref(target);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_BlendRow_pixman);
#endif

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "element"); }
