// Out-of-memory sweeps over the graphics operations that allocate: every
// allocation fails in turn, once and from then on.  Each run must end with
// the full result or the false / null / empty one, nothing leaked, and the
// object still usable once memory is back.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace zorva;
using zv_test::sweepAllocations;

namespace {

ZVPoint P(double x, double y) { return ZVPoint(ZVUnit32<8>::fromDouble(x), ZVUnit32<8>::fromDouble(y)); }
ZVUnit32<8> U(double v) { return ZVUnit32<8>::fromDouble(v); }

std::string str(const ZVString &s) {
  return s.getChars() ? std::string(s.getChars(), s.getLength()) : std::string();
}

// Operations and points of a path, for comparing states.
std::vector<int32_t> contents(const ZVGPath &p) {
  std::vector<int32_t> out;
  for (unsigned i = 0; i < p.getNumOps(); ++i)
    out.push_back(p.getOp(i));
  out.push_back(-1);
  for (unsigned i = 0; i < p.getNumPoints(); ++i) {
    out.push_back(p.getPoint(i).x.raw);
    out.push_back(p.getPoint(i).y.raw);
  }
  return out;
}

TEST(GraphicsFaultSweep, PathBuildingCopiesTextAndLengths) {
  ZVGPath other;
  ASSERT_TRUE(other.moveTo(P(7, 7)) && other.lineTo(P(8, 9)) && other.closePath());
  ZVGPath full;
  ASSERT_TRUE(full.moveTo(P(1, 2)) && full.lineTo(P(3, 4)) && full.bezier3To(P(5, 5), P(6, 2)) &&
              full.bezier4To(P(1, 1), P(2, 2), P(3, 3)) && full.closePath() &&
              full.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(9), U(9)), U(2), U(2)) &&
              full.ellipse(P(4, 4), U(3), U(2)) && full.path(other));
  const std::string text = str(full.toString());
  ZVArray<ZVUnit32<8>, 1> fullLengths;
  const ZVUnit32<8> length = full.calculateLength(fullLengths);

  EXPECT_GT(sweepAllocations([&] {
              // Each builder either succeeds or leaves the path as it was.
              ZVGPath p;
              const std::vector<int32_t> none = contents(p);
              using Step = bool (*)(ZVGPath &, const ZVGPath &);
              const Step steps[] = {
                  [](ZVGPath &q, const ZVGPath &) { return q.moveTo(P(1, 2)); },
                  [](ZVGPath &q, const ZVGPath &) { return q.lineTo(P(3, 4)); },
                  [](ZVGPath &q, const ZVGPath &) { return q.bezier3To(P(5, 5), P(6, 2)); },
                  [](ZVGPath &q, const ZVGPath &) { return q.bezier4To(P(1, 1), P(2, 2), P(3, 3)); },
                  [](ZVGPath &q, const ZVGPath &) { return q.closePath(); },
                  [](ZVGPath &q, const ZVGPath &) {
                    return q.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(9), U(9)), U(2), U(2));
                  },
                  [](ZVGPath &q, const ZVGPath &) { return q.ellipse(P(4, 4), U(3), U(2)); },
                  [](ZVGPath &q, const ZVGPath &o) { return q.path(o); },
              };
              bool all = true;
              for (Step step : steps) {
                const std::vector<int32_t> before = contents(p);
                if (!step(p, other)) {
                  all = false;
                  EXPECT_EQ(contents(p), before);
                }
              }
              if (all) {
                EXPECT_EQ(contents(p), contents(full));
              }
              (void)none;
              // Copies are whole or empty.
              ZVGPath copy(full);
              EXPECT_TRUE(copy.isEmpty() || contents(copy) == contents(full));
              ZVGPath moved(full, ZVTransform());
              EXPECT_TRUE(moved.isEmpty() || contents(moved) == contents(full));
              ZVGPath assigned;
              assigned.moveTo(P(0, 0));
              assigned = full;
              EXPECT_TRUE(assigned.isEmpty() || contents(assigned) == contents(full));
              ZVString t = full.toString();
              EXPECT_TRUE(t.isNull() || str(t) == text);
              ZVArray<ZVUnit32<8>, 1> lengths;
              EXPECT_EQ(full.calculateLength(lengths).raw, length.raw);
              EXPECT_TRUE(lengths.getCount() == 0 || lengths.getCount() == fullLengths.getCount());
            }),
            0);
}

