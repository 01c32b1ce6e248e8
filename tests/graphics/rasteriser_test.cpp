// The cell rasteriser, the coverage sweeps and the solid span painter.
//
// Exact cases come from the arithmetic of the cells; random polygons check
// the sweeps (merging, clamping, clip masks) against a plain per-pixel walk of
// the same sorted cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVGSweep.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;

namespace {

struct Deleter {
  void operator()(ZVPixMap *p) const { delete p; }
};
using PixMapPtr = std::unique_ptr<ZVHeapPixMap, Deleter>;

PixMapPtr make(uint32_t w, uint32_t h) { return PixMapPtr(ZVHeapPixMap::create(w, h, 32)); }

struct Pt {
  double x, y;
};
using Polygon = std::vector<Pt>;

int32_t fix(double v) { return static_cast<int32_t>(v * 256.0); }

// Feeds closed polygons (moves and lines; the rasteriser closes them).
bool feed(ZVGRasteriser &r, const std::vector<Polygon> &polys) {
  for (const Polygon &p : polys)
    for (size_t i = 0; i < p.size(); ++i)
      if (!r.addPathOp(i == 0 ? ZVGPath::OpMove : ZVGPath::OpLine, fix(p[i].x), fix(p[i].y)))
        return false;
  return true;
}

// Fills with opaque white onto a transparent pixmap: each pixel's alpha is
// then its painted coverage.
bool fill(ZVGRasteriser &r, ZVPixMap &pm, const std::vector<Polygon> &polys, uint32_t evenOdd,
          uint32_t colour = 0xFFFFFFFF) {
  r.beginDraw(&pm, evenOdd);
  if (!feed(r, polys) || !r.finish()) return false;
  ZVGSolidSpanFiller painter(&pm, colour);
  if (painter.getPixMap() == nullptr) return false;
  r.sweepSolid(painter);
  pm.unlock();
  return true;
}

Polygon rect(double l, double t, double rr, double b) { return {{l, t}, {rr, t}, {rr, b}, {l, b}}; }

uint32_t alphaAt(ZVPixMap &pm, int x, int y) { return pm.getPixel(x, y) >> 24; }

// The plain walk: coverage of every pixel of the sorted cells, no bounds,
// no merging; the reference the sweeps are checked against.
std::vector<uint32_t> referenceCoverage(const ZVGRasteriser &r, int w, int h) {
  std::vector<uint32_t> cov(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    uint32_t n;
    const ZVGCell *c = r.rowCells(y, &n);
    int32_t cover = 0;
    for (uint32_t i = 0; i < n;) {
      const int32_t x = c[i].x;
      int32_t area = 0;
      while (i < n && c[i].x == x) {
        area += c[i].area;
        cover += c[i].cover;
        ++i;
      }
      int32_t runStart = x;
      if (area != 0) {
        if (x >= 0 && x < w)
          cov[y * w + x] = r.evenOdd() ? ZVGRasteriser::coverageEvenOdd(cover, area)
                                       : ZVGRasteriser::coverageNonZero(cover, area);
        runStart = x + 1;
      }
      const int32_t next = i < n ? c[i].x : runStart;
      const uint32_t rc = r.evenOdd() ? ZVGRasteriser::coverageEvenOddSpan(cover)
                                      : ZVGRasteriser::coverageNonZeroSpan(cover);
      for (int32_t px = runStart; px < next; ++px)
        if (px >= 0 && px < w) cov[y * w + px] = rc;
    }
  }
  return cov;
}

Polygon star(double cx, double cy, double r1, double r2, int points, double turn = 0) {
  Polygon p;
  for (int i = 0; i < points * 2; ++i) {
    const double a = turn + i * 3.14159265358979 / points;
    const double rr = (i % 2) ? r2 : r1;
    p.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
  }
  return p;
}

Polygon randomPolygon(std::mt19937 &rng, double lo, double hi, int n) {
  std::uniform_real_distribution<double> d(lo, hi);
  Polygon p;
  for (int i = 0; i < n; ++i) p.push_back({d(rng), d(rng)});
  return p;
}

}  // namespace

TEST(Rasteriser, WholePixelRectangleCoversExactlyItsPixels) {
  auto pm = make(32, 32);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *pm, {rect(10, 10, 20, 20)}, 0));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(alphaAt(*pm, x, y), inside ? 255u : 0u) << x << "," << y;
    }
}

TEST(Rasteriser, HalfPixelShiftGivesHalfCoverageColumns) {
  auto pm = make(32, 32);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *pm, {rect(10.5, 10, 20.5, 20)}, 0));
  EXPECT_EQ(alphaAt(*pm, 10, 15), 128u);
  EXPECT_EQ(alphaAt(*pm, 11, 15), 255u);
  EXPECT_EQ(alphaAt(*pm, 19, 15), 255u);
  EXPECT_EQ(alphaAt(*pm, 20, 15), 128u);
  EXPECT_EQ(alphaAt(*pm, 21, 15), 0u);
  EXPECT_EQ(alphaAt(*pm, 9, 15), 0u);
}

