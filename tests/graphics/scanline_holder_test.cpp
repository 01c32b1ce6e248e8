// Scanline holders: counting, writing with long runs split, copying with
// trimming and failure values, filling from paths, and clip regions that
// fail closed.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGScanlineHolder.h"

#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVTransform.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPaintServerRadial.h"
#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathProcessor.h"
#include "tests/support/ZVHeapPixMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zorva;

namespace {

struct Run {
  int y, x1, x2;
  uint8_t coverage;
};

// Both passes over the same rows, as every writer does.
template <class Sink> void replay(Sink &sink, const std::vector<Run> &runs) {
  int row = INT32_MIN;
  for (const Run &r : runs) {
    if (r.y != row) {
      sink.beginRow(r.y);
      row = r.y;
    }
    if (r.x2 > r.x1)
      sink.addSpan(r.x1, r.x2, r.coverage);
  }
  sink.end();
}

ZVGScanlineHolder *build(const std::vector<Run> &runs, unsigned *counted = nullptr) {
  ZVGSpanCounter counter;
  replay(counter, runs);
  int minX, first, end;
  unsigned spans;
  counter.getExtent(minX, first, end, spans);
  if (counted)
    *counted = spans;
  ZVGScanlineHolder *h = new ZVGScanlineHolder(counter);
  if (h && h->hasSpans())
    replay(*h, runs);
  return h;
}

// Spans of one row as (x, length, coverage) triples, raw from the table.
std::vector<ZVGSpan> spansOf(const ZVGScanlineHolder &h, int y) {
  std::vector<ZVGSpan> out;
  for (const ZVGSpan *s = h.row(y); s && s->coverage; ++s)
    out.push_back(*s);
  return out;
}

ZVGPath rectPath(int l, int t, int r, int b) {
  ZVGPath p;
  p.rectangle(ZVRect<ZVUnit32<8>>(ZVUnit32<8>(l * 256), ZVUnit32<8>(t * 256),
                                  ZVUnit32<8>(r * 256), ZVUnit32<8>(b * 256)),
              ZVUnit32<8>(0), ZVUnit32<8>(0));
  return p;
}

}  // namespace

TEST(ScanlineHolder, LongRunsSplitAndCountingNeverFallsShort) {
  struct Case {
    int length;
    std::vector<int> pieces;
    unsigned counted;  // spans + the final terminator
  } cases[] = {
      {600, {255, 255, 90}, 3 + 1},
      {510, {255, 255}, 3 + 1},  // counted one more than written
      {255, {255}, 1 + 1},
      {256, {255, 1}, 2 + 1},
      {1, {1}, 1 + 1},
  };
  for (const Case &c : cases) {
    unsigned counted = 0;
    ZVGScanlineHolder *h = build({{5, 10, 10 + c.length, 200}}, &counted);
    ASSERT_TRUE(h && h->hasSpans());
    EXPECT_EQ(counted, c.counted) << c.length;
    std::vector<ZVGSpan> got = spansOf(*h, 5);
    ASSERT_EQ(got.size(), c.pieces.size()) << c.length;
    int x = 10;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, x);
      EXPECT_EQ(got[i].length, c.pieces[i]);
      EXPECT_EQ(got[i].coverage, 200);
      x += c.pieces[i];
    }
    EXPECT_EQ(h->firstRow(), 5);
    EXPECT_EQ(h->endRow(), 6);
    EXPECT_EQ(h->xOrigin(), 10);
    delete h;
  }
}

TEST(ScanlineHolder, RowsWithoutSpansReadAsEmpty) {
  // Row 2 begun but empty; rows 3..4 never begun; row 5 has two spans.
  ZVGScanlineHolder *h =
      build({{1, 0, 4, 255}, {2, 0, 0, 0}, {5, -3, 2, 17}, {5, 2, 9, 255}});
  ASSERT_TRUE(h && h->hasSpans());
  EXPECT_EQ(h->firstRow(), 1);
  EXPECT_EQ(h->endRow(), 6);
  EXPECT_EQ(h->xOrigin(), -3);
  EXPECT_EQ(spansOf(*h, 1).size(), 1u);
  EXPECT_EQ(h->row(2), nullptr);  // only its terminator
  EXPECT_EQ(h->row(3), nullptr);
  EXPECT_EQ(h->row(4), nullptr);
  std::vector<ZVGSpan> r5 = spansOf(*h, 5);
  ASSERT_EQ(r5.size(), 2u);  // touching spans stay separate
  EXPECT_EQ(r5[0].x, -3);
  EXPECT_EQ(r5[1].x, 2);
  EXPECT_EQ(h->row(0), nullptr);
  EXPECT_EQ(h->row(6), nullptr);
  delete h;
}