TEST(GraphicsFaultSweep, FloatPathsAndGradientDescriptions) {
  ZVGPathF other;
  ASSERT_TRUE(other.moveTo(ZVPointF(1, 1)) && other.lineTo(ZVPointF(5, 1)));
  EXPECT_GT(sweepAllocations([&] {
              ZVGPathF p;
              bool ok = p.moveTo(ZVPointF(0.5f, 0.5f));
              ok = p.lineTo(ZVPointF(3, 4)) && ok;
              ok = p.bezier4To(ZVPointF(1, 1), ZVPointF(2, 2), ZVPointF(3, 3)) && ok;
              ok = p.rectangle(ZVRect<float>(0, 0, 4, 4), 1, 1) && ok;
              ok = p.ellipse(ZVPointF(2, 2), 1, 1) && ok;
              ok = p.path(other) && ok;
              ok = p.closePath() && ok;
              ZVGPathF copy(p);
              ZVGPathF mapped(p, ZVTransformF());
              ZVGPathF assigned;
              assigned = p;
              // A copy that cannot get its storage is an empty path.
              if (ok) {
                const unsigned ops = p.getPrivates()->getNumOps();
                for (const ZVGPathF *c : {&copy, &mapped, &assigned})
                  EXPECT_TRUE(c->isEmpty() || c->getPrivates()->getNumOps() == ops);
              }
              // Usable again with memory back.
              ZVMemoryTestSeam::disarm();
              ZVGPathF again;
              EXPECT_TRUE(again.moveTo(ZVPointF(1, 1)));
              again = p;
            }),
            0);

  EXPECT_GT(sweepAllocations([] {
              ZVGGradientF *g = ZVGGradientF::create();
              if (!g)
                return;
              for (int i = 0; i < 12; ++i)
                g->addStop(i / 11.0f, 1, 0.5f, 0, 1);
              const unsigned n = g->getPrivates()->getStops().getCount();
              EXPECT_LE(n, 12u);
              ZVGGradientF::destroy(g);
            }),
            0);
}

TEST(GraphicsFaultSweep, PixMapCreation) {
  ZVTestPlatform platform;
  EXPECT_GT(sweepAllocations([&] {
              for (uint32_t bits : {16u, 24u, 32u}) {
                ZVPixMap *pm = platform.createPixMap(7, 5, bits);
                if (pm) {
                  EXPECT_EQ(pm->getWidth(), 7u);
                  EXPECT_EQ(pm->getHeight(), 5u);
                  if (bits == 32) {
                    EXPECT_TRUE(pm->clear(0xFF102030));
                    EXPECT_EQ(pm->getPixel(6, 4), 0xFF102030u);
                  }
                }
                delete pm;
              }
            }),
            0);
}

// Coverage of every pixel of the last pass, row by row.
std::vector<uint32_t> coverage(const ZVGRasteriser &r, int w, int h) {
  std::vector<uint32_t> cov(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y) {
    uint32_t n = 0;
    const ZVGCell *cells = r.rowCells(y, &n);
    int32_t cover = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const ZVGCell &c = cells[i];
      if (c.x >= 0 && c.x < w)
        cov[y * w + c.x] = ZVGRasteriser::coverageNonZero(cover + c.cover, c.area);
      cover += c.cover;
      const int32_t end = i + 1 < n ? cells[i + 1].x : w;
      for (int32_t x = c.x + 1; x < end; ++x)
        if (x >= 0 && x < w)
          cov[y * w + x] = ZVGRasteriser::coverageNonZeroSpan(cover);
    }
  }
  return cov;
}

// A star of many edges: enough cells for several blocks and a sort.
bool star(ZVGRasteriser &r) {
  const int points = 23;
  for (int i = 0; i <= points; ++i) {
    const double a = i * 2 * 3.14159265358979 * 9 / points;
    const int32_t x = static_cast<int32_t>((40 + 37 * std::cos(a)) * 256);
    const int32_t y = static_cast<int32_t>((40 + 37 * std::sin(a)) * 256);
    if (!r.addPathOp(i ? ZVGPath::OpLine : ZVGPath::OpMove, x, y))
      return false;
  }
  return r.finish();
}

