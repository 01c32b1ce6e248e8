// Redraw lists: merging of dirty rectangles, scrolls, the batch, the cap at
// 127 rectangles, rectangles queued while a batch runs, drawing origins,
// and, on seeded random sequences, the area painted against pixman regions
// and the pixels against a model of the document.
#include "platform/ZVRedrawList.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#if ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace zorva;

namespace {

using Rect = ZVRect<int>;

// Records what the list calls; paint may run an action (to queue more).
struct Holder : ZVRedrawListHolder {
  void areaUpdated(const Rect &area, bool now) override {
    updated.push_back(area);
    updateNow.push_back(now);
  }
  void paint(ZVPixMap *pixmap) override {
    const Rect &c = pixmap->getClipRect();
    painted.push_back(Rect(c.left - pixmap->getDrawingOriginX(), c.top - pixmap->getDrawingOriginY(),
                           c.right - pixmap->getDrawingOriginX(),
                           c.bottom - pixmap->getDrawingOriginY()));
    if (onPaint)
      onPaint(pixmap);
  }
  void redrawRequested() override { ++requests; }

  std::vector<Rect> updated, painted;
  std::vector<bool> updateNow;
  int requests = 0;
  std::function<void(ZVPixMap *)> onPaint;
};

std::vector<Rect> queued(const ZVRedrawList &list) {
  std::vector<Rect> out;
  for (uint32_t i = 0; i < list.getRectCount(); ++i)
    out.push_back(list.getRect(i));
  return out;
}

class RedrawList : public ::testing::Test {
protected:
  RedrawList() : pixmap(ZVHeapPixMap::create(200, 150, 32)), list(holder) {
    list.setPixMap(pixmap.get());
    list.doRedraw(false);  // the whole pixmap, queued by setPixMap
    holder = Holder();
  }
  ~RedrawList() override { list.setPixMap(nullptr); }

  ZVTestPlatform platform;
  std::unique_ptr<ZVHeapPixMap> pixmap;
  Holder holder;
  ZVRedrawList list;
};

TEST_F(RedrawList, MergesByContainmentAndStrictOverlapOnly) {
  struct Case {
    Rect first, second;
    std::vector<Rect> expected;
    int requests;
  } cases[] = {
      {{0, 0, 10, 10}, {2, 2, 5, 5}, {{0, 0, 10, 10}}, 1},                      // contained: ignored
      {{0, 0, 10, 10}, {0, 0, 20, 20}, {{0, 0, 20, 20}}, 2},                    // replaced
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {{0, 0, 15, 15}}, 2},                    // united
      {{0, 0, 10, 10}, {10, 0, 20, 10}, {{0, 0, 10, 10}, {10, 0, 20, 10}}, 2},  // touching
      {{0, 0, 10, 10}, {3, 3, 3, 9}, {{0, 0, 10, 10}}, 1},                      // empty
  };
  for (const Case &c : cases) {
    Holder h;
    ZVRedrawList l(h);
    l.setPixMap(pixmap.get());
    l.doRedraw(false);
    h.requests = 0;
    l.queueRedraw(c.first);
    l.queueRedraw(c.second);
    EXPECT_EQ(queued(l), c.expected);
    EXPECT_EQ(h.requests, c.requests);
    l.setPixMap(nullptr);
  }
}

TEST_F(RedrawList, UnionRestartsTheScanSoNoQueuedRectanglesOverlap) {
  list.queueRedraw({0, 0, 10, 10});
  list.queueRedraw({20, 0, 30, 10});
  list.queueRedraw({40, 0, 50, 10});
  // Overlaps the last; the union then overlaps the first two.
  list.queueRedraw({5, 5, 45, 8});
  EXPECT_EQ(queued(list), (std::vector<Rect>{{0, 0, 50, 10}}));
}

TEST_F(RedrawList, The128thRectangleUnitesAllAndLaterOnesJoinIt) {
  for (int i = 0; i < 127; ++i)
    list.queueRedraw({i, 0, i + 1, 1 + i % 3});  // 127 disjoint columns
  EXPECT_EQ(list.getRectCount(), 127u);
  EXPECT_FALSE(list.isAllMerged());
  list.queueRedraw({150, 100, 151, 101});
  EXPECT_TRUE(list.isAllMerged());
  EXPECT_EQ(queued(list), (std::vector<Rect>{{0, 0, 151, 101}}));
  list.queueRedraw({190, 140, 191, 141});
  EXPECT_EQ(queued(list), (std::vector<Rect>{{0, 0, 191, 141}}));
  list.doRedraw(false);
  EXPECT_EQ(holder.painted, (std::vector<Rect>{{0, 0, 191, 141}}));
  EXPECT_FALSE(list.isAllMerged());
  list.queueRedraw({0, 0, 1, 1});
  list.queueRedraw({5, 5, 6, 6});
  EXPECT_EQ(list.getRectCount(), 2u);
}