TEST(ScanlineHolder, WriterThatStraysFromItsCountStaysInBounds) {
  ZVGSpanCounter counter;
  counter.beginRow(0);
  counter.addSpan(0, 10, 255);
  counter.end();
  ZVGScanlineHolder h(counter);
  ASSERT_TRUE(h.hasSpans());
  h.beginRow(0);
  for (int i = 0; i < 100; ++i)
    h.addSpan(i * 10, i * 10 + 9, 255);
  h.beginRow(7);  // outside the counted rows
  h.addSpan(0, 5, 255);
  h.end();
  EXPECT_EQ(h.endRow(), 1);
  size_t n = spansOf(h, 0).size();
  EXPECT_LE(n, 1u);
}

TEST(ScanlineHolder, CopyTrimsAfterTheLastRowWithSpans) {
  ZVGScanlineHolder *h = build({{0, 0, 300, 255}, {1, 4, 8, 9}, {3, 0, 0, 0}});
  ASSERT_TRUE(h && h->hasSpans());
  ZVGScanlineHolder copy(*h);
  ASSERT_TRUE(copy.hasSpans());
  EXPECT_EQ(copy.firstRow(), 0);
  EXPECT_EQ(copy.endRow(), 4);  // the row table keeps the full range
  EXPECT_EQ(spansOf(copy, 0).size(), 2u);
  std::vector<ZVGSpan> r1 = spansOf(copy, 1);
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1[0].x, 4);
  EXPECT_EQ(r1[0].length, 4);
  EXPECT_EQ(r1[0].coverage, 9);
  EXPECT_EQ(copy.row(2), nullptr);
  EXPECT_EQ(copy.row(3), nullptr);
  delete h;
}

TEST(ScanlineHolder, CopiesOfEmptyHoldersCoverNothing) {
  ZVGScanlineHolder empty;
  ZVGScanlineHolder a(empty);
  EXPECT_FALSE(a.hasSpans());

  // Rows begun but none with a span entry: the failure values.
  ZVGSpanCounter counter;
  counter.beginRow(4);
  counter.end();
  ZVGScanlineHolder noRows(counter);
  ASSERT_TRUE(noRows.hasSpans());
  noRows.end();  // nothing begun in the writing pass
  EXPECT_EQ(noRows.endRow(), noRows.firstRow());
  ZVGScanlineHolder b(noRows);
  EXPECT_FALSE(b.hasSpans());
  EXPECT_EQ(b.firstRow(), 32767);
  EXPECT_EQ(b.endRow(), 32768);
}

TEST(ScanlineHolder, EveryFailedAllocationLeavesNoArraysAndNoLeak) {
  ZVGScanlineHolder *source = build({{0, 0, 40, 255}, {2, 5, 6, 10}});
  ASSERT_TRUE(source && source->hasSpans());
  for (long n = 0; n < 4; ++n) {
    const long live = ZVMemoryTestSeam::liveBlocks();
    {
      ZVMemoryTestSeam::failAfter(n);
      ZVGScanlineHolder copy(*source);
      ZVMemoryTestSeam::disarm();
      if (!copy.hasSpans()) {
        EXPECT_EQ(copy.firstRow(), 32767);
        EXPECT_EQ(copy.endRow(), 32768);
      } else {
        EXPECT_EQ(spansOf(copy, 2).size(), 1u);
      }
      ZVMemoryTestSeam::failAfter(n);
      ZVGScanlineHolder sized;
      bool ok = sized.allocate(0, 0, 3, 5);
      ZVMemoryTestSeam::disarm();
      EXPECT_EQ(ok, sized.hasSpans());
    }
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
  }
  delete source;
  ZVGScanlineHolder bad;
  EXPECT_FALSE(bad.allocate(0, 0, 1, 0x40000000u));  // beyond 32-bit storage
  EXPECT_FALSE(bad.allocate(0, 10, 5, 4));          // inverted rows
  EXPECT_FALSE(bad.hasSpans());
}