TEST(Rasteriser, WindingUnderBothRules) {
  struct Case {
    int copies;
    uint32_t evenOdd;
    uint32_t inside;
  } cases[] = {{2, 0, 255}, {2, 1, 0}, {3, 0, 255}, {3, 1, 255}, {4, 1, 0}};
  for (const Case &c : cases) {
    auto pm = make(16, 16);
    ZVGRasteriser r;
    std::vector<Polygon> polys(c.copies, rect(4, 4, 12, 12));
    if (c.inside == 0) {
      EXPECT_TRUE(fill(r, *pm, polys, c.evenOdd));
    } else {
      ASSERT_TRUE(fill(r, *pm, polys, c.evenOdd));
    }
    EXPECT_EQ(alphaAt(*pm, 8, 8), c.inside) << c.copies << " copies, rule " << c.evenOdd;
  }
}

TEST(Rasteriser, EmptyPathsPaintNothing) {
  auto pm = make(8, 8);
  ZVGRasteriser r;
  r.beginDraw(pm.get(), 0);
  EXPECT_FALSE(r.finish());
  r.beginHitTest(3, 0);
  EXPECT_FALSE(r.hitTestNonZero(3));
  // Everything above the drawn rows.
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(feed(r, {rect(1, -10, 5, -2)}));
  EXPECT_FALSE(r.finish());
  EXPECT_EQ(r.cellCount(), 0u);
}

TEST(Rasteriser, APathInsideOnePixelStillPaintsAndHits) {
  struct Case {
    Polygon poly;
    uint32_t coverage;
    bool hit;
  } cases[] = {
      {rect(5.25, 5.25, 5.75, 5.75), 64, false},
      {rect(5.05, 5.05, 5.95, 5.95), 208, true},
  };
  for (const Case &c : cases) {
    auto pm = make(8, 8);
    ZVGRasteriser r;
    ASSERT_TRUE(fill(r, *pm, {c.poly}, 0));
    EXPECT_EQ(alphaAt(*pm, 5, 5), c.coverage);
    EXPECT_EQ(pm->getPixel(4, 5), 0u);
    r.beginHitTest(5, 0);
    ASSERT_TRUE(feed(r, {c.poly}));
    EXPECT_EQ(r.hitTestNonZero(5), c.hit);
  }
}

TEST(Rasteriser, HitTestAnswersAboveHalfCoverage) {
  const Polygon shape = rect(10.5, 10, 30, 20.5);
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {
      {15, 20, true},   // the last row, half covered: 128
      {15, 21, false},  // below
      {10, 15, true},   // the left column, half covered: 128
      {11, 15, true},   {29, 15, true}, {30, 15, false}, {5, 15, false},
  };
  for (const Case &c : cases) {
    ZVGRasteriser r;
    r.beginHitTest(c.y, 0);
    ASSERT_TRUE(feed(r, {shape}));
    EXPECT_EQ(r.hitTestNonZero(c.x), c.hit) << c.x << "," << c.y;
  }
  // A cell of coverage 127 or less answers false although the pixels to
  // its right are inside.
  ZVGRasteriser r;
  r.beginHitTest(15, 1);
  ASSERT_TRUE(feed(r, {rect(10.51, 10, 30, 20)}));
  EXPECT_FALSE(r.hitTestEvenOdd(10));
  r.beginHitTest(15, 1);
  ASSERT_TRUE(feed(r, {rect(10.51, 10, 30, 20)}));
  EXPECT_TRUE(r.hitTestEvenOdd(11));
}

TEST(Rasteriser, OpenSubpathsAreClosedBeforeTheNext) {
  auto open = make(32, 32), closed = make(32, 32);
  ZVGRasteriser r;
  // Two triangles given as move, line, line: each is closed by a straight line.
  r.beginDraw(open.get(), 0);
  const int32_t ops[][3] = {{0, 2, 2}, {1, 14, 2}, {1, 2, 14}, {0, 16, 16}, {1, 30, 16}, {1, 16, 30}};
  for (const auto &op : ops) ASSERT_TRUE(r.addPathOp(op[0], op[1] * 256, op[2] * 256));
  ASSERT_TRUE(r.finish());
  ZVGSolidSpanFiller p(open.get(), 0xFFFFFFFF);
  r.sweepSolid(p);
  open->unlock();
  ASSERT_TRUE(fill(r, *closed, {{{2, 2}, {14, 2}, {2, 14}}, {{16, 16}, {30, 16}, {16, 30}}}, 0));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(open->getPixel(x, y), closed->getPixel(x, y));
}