TEST_F(RedrawList, StorageIsReusedBetweenBatches) {
  for (int batch = 0; batch < 2; ++batch) {  // both storages reach their size
    for (int i = 0; i < 100; ++i)
      list.queueRedraw({2 * i, 0, 2 * i + 1, 1});
    list.doRedraw(false);
  }
  const unsigned long injected = ZVMemoryTestSeam::injectedFailures();
  ZVMemoryTestSeam::failAfter(0, true);
  for (int i = 0; i < 100; ++i)
    list.queueRedraw({2 * i, 2, 2 * i + 1, 3});
  list.doRedraw(false);
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(ZVMemoryTestSeam::injectedFailures(), injected);  // nothing allocated
  EXPECT_EQ(holder.painted.size(), 300u);
}

TEST_F(RedrawList, ScrollCopiesMovesQueuedRectanglesAndQueuesTheUncoveredStrip) {
  list.queueRedraw({10, 10, 20, 20});  // inside: moves
  list.queueRedraw({95, 95, 105, 105});  // straddles the edge: stays
  list.queueScroll({0, 0, 100, 100}, 0, 10);
  ASSERT_EQ(list.getScrollCount(), 1u);
  EXPECT_EQ(list.getScroll(0).source, Rect(0, 0, 100, 90));
  EXPECT_EQ(list.getScroll(0).destX, 0);
  EXPECT_EQ(list.getScroll(0).destY, 10);
  const std::vector<Rect> q = queued(list);
  EXPECT_NE(std::find(q.begin(), q.end(), Rect(10, 20, 20, 30)), q.end());
  EXPECT_NE(std::find(q.begin(), q.end(), Rect(95, 95, 105, 105)), q.end());
  EXPECT_NE(std::find(q.begin(), q.end(), Rect(0, 0, 100, 10)), q.end());
  // The straddler's stale pixels that the scroll carried down are queued
  // too: {95, 95, 100, 100} went to {95, 105, 100, 110}, cut to the
  // scrolled rectangle: nothing left; a straddler higher up shows it.
  list.queueRedraw({90, 40, 110, 50});
  list.queueScroll({0, 0, 100, 100}, 0, 10);
  const std::vector<Rect> again = queued(list);
  EXPECT_NE(std::find(again.begin(), again.end(), Rect(90, 50, 100, 60)), again.end());
}

TEST_F(RedrawList, ScrollThatMovesEverythingOutRepaintsTheRectangle) {
  list.queueScroll({0, 0, 100, 100}, 0, 100);
  EXPECT_EQ(list.getScrollCount(), 0u);
  EXPECT_EQ(queued(list), (std::vector<Rect>{{0, 0, 100, 100}}));
  list.queueScroll({0, 0, 100, 100}, 0, 0);  // no movement: ignored
  list.queueScroll({0, 0, 0, 100}, 5, 0);    // empty: ignored
  EXPECT_EQ(list.getScrollCount(), 0u);
}

TEST_F(RedrawList, ScrollThatCannotBeStoredRepaintsItsRectangle) {
  list.queueRedraw({150, 0, 160, 10});
  ZVMemoryTestSeam::failAfter(0, false);
  list.queueScroll({0, 0, 100, 100}, 3, 4);
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(list.getScrollCount(), 0u);
  EXPECT_TRUE(list.isAllMerged());
  EXPECT_EQ(queued(list), (std::vector<Rect>{{0, 0, 160, 100}}));
}