TEST(GraphicsFaultSweep, ARasteriserPassThatRanOutOfMemoryLeavesTheRasteriserUsable) {
  ZVTestPlatform platform;
  ZVPixMap *pm = platform.createPixMap(80, 80, 32);
  ASSERT_NE(pm, nullptr);
  ZVGRasteriser reference;
  reference.beginDraw(pm, 0);
  ASSERT_TRUE(star(reference));
  ASSERT_GT(reference.cellCount(), 2 * ZVGRasteriser::kCellsPerBlock);
  const std::vector<uint32_t> expected = coverage(reference, 80, 80);

  EXPECT_GT(sweepAllocations([&] {
              ZVGRasteriser r;
              r.beginDraw(pm, 0);
              if (star(r)) {
                EXPECT_EQ(coverage(r, 80, 80), expected);
              }
              // The next pass, with memory back, gives the full result.
              ZVMemoryTestSeam::disarm();
              r.beginDraw(pm, 0);
              ASSERT_TRUE(star(r));
              EXPECT_EQ(coverage(r, 80, 80), expected);
            }),
            3);
  delete pm;
}

// Every pixel of a pixmap, for comparing whole drawings.
std::vector<uint32_t> pixels(ZVPixMap &pm) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < pm.getHeight(); ++y)
    for (uint32_t x = 0; x < pm.getWidth(); ++x)
      out.push_back(pm.getPixel(static_cast<int>(x), static_cast<int>(y)));
  return out;
}

// A dashed, curved outline with many cells: several cell blocks per pass.
ZVGPath wavyPath() {
  ZVGPath p;
  p.moveTo(P(2, 30));
  for (int i = 0; i < 2; ++i)
    p.bezier4To(P(6 + i * 30, 0), P(20 + i * 30, 60), P(32 + i * 30, 30));
  p.lineTo(P(70, 70));
  p.lineTo(P(2, 70));
  p.closePath();
  return p;
}

// Each pass of the processor either gives its full result or fails without
// touching its output; with memory back, the same processor gives the full
// result again.
TEST(GraphicsFaultSweep, PathProcessorPasses) {
  ZVTestPlatform platform;
  const ZVGPath path = wavyPath();
  const ZVTransform identity;
  ZVArray<ZVUnit32<8>, 1> dash;
  ASSERT_TRUE(dash.append(U(12)) && dash.append(U(3)));
  auto configure = [&](ZVGPathProcessor &p) {
    p.setColour(0xFF3060C0);
    EXPECT_TRUE(p.setDash(dash, U(1)));  // before the sweep arms: must hold
  };
  ZVPixMap *blank = platform.createPixMap(80, 80, 32);
  ZVPixMap *pm = platform.createPixMap(80, 80, 32);
  ASSERT_TRUE(blank && pm);
  ASSERT_TRUE(blank->clear(0) && pm->clear(0));
  ZVGPathProcessor reference(path, identity, 3, 4, ZVGJoinBevel, ZVGCapSquare);
  configure(reference);
  ASSERT_TRUE(reference.drawFill(pm) && reference.drawStroke(pm));
  const std::vector<uint32_t> drawn = pixels(*pm), empty = pixels(*blank);
  ZVGPath refOutline;
  ASSERT_TRUE(reference.processPath(refOutline));
  ZVGScanlineHolder refHolder;
  ASSERT_TRUE(reference.fillScanlineHolder(&refHolder, true));
  const bool refHit = reference.isPointInside(40, 50, false);

  ZVGPathProcessor p(path, identity, 3, 4, ZVGJoinBevel, ZVGCapSquare);
  configure(p);
  // A first round of passes: the rasteriser keeps its cell blocks and
  // sorting arrays from pass to pass, which the sweep must not count as
  // leaks.
  {
    ZVGPath outline;
    ZVGScanlineHolder holder;
    ASSERT_TRUE(p.drawFill(pm) && p.drawStroke(pm) && p.processPath(outline) &&
                p.fillScanlineHolder(&holder, true));
  }
  long passes = sweepAllocations([&] {
    // drawFill and drawStroke share the target: compare after both.
    pm->clear(0);
    const bool fill = p.drawFill(pm);
    const bool stroke = p.drawStroke(pm);
    const std::vector<uint32_t> now = pixels(*pm);
    if (fill && stroke) {
      EXPECT_EQ(now, drawn);
    } else if (!fill && !stroke) {
      EXPECT_EQ(now, empty);
    }
    ZVGPath outline;
    if (p.processPath(outline)) {
      EXPECT_EQ(contents(outline), contents(refOutline));
    }
    ZVGScanlineHolder holder;
    if (p.fillScanlineHolder(&holder, true)) {
      EXPECT_EQ(holder.hasSpans(), refHolder.hasSpans());
      EXPECT_EQ(holder.firstRow(), refHolder.firstRow());
      EXPECT_EQ(holder.endRow(), refHolder.endRow());
    } else {
      EXPECT_FALSE(holder.hasSpans());  // a failed holder covers nothing
    }
    (void)p.isPointInside(40, 50, false);
    // Usable with memory back.
    ZVMemoryTestSeam::disarm();
    pm->clear(0);
    EXPECT_TRUE(p.drawFill(pm) && p.drawStroke(pm));
    EXPECT_EQ(pixels(*pm), drawn);
    EXPECT_EQ(p.isPointInside(40, 50, false), refHit);
  });
  EXPECT_GT(passes, 0);
  delete blank;
  delete pm;
}