TEST(Rasteriser, SegmentsOutsideTheDrawnRowsAreDropped) {
  auto pm = make(40, 40);
  pm->setClipRect(ZVRect<int>(0, 10, 40, 20));
  ZVGRasteriser r;
  // Wholly above row 10: no cell work at all.
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(feed(r, {{{2, 2}, {20, 9.9}, {2, 9.9}}}));
  EXPECT_FALSE(r.finish());
  // Reaching row 10 and crossing the band: cells only in rows 10..19.
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(feed(r, {{{5, -100000}, {30, 100000}, {5, 100000}}}));
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(r.firstRow(), 10);
  EXPECT_EQ(r.lastRow(), 19);
  EXPECT_LT(r.cellCount(), 100u);
}

TEST(Rasteriser, ShapesFarOutsideTheTargetPaintTheirVisiblePart) {
  auto pm = make(800, 60);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *pm, {rect(100, 10, 50000, 20)}, 0));
  EXPECT_EQ(alphaAt(*pm, 99, 15), 0u);
  EXPECT_EQ(alphaAt(*pm, 100, 15), 255u);
  EXPECT_EQ(alphaAt(*pm, 799, 15), 255u);
  EXPECT_EQ(r.cellCount(), 20u);  // one column of cells each side (the right one folded)

  // A shallow edge spanning millions of pixels costs a few cells per row.
  auto pm2 = make(200, 60);
  ASSERT_TRUE(fill(r, *pm2, {{{-3000000, 0}, {3000000, 60}, {-3000000, 60}}}, 0));
  EXPECT_LT(r.cellCount(), 60u * 210u);
  // On row 30 the edge crosses x = 0: left of it covered, right of it not.
  EXPECT_GT(alphaAt(*pm2, 0, 30), 0u);
  EXPECT_EQ(alphaAt(*pm2, 199, 10), 0u);
  EXPECT_EQ(alphaAt(*pm2, 199, 50), 255u);

  // The extremes of the coordinate range neither crash nor wrap.
  auto pm3 = make(50, 50);
  r.beginDraw(pm3.get(), 1);
  const int32_t big = INT32_MAX, small = INT32_MIN;
  ASSERT_TRUE(r.addPathOp(0, small, small));
  ASSERT_TRUE(r.addPathOp(1, big, small));
  ASSERT_TRUE(r.addPathOp(1, big, big));
  ASSERT_TRUE(r.addPathOp(1, small, big));
  ASSERT_TRUE(r.finish());
  ZVGSolidSpanFiller p(pm3.get(), 0xFFFFFFFF);
  r.sweepSolid(p);
  pm3->unlock();
  EXPECT_EQ(alphaAt(*pm3, 0, 0), 255u);
  EXPECT_EQ(alphaAt(*pm3, 49, 49), 255u);
}

// A row where an edge right of the target gives its partial cells no cover
// and all of it to the whole columns it skips: that cover must still end the
// row's span at the right edge (it used to be dropped, leaving the row empty).
TEST(Rasteriser, CoverOfSkippedColumnsRightOfTheTargetEndsTheSpan) {
  auto pm = make(64, 64);
  ZVGRasteriser r;
  const Polygon p = {{24077 / 256.0, 1547 / 256.0},  {-6940 / 256.0, 13439 / 256.0},
                     {11081 / 256.0, 15586 / 256.0}, {23745 / 256.0, 19159 / 256.0},
                     {3124 / 256.0, 22402 / 256.0}};
  ASSERT_TRUE(fill(r, *pm, {p}, 0));
  for (int y = 24; y <= 26; ++y)
    for (int x : {50, 63}) EXPECT_EQ(alphaAt(*pm, x, y), 255u) << x << ", " << y;
}

// Long steep edges at the left end of the coordinate range, starting far
// above and below the drawn rows: the floored row steps carry x past the
// edge's end, which must saturate rather than overflow.
TEST(Rasteriser, RowStepsAtTheCoordinateBoundsDoNotOverflow) {
  auto pm = make(16, 16);
  ZVGRasteriser r;
  for (int32_t far : {1 << 24, -(1 << 24), 1 << 28, -(1 << 28)}) {  // down first, up first
    r.beginDraw(pm.get(), 0);
    ASSERT_TRUE(r.addPathOp(0, INT32_MIN + 3000, -far));
    ASSERT_TRUE(r.addPathOp(1, INT32_MIN, 8 * 256));
    ASSERT_TRUE(r.addPathOp(1, INT32_MIN + 3000, far));
    ASSERT_TRUE(r.addPathOp(1, 0, far));
    ASSERT_TRUE(r.addPathOp(1, 0, -far));
    ASSERT_TRUE(r.finish());
    // Everything right of the edges, which lie far to the left, is inside.
    ZVGSolidSpanFiller p(pm.get(), 0xFFFFFFFF);
    r.sweepSolid(p);
    pm->unlock();
  }
}

