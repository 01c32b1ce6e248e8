// The redraw list beside pixman's regions, on a 720 x 576 view:
//   - queue_merge: one frame's 10,000 random dirty rectangles (1 to 64
//     pixels a side) queued and merged, then the list emptied; pixman unites
//     the same rectangles into a region;
//   - flush127: 127 disjoint rectangles queued and painted (a solid fill of
//     each clip) by doRedraw; pixman unites them into a region and fills
//     each of its rectangles into an image of the same size.
// After the runs a table gives the ratio of this library's time to
// pixman's (below 1 is faster).
#include <benchmark/benchmark.h>

#include "bench/RatioReporter.h"

#include <random>
#include <vector>

#include "core/ZVMemory.h"
#include "examples/ZVHeadlessHost.h"
#include "graphics/ZVPixMap.h"
#include "platform/ZVPlatform.h"
#include "platform/ZVRedrawList.h"

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace zorva;

namespace {

const int kWidth = 720, kHeight = 576;

ZVHeadlessPlatform &platform() { return sharedHeadlessPlatform(); }

// Paints each clip with one colour; counts nothing else.
struct Painter : ZVRedrawListHolder {
  void areaUpdated(const ZVRect<int> &, bool) override {}
  void paint(ZVPixMap *pixmap) override { pixmap->fillRect(pixmap->getClipRect(), colour, 1); }
  void redrawRequested() override {}
  uint32_t colour = 0xFF204080;
};

struct Idle : ZVRedrawListHolder {
  void areaUpdated(const ZVRect<int> &, bool) override {}
  void paint(ZVPixMap *) override {}
  void redrawRequested() override {}
};

const std::vector<ZVRect<int>> &randomRects() {
  static const std::vector<ZVRect<int>> rects = [] {
    std::mt19937 rng(7);
    std::vector<ZVRect<int>> out;
    for (int i = 0; i < 10000; ++i) {
      const int w = 1 + int(rng() % 64), h = 1 + int(rng() % 64);
      const int x = int(rng() % (kWidth - w)), y = int(rng() % (kHeight - h));
      out.emplace_back(x, y, x + w, y + h);
    }
    return out;
  }();
  return rects;
}

// 127 cells of a 16 x 8 grid, each inset by a few pixels.
const std::vector<ZVRect<int>> &gridRects() {
  static const std::vector<ZVRect<int>> rects = [] {
    std::vector<ZVRect<int>> out;
    for (int i = 0; i < 127; ++i) {
      const int x = i % 16 * 45, y = i / 16 * 72;
      out.emplace_back(x + 2, y + 3, x + 41, y + 67);
    }
    return out;
  }();
  return rects;
}

void queue_merge_zv(benchmark::State &state) {
  ZVHostPixMap *pixmap = static_cast<ZVHostPixMap *>(platform().createPixMap(kWidth, kHeight, 32));
  Idle idle;
  ZVRedrawList list(idle);
  list.setPixMap(pixmap);
  list.doRedraw(false);
  const std::vector<ZVRect<int>> &rects = randomRects();
  for (auto _ : state) {
    for (const ZVRect<int> &r : rects)
      list.queueRedraw(r);
    benchmark::DoNotOptimize(list.getRectCount());
    list.doRedraw(false);
  }
  list.setPixMap(nullptr);
  delete pixmap;
  state.SetItemsProcessed(state.iterations() * int64_t(rects.size()));
}
BENCHMARK(queue_merge_zv);

void flush127_zv(benchmark::State &state) {
  ZVHostPixMap *pixmap = static_cast<ZVHostPixMap *>(platform().createPixMap(kWidth, kHeight, 32));
  Painter painter;
  ZVRedrawList list(painter);
  list.setPixMap(pixmap);
  list.doRedraw(false);
  const std::vector<ZVRect<int>> &rects = gridRects();
  for (auto _ : state) {
    for (const ZVRect<int> &r : rects)
      list.queueRedraw(r);
    list.doRedraw(false);
    benchmark::ClobberMemory();
  }
  list.setPixMap(nullptr);
  delete pixmap;
}
BENCHMARK(flush127_zv);

#ifdef ZV_HAVE_PIXMAN

void queue_merge_pixman(benchmark::State &state) {
  const std::vector<ZVRect<int>> &rects = randomRects();
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const ZVRect<int> &r : rects)
      pixman_region32_union_rect(&region, &region, r.left, r.top, unsigned(r.right - r.left),
                                 unsigned(r.bottom - r.top));
    benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
    pixman_region32_fini(&region);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(rects.size()));
}
BENCHMARK(queue_merge_pixman);

void flush127_pixman(benchmark::State &state) {
  std::vector<uint32_t> bits(size_t(kWidth) * kHeight);
  const std::vector<ZVRect<int>> &rects = gridRects();
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init(&region);
    for (const ZVRect<int> &r : rects)
      pixman_region32_union_rect(&region, &region, r.left, r.top, unsigned(r.right - r.left),
                                 unsigned(r.bottom - r.top));
    int n = 0;
    const pixman_box32_t *boxes = pixman_region32_rectangles(&region, &n);
    for (int i = 0; i < n; ++i)
      pixman_fill(bits.data(), kWidth, 32, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1,
                  boxes[i].y2 - boxes[i].y1, 0xFF204080);
    pixman_region32_fini(&region);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(flush127_pixman);

#endif  // ZV_HAVE_PIXMAN

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "frame"); }