// Drawing through the context's temporary pixmaps (shadow, operator, clip
// path) under every allocation failure; with memory back the scene draws in
// full.
TEST(GraphicsFaultSweep, ContextDrawingThroughTemporaryPixMaps) {
  ZVTestPlatform platform;
  ASSERT_TRUE(platform.initialiseGlobals());
  ZVPixMap *target = platform.createPixMap(48, 40, 32);
  ASSERT_NE(target, nullptr);
  ZVGPathF shape, clip;
  ASSERT_TRUE(shape.ellipse(ZVPointF(22, 18), 14, 10) && shape.rectangle(ZVRect<float>(4, 20, 30, 34), 3, 3));
  ASSERT_TRUE(clip.ellipse(ZVPointF(24, 20), 20, 16));
  const float dash[] = {4, 2};
  auto scene = [&](ZVGContext &c) {
    c.setFillColour(0xC0208040);
    c.setStrokeColour(0xFF802010);
    c.setStrokeThickness(2.5f);
    c.setLineDash(dash, 2, 1);
    c.setShadow(ZVPointF(2, 3), 1.5f, 0x80000000);
    c.setBlendMode(ZVG_COMP_SRC_ATOP);
    c.setClipPath(clip, ZVGFillNonZero);
    c.drawPath(shape);
  };
  auto full = [&] {
    target->clear(0xFF204060);
    ZVGContext c(target);
    scene(c);
    return pixels(*target);
  };
  const std::vector<uint32_t> expected = full();
  EXPECT_GT(sweepAllocations([&] {
              target->clear(0xFF204060);
              {
                ZVGContext c(target);
                scene(c);
              }
              // The context is gone: the target keeps no mask of it, and
              // with memory back the scene draws in full.
              EXPECT_EQ(target->getClipMask(), nullptr);
              ZVMemoryTestSeam::disarm();
              EXPECT_EQ(full(), expected);
            }),
            3);
  delete target;
  platform.finalise();
}

// Clip regions made from a path and copied: whole, or covering nothing
// (which clips everything away), never partly filled.
TEST(GraphicsFaultSweep, ClipRegionsAndTheirCopies) {
  const ZVGPath path = wavyPath();
  const ZVTransform identity;
  ZVGClipRegion *reference = ZVGClipRegion::create(path, identity, 0);
  ASSERT_TRUE(reference && reference->hasSpans());
  EXPECT_GT(sweepAllocations([&] {
              ZVGClipRegion *r = ZVGClipRegion::create(path, identity, 0);
              if (r) {
                if (r->hasSpans()) {
                  EXPECT_EQ(r->firstRow(), reference->firstRow());
                  EXPECT_EQ(r->endRow(), reference->endRow());
                }
                delete r;
              }
              ZVGClipRegion copy(*reference);
              if (copy.hasSpans()) {
                EXPECT_EQ(copy.firstRow(), reference->firstRow());
              } else {
                EXPECT_EQ(copy.firstRow(), 32767);
              }
            }),
            2);
  delete reference;
}