// A steep line millions of rows tall, drawn there and back: the row steps
// lose up to 1/256 subpixel a row, unequally in the two directions, which
// once moved the returning edge by a hundred pixels and painted a wedge.
TEST(Rasteriser, AVeryTallLineThereAndBackPaintsNothing) {
  auto pm = make(32, 32);
  ZVGRasteriser r;
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(r.addPathOp(0, 155 * 256, 2131986560));
  ASSERT_TRUE(r.addPathOp(1, 10 * 256, 10 * 256));
  if (r.finish()) {
    ZVGSolidSpanFiller p(pm.get(), 0xFFFFFFFF);
    r.sweepSolid(p);
    pm->unlock();
  }
  // Only the rounding of the two walks is left, beside the line itself.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_LE(alphaAt(*pm, x, y), 2u) << x << "," << y;
}

TEST(Rasteriser, TheDrawingOriginMovesThePath) {
  auto a = make(30, 30), b = make(30, 30);
  b->setDrawingOrigin(5, -3);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *a, {star(15, 12, 9, 4, 5)}, 0));
  ASSERT_TRUE(fill(r, *b, {star(10, 15, 9, 4, 5)}, 0));
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(a->getPixel(x, y), b->getPixel(x, y));
}

TEST(Rasteriser, ClipsEndingAtTheIntLimitsDrawNothing) {
  // An empty clip whose end lies at INT32_MIN: nothing is painted, and no
  // bound arithmetic wraps.
  for (const ZVRect<int> &clip : {ZVRect<int>(0, 0, 30, INT32_MIN), ZVRect<int>(0, 0, INT32_MIN, 30)}) {
    auto pm = make(30, 30);
    pm->setClipRect(clip);
    ZVGRasteriser r;
    fill(r, *pm, {star(15, 12, 9, 4, 5), rect(-5, 20, 40, 29)}, 0);
    pm->setClipRect(ZVRect<int>(0, 0, 30, 30));
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) ASSERT_EQ(pm->getPixel(x, y), 0u);
  }
}

TEST(Rasteriser, CellBudgetFailsTheDrawingAndKeepsTheBlocks) {
  ZVTestPlatform platform;
  auto pm = make(600, 600);
  ZVGRasteriser r;
  // Squares inside single pixels: one cell each.
  auto squares = [&](uint32_t count) {
    r.beginDraw(pm.get(), 0);
    for (uint32_t i = 0; i < count; ++i) {
      const int32_t x = (i % 600) * 256 + 64, y = (i / 600) * 256 + 64;
      if (!r.addPathOp(0, x, y) || !r.addPathOp(1, x + 128, y) || !r.addPathOp(1, x + 128, y + 128) ||
          !r.addPathOp(1, x, y + 128))
        return false;
    }
    return r.finish();
  };
  EXPECT_TRUE(squares(262144));
  EXPECT_EQ(r.cellCount(), 262144u);
  EXPECT_FALSE(squares(262145));
  EXPECT_NE(platform.output(LOG_ERROR).find("Drawing failed"), std::string::npos);
  // The blocks survive: the next pass can use all of them again.
  const long live = ZVMemoryTestSeam::liveBlocks();
  EXPECT_TRUE(squares(262144));
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}

TEST(Rasteriser, FailedAllocationsFailTheDrawingWithoutLeaks) {
  auto pm = make(64, 64);
  zv_test::sweepAllocations([&] {
    ZVGRasteriser *r = new ZVGRasteriser;
    if (r == nullptr) return;
    r->beginDraw(pm.get(), 0);
    std::vector<Polygon> many;
    for (int i = 0; i < 40; ++i) many.push_back(star(32, 32, 30 - i * 0.5, 5, 7, i * 0.1));
    const bool ok = feed(*r, many) && r->finish();
    if (ok) {
      EXPECT_GT(r->cellCount(), 256u);
    }
    delete r;
  });
}

TEST(Rasteriser, ANewPassDoesNotCloseTheLastPassesSubpath) {
  auto pm = make(20, 20);
  ZVGRasteriser r;
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(r.addPathOp(0, 0, 0));
  ASSERT_TRUE(r.addPathOp(1, 19 * 256, 19 * 256));  // left open, never finished
  r.beginDraw(pm.get(), 0);
  ASSERT_TRUE(r.addPathOp(0, 5 * 256, 5 * 256));
  EXPECT_FALSE(r.finish());  // only a move: nothing to paint
}

// --- the sweeps against the plain walk --------------------------------------

TEST(Sweep, RandomPolygonsMatchThePlainWalk) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 60; ++round) {
    const uint32_t evenOdd = round & 1;
    auto pm = make(97, 83);
    // Every third round clipped, and some with the origin moved.
    if (round % 3 == 1) pm->setClipRect(ZVRect<int>(13, 7, 71, 60));
    std::vector<Polygon> polys;
    for (int k = 0; k < 1 + round % 4; ++k) polys.push_back(randomPolygon(rng, -20, 115, 3 + round % 9));
    ZVGRasteriser r;
    if (!fill(r, *pm, polys, evenOdd)) continue;
    const std::vector<uint32_t> ref = referenceCoverage(r, 97, 83);
    const ZVRect<int> clip = pm->getClipRect();
    for (int y = 0; y < 83; ++y)
      for (int x = 0; x < 97; ++x) {
        const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        ASSERT_EQ(alphaAt(*pm, x, y), in ? ref[y * 97 + x] : 0u) << "round " << round << " at " << x << "," << y;
      }
  }
}