TEST(ScanlineHolder, FilledFromARectangleRecordsItsPixels) {
  ZVGPath p = rectPath(10, 10, 20, 20);
  ZVTransform identity;
  ZVGScanlineHolder h;
  ASSERT_TRUE(h.fillPath(p, identity, 0));
  ASSERT_TRUE(h.hasSpans());
  EXPECT_EQ(h.firstRow(), 10);
  EXPECT_EQ(h.endRow(), 20);
  for (int y = 10; y < 20; ++y) {
    std::vector<ZVGSpan> s = spansOf(h, y);
    ASSERT_EQ(s.size(), 1u) << y;
    EXPECT_EQ(s[0].x, 10);
    EXPECT_EQ(s[0].length, 10);
    EXPECT_EQ(s[0].coverage, 255);
  }
}

TEST(ScanlineHolder, ClipRegionsOfNothingHaveNoSpans) {
  ZVTransform identity;
  ZVGPath empty;
  ZVGClipRegion *a = ZVGClipRegion::create(empty, identity, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->hasSpans());  // covers nothing: as a clip it hides all
  delete a;

  ZVGPath above = rectPath(0, -40, 50, -10);
  ZVGClipRegion *b = ZVGClipRegion::create(above, identity, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasSpans());
  delete b;

  ZVGPath flat = rectPath(5, 5, 50, 5);  // zero area
  ZVGClipRegion *c = ZVGClipRegion::create(flat, identity, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->hasSpans());
  delete c;
}

TEST(ScanlineHolder, ClipRegionCreationSurvivesEveryFailedAllocation) {
  ZVTransform identity;
  ZVGPath p;
  ASSERT_TRUE(p.ellipse(ZVPoint::fromRaw(40 * 256, 30 * 256), ZVUnit32<8>(20 * 256),
                        ZVUnit32<8>(10 * 256)));
  for (long n = 0; n < 40; ++n) {
    const long live = ZVMemoryTestSeam::liveBlocks();
    ZVMemoryTestSeam::failAfter(n);
    ZVGClipRegion *r = ZVGClipRegion::create(p, identity, 0);
    ZVMemoryTestSeam::disarm();
    // Null only when the region itself cannot be had; otherwise whole, or
    // without spans (which clips everything away), never partly filled.
    EXPECT_EQ(r == nullptr, n == 0);
    if (r) {
      if (r->hasSpans()) {
        EXPECT_EQ(r->firstRow(), 20);
        EXPECT_EQ(r->endRow(), 40);
      }
      delete r;
    }
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << n;
  }
}

// --- painting ------------------------------------------------------------------

namespace {

struct Canvas {
  std::unique_ptr<ZVHeapPixMap> pm{ZVHeapPixMap::create(40, 30, 32)};
  uint32_t at(int x, int y) { return pm->getPixel(x, y); }
};

}  // namespace

TEST(ScanlineHolder, PaintsAtAnOffsetInsideTheClip) {
  // Rows 0..2 of a holder at (5, -1): row 0 lands above the pixmap.
  ZVGScanlineHolder *h = build({{0, 0, 4, 255}, {1, 2, 6, 128}, {2, 0, 1, 255}});
  ASSERT_TRUE(h);
  Canvas c;
  ZVTransform identity;
  const ZVGHolderPaint paint{0, 0xFF0000FFu, nullptr};
  EXPECT_TRUE(h->render(c.pm.get(), 5, -1, paint, identity));
  EXPECT_EQ(c.at(7, 0), 0x80000080u);  // opaque blue at coverage 128
  EXPECT_EQ(c.at(6, 0), 0u);
  EXPECT_EQ(c.at(5, 1), 0xFF0000FFu);
  EXPECT_EQ(c.at(6, 1), 0u);
  c.pm->setClipRect(ZVRect<int>(0, 0, 40, 1));  // only row 0 is drawable
  const ZVGHolderPaint red{0, 0xFFFF0000u, nullptr};
  EXPECT_TRUE(h->render(c.pm.get(), 5, -1, red, identity));
  EXPECT_EQ(c.at(8, 0), 0xC0800040u);  // half red over half blue
  EXPECT_EQ(c.at(5, 1), 0xFF0000FFu);                         // outside the clip
  delete h;
}