TEST_F(RedrawList, BatchRunsScrollsThenRectanglesAndRestoresTheClip) {
  pixmap->setClipRect({5, 5, 150, 120});
  pixmap->setPixel(10, 10, 0xFF00FF00);
  list.queueScroll({0, 0, 100, 100}, 0, 10);
  list.queueRedraw({120, 0, 130, 10});
  list.doRedraw(true);
  EXPECT_EQ(pixmap->getPixel(10, 20), 0xFF00FF00u);  // copied
  ASSERT_EQ(holder.updated.size(), 3u);
  EXPECT_EQ(holder.updated[0], Rect(0, 0, 100, 100));  // the scroll: source and destination
  EXPECT_EQ(holder.painted, (std::vector<Rect>{{0, 0, 100, 10}, {120, 0, 130, 10}}));
  EXPECT_EQ(holder.updateNow, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(pixmap->getClipRect(), Rect(5, 5, 150, 120));
  EXPECT_FALSE(list.isRedrawPending());
}

TEST_F(RedrawList, PendingIsFalseDuringAnImmediateBatchOnly) {
  std::vector<bool> seen;
  holder.onPaint = [&](ZVPixMap *) { seen.push_back(list.isRedrawPending()); };
  list.queueRedraw({0, 0, 10, 10});
  EXPECT_TRUE(list.isRedrawPending());
  list.doRedraw(true);
  list.queueRedraw({0, 0, 10, 10});
  list.doRedraw(false);
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(RedrawList, WhatIsQueuedDuringABatchWaitsForTheNext) {
  int round = 0;
  holder.onPaint = [&](ZVPixMap *) {
    if (round++ == 0) {
      list.queueRedraw({0, 0, 50, 50});  // overlaps what is being painted
      list.queueScroll({0, 0, 60, 60}, 1, 0);
      list.doRedraw(false);  // nested: does nothing
    }
  };
  list.queueRedraw({0, 0, 20, 20});
  list.queueRedraw({100, 0, 120, 20});
  list.doRedraw(false);
  EXPECT_EQ(holder.painted, (std::vector<Rect>{{0, 0, 20, 20}, {100, 0, 120, 20}}));
  EXPECT_TRUE(list.isRedrawPending());
  EXPECT_EQ(list.getScrollCount(), 1u);
  holder.painted.clear();
  list.doRedraw(false);
  EXPECT_FALSE(holder.painted.empty());
  EXPECT_FALSE(list.isRedrawPending());
}

TEST_F(RedrawList, QueueCoordinatesAreDrawingCoordinates) {
  // With an origin of (30, 20), drawing point (0, 0) is buffer pixel (30, 20).
  std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(100, 80, 32));
  pm->setDrawingOrigin(30, 20);
  pm->setClipRect({-30, -20, 70, 60});
  Holder h;
  ZVRedrawList l(h);
  l.setPixMap(pm.get());
  EXPECT_EQ(queued(l), (std::vector<Rect>{{-30, -20, 70, 60}}));  // the whole pixmap
  l.doRedraw(false);
  h = Holder();
  pm->setPixel(30, 20, 0xFFFF0000);  // drawing (0, 0)
  l.queueScroll({0, 0, 40, 40}, 5, 0);
  l.doRedraw(false);
  EXPECT_EQ(pm->getPixel(35, 20), 0xFFFF0000u);  // drawing (5, 0)
  EXPECT_EQ(h.painted, (std::vector<Rect>{{0, 0, 5, 40}}));
  EXPECT_EQ(h.updated.back(), Rect(0, 0, 5, 40));
  l.setPixMap(nullptr);
}

TEST_F(RedrawList, NothingHappensWithoutAPixmapAndCoordinatesAtTheIntLimits) {
  Holder h;
  ZVRedrawList l(h);
  l.queueRedraw({0, 0, 10, 10});
  l.queueScroll({0, 0, 10, 10}, 1, 1);
  l.doRedraw(false);
  EXPECT_EQ(h.requests, 0);
  EXPECT_FALSE(l.isRedrawPending());
  // Far outside the pixmap: queued and painted under an empty clip, no wrap.
  const Rect huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  list.queueScroll(huge, INT_MAX, INT_MIN);
  list.queueScroll(huge, INT_MIN + 1, 7);
  list.queueScroll({INT_MAX - 10, 0, INT_MAX, 10}, -3, 0);
  list.queueRedraw({INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX});
  list.doRedraw(false);
  EXPECT_FALSE(list.isRedrawPending());
  EXPECT_EQ(pixmap->getClipRect(), Rect(0, 0, 200, 150));
}

TEST_F(RedrawList, QueueingSurvivesEveryAllocationFailure) {
  // Up to and past the 128th rectangle, with scrolls between: a failure
  // merges instead of losing a rectangle, and the list stays usable.
  zv_test::sweepAllocations([&] {
    Holder h;
    ZVRedrawList l(h);
    l.setPixMap(pixmap.get());
    l.doRedraw(false);
    for (int i = 0; i < 130; ++i) {
      l.queueRedraw({i, i % 7, i + 1, i % 7 + 1});
      if (i % 40 == 39)
        l.queueScroll({0, 0, 200, 150}, 1, 0);
    }
    EXPECT_LE(l.getRectCount(), 127u);
    l.doRedraw(false);
    // Every rectangle was painted or covered by what was.
    for (int i = 0; i < 130; ++i) {
      bool covered = false;
      for (const Rect &p : h.painted)
        covered = covered || (p.left <= i + 4 && p.right >= i + 1 && p.top <= i % 7 && p.bottom >= i % 7 + 1);
      EXPECT_TRUE(covered) << i;
    }
    l.setPixMap(nullptr);
  });
}

// --- seeded random sequences --------------------------------------------------

// A document the holder paints: one word per pixel of the view, changed by
// the test.  A scroll moves the words inside its rectangle; the pixels it
// uncovers get new words, as new content coming into view.
struct Document : ZVRedrawListHolder {
  Document(int w, int h, int ox, int oy) : w(w), h(h), ox(ox), oy(oy), words(size_t(w) * h) {
    for (uint32_t &v : words)
      v = fresh();
  }
  uint32_t fresh() { return 0xFF000000u | (next++ * 2654435761u >> 8); }
  uint32_t &at(int x, int y) { return words[size_t(y - oy) * w + (x - ox)]; }
  bool inside(int x, int y) const { return x >= ox && x < ox + w && y >= oy && y < oy + h; }

  void change(const Rect &r) {
    for (int y = std::max(r.top, oy); y < std::min(r.bottom, oy + h); ++y)
      for (int x = std::max(r.left, ox); x < std::min(r.right, ox + w); ++x)
        at(x, y) = fresh();
  }
  void scroll(const Rect &r, int dx, int dy) {
    std::vector<uint32_t> before = words;
    auto old = [&](int x, int y) { return before[size_t(y - oy) * w + (x - ox)]; };
    for (int y = std::max(r.top, oy); y < std::min(r.bottom, oy + h); ++y)
      for (int x = std::max(r.left, ox); x < std::min(r.right, ox + w); ++x) {
        const int sx = x - dx, sy = y - dy;
        const bool fromInside = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
        at(x, y) = fromInside && inside(sx, sy) ? old(sx, sy) : fresh();
      }
  }

  void areaUpdated(const Rect &area, bool) override { updated.push_back(area); }
  void paint(ZVPixMap *pm) override {
    const Rect &c = pm->getClipRect();  // buffer coordinates
    painted.push_back(Rect(c.left + ox, c.top + oy, c.right + ox, c.bottom + oy));
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x)
        pm->setPixel(x, y, at(x + ox, y + oy));
  }
  void redrawRequested() override {}

  int w, h, ox, oy;  // the view covers drawing [ox, ox + w) x [oy, oy + h)
  std::vector<uint32_t> words;
  uint32_t next = 1;
  std::vector<Rect> updated, painted;
};