namespace {

// A clip mask built directly: spans given per row.
class TestMask : public ZVGScanlineHolder {
public:
  TestMask(int firstRow, const std::vector<std::vector<ZVGSpan>> &rows) {
    size_t total = 0;
    for (const auto &row : rows) total += row.size() + 1;
    m_spans = static_cast<ZVGSpan *>(zvmalloc(static_cast<unsigned>(total * sizeof(ZVGSpan))));
    m_rowTable = static_cast<ZVGSpan **>(zvmalloc(static_cast<unsigned>(rows.size() * sizeof(ZVGSpan *))));
    m_firstRow = firstRow;
    m_endRow = firstRow + static_cast<int>(rows.size());
    int minX = 32767;
    ZVGSpan *s = m_spans;
    for (size_t i = 0; i < rows.size(); ++i) {
      m_rowTable[i] = rows[i].empty() ? nullptr : s;
      for (const ZVGSpan &sp : rows[i]) {
        *s++ = sp;
        if (sp.x < minX) minX = sp.x;
      }
      if (!rows[i].empty()) *s++ = ZVGSpan{0, 0, 0};
    }
    m_xOrigin = minX;
  }
};

uint32_t maskAt(const ZVGClipRegion &m, int x, int y) {
  const ZVGSpan *s = m.row(y);
  for (; s != nullptr && s->coverage != 0; ++s)
    if (x >= s->x && x < s->x + s->length) return s->coverage;
  return 0;
}

}  // namespace

TEST(Sweep, ClipMaskMultipliesCoverage) {
  // Spans [10, 20) at 255 and [20, 30) at 128 on every row of 2..8.
  std::vector<std::vector<ZVGSpan>> rows(7, {{10, 10, 255}, {20, 10, 128}});
  TestMask mask(2, rows);
  auto pm = make(40, 10);
  pm->setClipMask(&mask);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *pm, {rect(0, 0, 40, 10), rect(20.5, 4, 40, 5)}, 1));
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(alphaAt(*pm, x, 1), 0u);
    EXPECT_EQ(alphaAt(*pm, x, 3), x >= 10 && x < 20 ? 255u : (x >= 20 && x < 30 ? 128u : 0u)) << x;
  }
  // The even-odd hole from 20.5 on row 4: its edge pixel has cell coverage
  // 128 (half the pixel stays covered), times 128 / 255.
  EXPECT_EQ(alphaAt(*pm, 20, 4), (128u * 128u) / 255u);
  EXPECT_EQ(alphaAt(*pm, 21, 4), 0u);
  EXPECT_EQ(alphaAt(*pm, 15, 4), 255u);

  // A mask without span array (a clip path that covered nothing) hides all.
  ZVGScanlineHolder none;
  auto pm2 = make(40, 10);
  pm2->setClipMask(&none);
  ASSERT_TRUE(fill(r, *pm2, {rect(0, 0, 40, 10)}, 0));
  EXPECT_EQ(alphaAt(*pm2, 0, 0), 0u);
}

TEST(Sweep, RandomPolygonsThroughRandomMasks) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> len(1, 20), gap(0, 12), cov(1, 255);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::vector<ZVGSpan>> rows(50);
    for (auto &row : rows) {
      if (rng() % 5 == 0) continue;  // a row without spans
      int x = -5 + gap(rng);
      while (x < 70) {
        const int l = len(rng);
        row.push_back({static_cast<int16_t>(x), static_cast<uint8_t>(l), static_cast<uint8_t>(cov(rng))});
        x += l + gap(rng) * (rng() % 2);
      }
    }
    TestMask mask(3, rows);
    auto pm = make(64, 60);
    pm->setClipMask(&mask);
    if (round % 2) pm->setClipRect(ZVRect<int>(4, 0, 50, 44));
    ZVGRasteriser r;
    std::vector<Polygon> polys{randomPolygon(rng, -10, 75, 4 + round % 7)};
    if (!fill(r, *pm, polys, round % 3 == 0)) continue;
    const std::vector<uint32_t> ref = referenceCoverage(r, 64, 60);
    const ZVRect<int> clip = pm->getClipRect();
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        const uint32_t expect = in ? (ref[y * 64 + x] * maskAt(mask, x, y)) / 255 : 0;
        ASSERT_EQ(alphaAt(*pm, x, y), expect) << "round " << round << " at " << x << "," << y;
      }
  }
}