TEST(ScanlineHolder, PaintingHonoursTheClipMask) {
  // Mask row 3: [10, 20) at 255 and [20, 30) at 128; the glyph covers row 3
  // from 0 to 40 at 255 and at 100.
  ZVGScanlineHolder *mask = build({{3, 10, 20, 255}, {3, 20, 30, 128}});
  ZVGScanlineHolder *glyph = build({{3, 0, 15, 255}, {3, 15, 40, 100}, {4, 0, 40, 255}});
  ASSERT_TRUE(mask && glyph);
  Canvas c;
  c.pm->setClipMask(mask);
  ZVTransform identity;
  EXPECT_TRUE(glyph->render(c.pm.get(), 0, 0, ZVGHolderPaint{0, 0xFF000000u, nullptr}, identity));
  EXPECT_EQ(c.at(9, 3), 0u);
  EXPECT_EQ(c.at(10, 3) >> 24, 255u);
  EXPECT_EQ(c.at(15, 3) >> 24, 100u);
  EXPECT_EQ(c.at(20, 3) >> 24, 100u * 128 / 255);  // truncating, as the sweeps do
  EXPECT_EQ(c.at(30, 3), 0u);
  EXPECT_EQ(c.at(12, 4), 0u);  // a mask row without spans hides its row

  // A mask without spans (a clip path that covered nothing) hides all.
  ZVGScanlineHolder nothing;
  c.pm->setClipMask(&nothing);
  EXPECT_TRUE(glyph->render(c.pm.get(), 0, 10, ZVGHolderPaint{0, 0xFF000000u, nullptr}, identity));
  for (int x = 0; x < 40; ++x)
    EXPECT_EQ(c.at(x, 13), 0u);
  c.pm->setClipMask(nullptr);
  delete mask;
  delete glyph;
}

TEST(ScanlineHolder, GradientHoldersPaintAsTheirPathsFill) {
  // A repeating linear gradient and a radial one: a holder made from the
  // path and painted paints exactly what filling the path does.
  ZVGPath p;
  ASSERT_TRUE(p.ellipse(ZVPoint::fromRaw(20 * 256 + 77, 15 * 256 + 3), ZVUnit32<8>(17 * 256),
                        ZVUnit32<8>(11 * 256)));
  ZVTransform identity;
  ZVGPaintServerLinear linear;
  linear.setP0(ZVPoint::fromRaw(3 * 256, 0));
  linear.setP1(ZVPoint::fromRaw(11 * 256, 5 * 256));
  linear.addStop(ZVUnit32<16>(0), ZVColour(0xFFFF0000u));
  linear.addStop(ZVUnit32<16>(0x10000), ZVColour(0x800000FFu));
  linear.setSpread(2);
  linear.created();
  ZVGPaintServerRadial radial;
  radial.setP0(ZVPoint::fromRaw(20 * 256, 15 * 256));
  radial.setP1(ZVPoint::fromRaw(20 * 256, 15 * 256));
  radial.setRadius(ZVUnit32<8>(9 * 256));
  radial.addStop(ZVUnit32<16>(0), ZVColour(0xFF00FF00u));
  radial.addStop(ZVUnit32<16>(0x10000), ZVColour(0xFF000000u));
  radial.created();
  ZVGScanlineHolder holder;
  ASSERT_TRUE(holder.fillPath(p, identity, 0));
  for (ZVGPaintServer *server : {static_cast<ZVGPaintServer *>(&linear),
                                 static_cast<ZVGPaintServer *>(&radial)}) {
    Canvas filled, painted;
    server->transform(identity);
    ZVGPathProcessor proc(p, identity);
    proc.setPaintServer(server);
    proc.setColour(0xC0000000u);
    ASSERT_TRUE(proc.drawFill(filled.pm.get()));
    ASSERT_TRUE(holder.render(painted.pm.get(), 0, 0, ZVGHolderPaint{1, 0xC0000000u, server},
                              identity));
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        ASSERT_EQ(painted.at(x, y), filled.at(x, y)) << x << "," << y;
  }
}