Rect randomRect(std::mt19937 &rng, int ox, int oy, int w, int h) {
  std::uniform_int_distribution<int> x(ox - 8, ox + w + 8), y(oy - 8, oy + h + 8);
  int l = x(rng), r = x(rng), t = y(rng), b = y(rng);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return Rect(l, t, r, b);
}

TEST(RedrawListModel, PixelsEqualTheDocumentAfterScrollsAndChanges) {
  // Each batch: random changes and scrolls queued, one doRedraw; then every
  // pixel must be the document's.  A pixmap with a drawing origin too.
  ZVTestPlatform platform;
  for (int origin = 0; origin < 2; ++origin) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
      std::mt19937 rng(seed);
      const int w = 48, h = 36, ox = origin ? -17 : 0, oy = origin ? 9 : 0;
      std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(w, h, 32));
      pm->setDrawingOrigin(-ox, -oy);
      pm->setClipRect({ox, oy, ox + w, oy + h});
      Document doc(w, h, ox, oy);
      ZVRedrawList list(doc);
      list.setPixMap(pm.get());
      list.doRedraw(false);
      for (int batch = 0; batch < 8; ++batch) {
        const int ops = 1 + int(rng() % 12);
        for (int k = 0; k < ops; ++k) {
          if (rng() % 3 == 0) {
            const Rect r = randomRect(rng, ox, oy, w, h);
            const int dx = int(rng() % 21) - 10, dy = int(rng() % 21) - 10;
            doc.scroll(r, dx, dy);
            list.queueScroll(r, dx, dy);
          } else {
            const Rect r = randomRect(rng, ox, oy, w, h);
            doc.change(r);
            list.queueRedraw(r);
          }
        }
        list.doRedraw(false);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(pm->getPixel(x, y), doc.at(x + ox, y + oy))
                << "seed " << seed << " origin " << origin << " batch " << batch << " at " << x << ","
                << y;
      }
      list.setPixMap(nullptr);
    }
  }
}

#if ZV_HAVE_PIXMAN