// The PNG-in-base64 export: the full text or the empty string.
TEST(GraphicsFaultSweep, PixMapExportAsBase64Png) {
  ZVTestPlatform platform;
  ZVPixMap *pm = platform.createPixMap(9, 7, 32);
  ASSERT_NE(pm, nullptr);
  ASSERT_TRUE(pm->clear(0x80402010));
  const std::string expected = str(ZVGContext::createPixMapEncodingBase64(pm));
  ASSERT_FALSE(expected.empty());
  EXPECT_GT(sweepAllocations([&] {
              const std::string text = str(ZVGContext::createPixMapEncodingBase64(pm));
              EXPECT_TRUE(text.empty() || text == expected);
              EXPECT_FALSE(pm->isLocked());
            }),
            3);
  delete pm;
}

// A fresh processor per run, as the drawing context makes one per drawing:
// a solid fill, a gradient fill and a dashed, round-joined stroke, each into
// its own cleared pixmap.  A run whose allocation failed either answers false
// (and says so in the log) or paints exactly what the unfailed run paints;
// a true answer over a partial picture is the fault this guards against.
TEST(GraphicsFaultSweep, EachProcessorDrawingIsWholeOrAnswersFalse) {
  ZVTestPlatform platform;
  const ZVGPath path = wavyPath();
  const ZVTransform identity;
  ZVGPaintServerLinear gradient;
  gradient.reset();
  gradient.setP0(P(0, 0));
  gradient.setP1(P(80, 40));
  gradient.addStop(ZVUnit32<16>(0), ZVColour(0xFF2040C0u));
  gradient.addStop(ZVUnit32<16>(0x10000), ZVColour(0xFFC04020u));
  gradient.created();
  gradient.transform(identity);
  ZVArray<ZVUnit32<8>, 1> dash;
  ASSERT_TRUE(dash.append(U(9)) && dash.append(U(4)) && dash.append(U(2)));

  enum Kind { kSolidFill, kGradientFill, kDashedStroke };
  ZVPixMap *pm = platform.createPixMap(80, 80, 32);
  ASSERT_NE(pm, nullptr);
  // One drawing of the given kind into the cleared pixmap; false when the
  // drawing (or, for the stroke, copying its dash pattern) failed.
  auto draw = [&](Kind kind) {
    EXPECT_TRUE(pm->clear(0xFF101010));
    ZVGPathProcessor p(path, identity, 5, 4, ZVGJoinRound, ZVGCapRound);
    p.setColour(0xFF3060C0);
    switch (kind) {
    case kSolidFill: return p.drawFill(pm);
    case kGradientFill: p.setPaintServer(&gradient); return p.drawFill(pm);
    case kDashedStroke: return p.setDash(dash, U(3)) && p.drawStroke(pm);
    }
    return false;
  };
  for (Kind kind : {kSolidFill, kGradientFill, kDashedStroke}) {
    SCOPED_TRACE(::testing::Message() << "drawing " << kind);
    ASSERT_TRUE(draw(kind));
    const std::vector<uint32_t> expected = pixels(*pm);
    long failedRuns = 0;
    EXPECT_GT(sweepAllocations([&] {
                platform.clearOutput();
                if (draw(kind)) {
                  EXPECT_TRUE(pixels(*pm) == expected) << "true over a partial picture";
                } else {
                  ++failedRuns;
                  const bool dashCopyFailed = kind == kDashedStroke && platform.output(LOG_ERROR).empty();
                  if (!dashCopyFailed) {
                    EXPECT_NE(platform.output(LOG_ERROR).find("Drawing failed"), std::string::npos);
                  }
                }
              }),
              3);
    EXPECT_GT(failedRuns, 0);
  }
  delete pm;
}

}  // namespace