TEST(Sweep, RecordingGivesThePaintedSpansUnmerged) {
  struct Recorder {
    std::vector<std::vector<int>> spans;  // y, x1, x2, coverage
    int row = INT32_MIN;
    void beginRow(int y) { row = y; }
    void addSpan(int x1, int x2, uint8_t c) { spans.push_back({row, x1, x2, c}); }
  } rec;
  ZVGRasteriser r;
  r.beginHolder(0);
  ASSERT_TRUE(feed(r, {rect(-10.5, 2, 5, 4), rect(8, 2, 12, 3)}));
  ASSERT_TRUE(r.finish());
  r.sweepRecord(rec);
  const std::vector<std::vector<int>> expect = {
      {2, -11, -10, 128}, {2, -10, 5, 255}, {2, 8, 12, 255}, {3, -11, -10, 128}, {3, -10, 5, 255}};
  EXPECT_EQ(rec.spans, expect);
}

// --- the solid painter --------------------------------------------------------

TEST(SolidSpanFiller, CoverageAlphaAndClamping) {
  struct Case {
    uint32_t colour;
    uint8_t coverage;
    int16_t x1, x2;
    uint32_t expect[4];  // pixels 0..3 of a row of 0xFF0000FF, clip [1, 3)
  } cases[] = {
      {0x00FFFFFF, 255, 0, 4, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},  // alpha 0: nothing
      {0xFF00FF00, 255, 0, 4, {0xFF0000FF, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF}},  // stored, clamped
      {0xFF00FF00, 254, 2, 9, {0xFF0000FF, 0xFF0000FF, 0xFF00FE01, 0xFF0000FF}},  // blended
      {0xFFFFFFFF, 255, -30, 1, {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF}},  // wholly outside
  };
  for (const Case &c : cases) {
    auto pm = make(4, 1);
    pm->clear(0xFF0000FF);
    pm->setClipRect(ZVRect<int>(1, 0, 3, 1));
    ZVGSolidSpanFiller p(pm.get(), c.colour);
    ASSERT_NE(p.getPixMap(), nullptr);
    p.beginRow(0);
    p.addSpan(c.x1, c.x2, c.coverage);
    p.endRow();
    pm->unlock();
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pm->getPixel(x, 0), c.expect[x]) << "case " << (&c - cases) << " x " << x;
  }
  // Alpha 254 at full coverage of an opaque colour: (0xFF * 254) scaled.
  auto pm = make(1, 1);
  ZVGSolidSpanFiller p(pm.get(), 0xFFFFFFFF);
  p.beginRow(0);
  p.addSpan(0, 1, 254);
  p.endRow();
  pm->unlock();
  EXPECT_EQ(pm->getPixel(0, 0), 0xFEFEFEFEu);
}

TEST(SolidSpanFiller, RefusesTargetsItCannotPaint) {
  PixMapPtr p16(ZVHeapPixMap::create(4, 4, 16));
  ZVGSolidSpanFiller a(p16.get(), 0xFFFFFFFF);
  EXPECT_EQ(a.getPixMap(), nullptr);
  EXPECT_FALSE(p16->isLocked());
  auto pm = make(4, 4);
  pm->lock(ZVPixMap::LOCK_READ, nullptr);
  pm->unlock();
  pm->refuseLocks = true;
  ZVGSolidSpanFiller b(pm.get(), 0xFFFFFFFF);
  EXPECT_EQ(b.getPixMap(), nullptr);
  ZVGSolidSpanFiller c(nullptr, 0xFFFFFFFF);
  EXPECT_EQ(c.getPixMap(), nullptr);
  // Columns beyond 16 bits: refused, not wrapped.
  auto wide = make(32768, 1);
  ZVGSolidSpanFiller d(wide.get(), 0xFFFFFFFF);
  EXPECT_EQ(d.getPixMap(), nullptr);
  EXPECT_FALSE(wide->isLocked());
  auto widest = make(32767, 2);
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *widest, {rect(32000, 0, 40000, 2)}, 0));
  EXPECT_EQ(alphaAt(*widest, 32766, 1), 255u);
  EXPECT_EQ(alphaAt(*widest, 31999, 1), 0u);
}

TEST(Rasteriser, WideLinesAreHalvedAtTheirMidpoint) {
  // An edge 20000 pixels wide is walked as two halves split at
  // ((x1 >> 1) + (x2 >> 1), (y1 >> 1) + (y2 >> 1)): the same cells as when
  // the path itself holds that midpoint.
  auto whole = make(300, 40), halves = make(300, 40);
  ZVGRasteriser r;
  const int32_t x1 = -10000 * 256 + 77, y1 = 3 * 256 + 5, x2 = 10000 * 256 + 13, y2 = 37 * 256 + 201;
  const int32_t mx = (x1 >> 1) + (x2 >> 1), my = (y1 >> 1) + (y2 >> 1);
  const int32_t bottom = 39 * 256;
  for (int k = 0; k < 2; ++k) {
    ZVPixMap &pm = k == 0 ? *whole : *halves;
    r.beginDraw(&pm, 0);
    ASSERT_TRUE(r.addPathOp(0, x1, y1));
    if (k == 1) {
      ASSERT_TRUE(r.addPathOp(1, mx, my));
    }
    ASSERT_TRUE(r.addPathOp(1, x2, y2));
    ASSERT_TRUE(r.addPathOp(1, x2, bottom));
    ASSERT_TRUE(r.addPathOp(1, x1, bottom));
    ASSERT_TRUE(r.finish());
    ZVGSolidSpanFiller p(&pm, 0xFFFFFFFF);
    r.sweepSolid(p);
    pm.unlock();
  }
  int covered = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x) {
      ASSERT_EQ(whole->getPixel(x, y), halves->getPixel(x, y)) << x << "," << y;
      covered += whole->getPixel(x, y) != 0;
    }
  EXPECT_GT(covered, 0);
}