struct Region {
  Region() { pixman_region32_init(&r); }
  ~Region() { pixman_region32_fini(&r); }
  void add(const Rect &x) {
    if (x.isEmpty()) return;
    pixman_region32_union_rect(&r, &r, x.left, x.top, unsigned(x.right - x.left),
                               unsigned(x.bottom - x.top));
  }
  bool covers(Region &o) {
    Region rest;
    pixman_region32_subtract(&rest.r, &o.r, &r);
    return !pixman_region32_not_empty(&rest.r);
  }
  bool equals(Region &o) { return pixman_region32_equal(&r, &o.r); }
  pixman_region32_t r;
};

TEST(RedrawListRegions, PaintedAreaCoversEverythingQueued) {
  // Queued rectangles (some straddling the pixmap) and scrolls: the area
  // painted must cover every queued rectangle, carried along by the scrolls
  // that follow it, and every strip a scroll uncovers.
  ZVTestPlatform platform;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(64, 48, 32));
    Document doc(64, 48, 0, 0);
    ZVRedrawList list(doc);
    list.setPixMap(pm.get());
    list.doRedraw(false);
    doc.painted.clear();
    Region expected;
    const int ops = 1 + int(rng() % 300);
    for (int k = 0; k < ops; ++k) {
      const Rect r = randomRect(rng, 0, 0, 64, 48);
      if (rng() % 5 == 0) {
        const int dx = int(rng() % 13) - 6, dy = int(rng() % 13) - 6;
        // The model: what was queued inside r moves with it (cut to r), the
        // rest stays, and the uncovered strips join.
        Region moved, inside, clipR;
        clipR.add(r);
        pixman_region32_intersect(&inside.r, &expected.r, &clipR.r);
        pixman_region32_copy(&moved.r, &inside.r);
        pixman_region32_translate(&moved.r, dx, dy);
        pixman_region32_intersect(&moved.r, &moved.r, &clipR.r);
        pixman_region32_union(&expected.r, &expected.r, &moved.r);
        if (dx > 0) expected.add(Rect(r.left, r.top, std::min(r.right, r.left + dx), r.bottom));
        if (dx < 0) expected.add(Rect(std::max(r.left, r.right + dx), r.top, r.right, r.bottom));
        if (dy > 0) expected.add(Rect(r.left, r.top, r.right, std::min(r.bottom, r.top + dy)));
        if (dy < 0) expected.add(Rect(r.left, std::max(r.top, r.bottom + dy), r.right, r.bottom));
        list.queueScroll(r, dx, dy);
      } else {
        expected.add(r);
        list.queueRedraw(r);
      }
    }
    list.doRedraw(false);
    Region painted, view;
    for (const Rect &p : doc.painted) painted.add(p);
    view.add(Rect(0, 0, 64, 48));
    pixman_region32_intersect(&expected.r, &expected.r, &view.r);
    EXPECT_TRUE(painted.covers(expected)) << "seed " << seed;
    list.setPixMap(nullptr);
  }
}

TEST(RedrawListRegions, UpTo127DisjointRectanglesArePaintedExactly) {
  ZVTestPlatform platform;
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::mt19937 rng(seed);
    std::unique_ptr<ZVHeapPixMap> pm(ZVHeapPixMap::create(720, 576, 32));
    Document doc(720, 576, 0, 0);
    ZVRedrawList list(doc);
    list.setPixMap(pm.get());
    list.doRedraw(false);
    doc.painted.clear();
    // Random cells of a 16 x 12 grid with random insets: disjoint.
    std::vector<int> cells(192);
    for (int i = 0; i < 192; ++i) cells[i] = i;
    std::shuffle(cells.begin(), cells.end(), rng);
    const int n = 1 + int(rng() % 127);
    Region expected;
    for (int i = 0; i < n; ++i) {
      const int cx = cells[i] % 16 * 45, cy = cells[i] / 16 * 48;
      const Rect r(cx + int(rng() % 10), cy + int(rng() % 10), cx + 45 - int(rng() % 10),
                   cy + 48 - int(rng() % 10));
      expected.add(r);
      list.queueRedraw(r);
    }
    EXPECT_EQ(list.getRectCount(), uint32_t(n));
    list.doRedraw(false);
    Region painted;
    for (const Rect &p : doc.painted) painted.add(p);
    EXPECT_TRUE(painted.equals(expected)) << "seed " << seed;
    EXPECT_EQ(doc.painted.size(), size_t(n));
    list.setPixMap(nullptr);
  }
}

#endif  // ZV_HAVE_PIXMAN

}  // namespace