TEST(Rasteriser, FoldingAndSkippingOutsideTheClipChangeNoDrawnPixel) {
  // The same polygons drawn into a small clipped pixmap, and into a large
  // one (origin moved by whole pixels) where nothing lies outside: the
  // pixels inside the clip must be identical.
  std::mt19937 rng(4242);
  for (int round = 0; round < 80; ++round) {
    auto small = make(100, 80), large = make(700, 700);
    small->setClipRect(ZVRect<int>(10, 5, 90, 70));
    large->setDrawingOrigin(300, 300);
    std::vector<Polygon> polys;
    for (int k = 0; k < 1 + round % 3; ++k) polys.push_back(randomPolygon(rng, -250, 350, 3 + round % 8));
    if (round % 2) {
      // Shallow edges leaving the clip sideways, many columns per row, some
      // rising less than a subpixel per column.
      std::uniform_real_distribution<double> x(-280, 380), y(0, round % 4 == 1 ? 80 : 0.8);
      Polygon p;
      const double base = round % 60;
      for (int i = 0; i < 6; ++i) p.push_back({x(rng), base + y(rng)});
      polys.push_back(p);
    }
    const uint32_t evenOdd = (round / 2) & 1;
    ZVGRasteriser r;
    const bool drawn = fill(r, *small, polys, evenOdd);
    ASSERT_TRUE(fill(r, *large, polys, evenOdd));
    int painted = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        const bool in = x >= 10 && x < 90 && y >= 5 && y < 70;
        const uint32_t expect = in ? large->getPixel(x + 300, y + 300) : 0u;
        ASSERT_EQ(small->getPixel(x, y), expect) << "round " << round << " at " << x << "," << y;
        painted += expect != 0;
      }
    if (!drawn) {
      EXPECT_EQ(painted, 0);
    }
  }
}

TEST(Rasteriser, AShallowTipBeyondTheClipStillPaintsToTheClipEdge) {
  // Both edges of the tip cross the clip's right side within one row, rising
  // far less than a subpixel per column: the pixels up to the clip edge are
  // covered although no cell of the tip lies inside it beyond them.
  auto pm = make(100, 20);
  pm->setClipRect(ZVRect<int>(0, 0, 90, 20));
  ZVGRasteriser r;
  ASSERT_TRUE(fill(r, *pm, {{{50, 10}, {3000, 10.5}, {50, 11}}}, 0));
  EXPECT_GE(alphaAt(*pm, 60, 10), 250u);
  EXPECT_GE(alphaAt(*pm, 89, 10), 250u);
  EXPECT_EQ(alphaAt(*pm, 90, 10), 0u);
}

// Every row length the sort meets (placed by rank, merged, left to the
// library sort), rows made of sorted runs as edges leave them, descending
// runs, many equal columns, and columns too far apart to share a key: the
// cells come out ordered by x and are the cells that went in.
TEST(Rasteriser, RowSortOrdersByColumnAndKeepsEveryCell) {
  std::mt19937 rng(20261226);
  auto byEverything = [](const ZVGCell &a, const ZVGCell &b) {
    return std::tie(a.x, a.y, a.area, a.cover) < std::tie(b.x, b.y, b.area, b.cover);
  };
  const int32_t spreads[] = {1, 4, 600, 1 << 24, 1 << 25, 0x7FFFFFFF};
  for (uint32_t n : {1u, 2u, 3u, 7u, 8u, 17u, 31u, 63u, 64u, 65u, 100u, 300u, 512u, 513u, 2000u}) {
    for (int32_t spread : spreads) {
      for (int shape = 0; shape < 3; ++shape) {
        std::vector<ZVGCell> row(n);
        for (uint32_t i = 0; i < n; ++i) {
          int64_t x = static_cast<int64_t>(rng() % static_cast<uint32_t>(spread)) - spread / 2;
          row[i] = ZVGCell{static_cast<int32_t>(x), 7, static_cast<int32_t>(rng()),
                           static_cast<int32_t>(i)};
        }
        if (shape > 0) {  // runs of a few cells, ascending or (shape 2) descending
          for (uint32_t at = 0; at < n;) {
            uint32_t len = 1 + rng() % 12;
            uint32_t end = std::min(n, at + len);
            std::sort(row.begin() + at, row.begin() + end,
                      [shape](const ZVGCell &a, const ZVGCell &b) {
                        return shape == 1 ? a.x < b.x : a.x > b.x;
                      });
            at = end;
          }
        }
        std::vector<ZVGCell> sorted = row;
        ZVGRasteriser::sortRow(sorted.data(), n);
        for (uint32_t i = 1; i < n; ++i) ASSERT_LE(sorted[i - 1].x, sorted[i].x) << n << " " << spread;
        std::sort(row.begin(), row.end(), byEverything);
        std::sort(sorted.begin(), sorted.end(), byEverything);
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(sorted[i].x, row[i].x);
          ASSERT_EQ(sorted[i].area, row[i].area);
          ASSERT_EQ(sorted[i].cover, row[i].cover);
        }
      }
    }
  }
}

// A pass's rows as (column, summed area, summed cover), after checking that
// each row is in column order.
std::vector<std::vector<std::tuple<int32_t, int32_t, int32_t>>> rowsOf(const ZVGRasteriser &r, int y0, int y1) {
  std::vector<std::vector<std::tuple<int32_t, int32_t, int32_t>>> rows;
  for (int y = y0; y < y1; ++y) {
    uint32_t n;
    const ZVGCell *c = r.rowCells(y, &n);
    std::vector<std::tuple<int32_t, int32_t, int32_t>> row;
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(c[i].y, y);
      if (i > 0) {
        EXPECT_LE(c[i - 1].x, c[i].x) << "row " << y;
      }
      if (!row.empty() && std::get<0>(row.back()) == c[i].x) {
        std::get<1>(row.back()) += c[i].area;
        std::get<2>(row.back()) += c[i].cover;
      } else {
        row.emplace_back(c[i].x, c[i].area, c[i].cover);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Passes with few columns beside their cells are sorted column first, the
// rest row by row: a far speck in rows of its own makes the same shapes
// take the other road, and their rows come out the same.
TEST(Rasteriser, BothSortRoadsGiveTheSameRows) {
  auto pm = make(30000, 80);
  std::mt19937 rng(37);
  for (int round = 0; round < 20; ++round) {
    std::vector<Polygon> shapes;
    for (int i = 0; i < 3; ++i) shapes.push_back(randomPolygon(rng, -5, 70, 3 + static_cast<int>(rng() % 6)));
    shapes.push_back(star(30, 30, 28, 9, 7, round * 0.2));
    ZVGRasteriser narrow, wide;
    narrow.beginDraw(pm.get(), round & 1);
    ASSERT_TRUE(feed(narrow, shapes) && narrow.finish());
    std::vector<Polygon> withSpeck = shapes;
    withSpeck.push_back(rect(29000.5, 76, 29001.25, 77.5));
    wide.beginDraw(pm.get(), round & 1);
    ASSERT_TRUE(feed(wide, withSpeck) && wide.finish());
    ASSERT_EQ(rowsOf(narrow, -2, 76), rowsOf(wide, -2, 76)) << "round " << round;
  }
}

// A pass of few cells over few pixels (up to 32 x 32) is placed by a count
// per pixel, or has each pixel's cells summed where they crowd the pixels;
// a speck far to the right (rows by rows) or far below (column first) sends
// the same small shapes down the other roads, and every road gives the same
// rows.  Some passes fill more than one block of cells.
TEST(Rasteriser, SmallPassesSortAsTheOtherRoads) {
  auto pm = make(30000, 80);
  std::mt19937 rng(41);
  int overOneBlock = 0;
  for (int round = 0; round < 200; ++round) {
    std::uniform_real_distribution<double> at(-2, 40), size(0.2, round % 2 ? 14 : 29);
    const double x = at(rng), y = at(rng), s = size(rng);
    std::vector<Polygon> shapes;
    for (int i = 0; i < 1 + round % 3; ++i)
      shapes.push_back(randomPolygon(rng, 0, s, 3 + static_cast<int>(rng() % 6)));
    for (Polygon &p : shapes)
      for (Pt &q : p) q = {q.x + x, q.y + y};
    ZVGRasteriser small;
    small.beginDraw(pm.get(), round & 1);
    ASSERT_TRUE(feed(small, shapes));
    if (!small.finish()) continue;  // a sliver inside one pixel's edge may cover nothing
    overOneBlock += small.cellCount() > ZVGRasteriser::kCellsPerBlock;
    for (const Polygon &speck : {rect(29000.5, 76, 29001.25, 77.5), rect(60.5, 76, 61.25, 77.5)}) {
      std::vector<Polygon> withSpeck = shapes;
      withSpeck.push_back(speck);
      ZVGRasteriser other;
      other.beginDraw(pm.get(), round & 1);
      ASSERT_TRUE(feed(other, withSpeck) && other.finish());
      ASSERT_EQ(rowsOf(small, -2, 76), rowsOf(other, -2, 76)) << "round " << round;
    }
  }
  EXPECT_GT(overOneBlock, 5);
}
