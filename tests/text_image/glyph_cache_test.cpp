// The glyph cache: budget from the configuration, the most-recently-used
// list, eviction from the least recent end, the per-instance index and the
// bounds of a cached glyph.
#include <gtest/gtest.h>

#include <vector>

#include "core/ZVConfigDB.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "text_image/fonts/ZVGlyphCacheIndex.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;

namespace {

// An entry of about `cost` bytes: rows x one span each.
ZVCachedGlyph *entryOf(ZVGlyphCacheIndex &index, uint32_t glyph, int rows) {
  ZVGSpanCounter counter;
  for (int y = 0; y < rows; ++y) {
    counter.beginRow(y - rows);
    counter.addSpan(0, 3, 200);
  }
  counter.end();
  ZVCachedGlyph *e = ZVCachedGlyph::create(counter, &index, glyph);
  ZVGScanlineHolder &h = e->getCoverage();
  for (int y = 0; y < rows; ++y) {
    h.beginRow(y - rows);
    h.addSpan(0, 3, 200);
  }
  h.end();
  e->setRight(3);
  return e;
}

}  // namespace

TEST(GlyphCache, CapacityComesFromTheConfiguration) {
  ZVTestPlatform platform;
  const struct {
    const char *value;  // null: key absent
    uint32_t capacity;
  } cases[] = {{nullptr, 1048576}, {"2MB", 2097152}, {"300", 300}, {"64KB", 65536}, {"1GB", 1u << 30}};
  for (const auto &c : cases) {
    ZVConfigDB::destroyInstance();
    if (c.value) ZVConfigDB::instance()->set("font.cache.capacity", c.value);
    ZVGlyphCache cache;
    EXPECT_EQ(cache.getCapacity(), c.capacity) << (c.value ? c.value : "(absent)");
  }
}

TEST(GlyphCache, CostsFollowRowsSpansAndTheEntry) {
  ZVTestPlatform platform;
  ZVGlyphCache cache;
  ZVGlyphCacheIndex index(&cache, nullptr);
  ZVCachedGlyph *e = entryOf(index, 7, 5);  // 5 rows, 5 spans + 5 terminators
  EXPECT_EQ(e->getCost(), (5u + 10u + 14u) * 4u);
  ASSERT_TRUE(index.add(e));
  ZVCachedGlyph *blank = ZVCachedGlyph::createEmpty(&index, 3);
  ASSERT_TRUE(index.add(blank));
  EXPECT_EQ(cache.getCost(), e->getCost() + 56u);
  EXPECT_EQ(index.find(7), e);
  EXPECT_EQ(cache.getMostRecent(), e);
  // Touching the most recent entry changes nothing.
  const uint32_t cost = cache.getCost();
  cache.touch(e);
  EXPECT_EQ(cache.getCost(), cost);
  EXPECT_EQ(cache.getLeastRecent(), blank);
  index.clear();
  EXPECT_EQ(cache.getCost(), 0u);
  EXPECT_EQ(cache.getMostRecent(), nullptr);
  EXPECT_EQ(cache.getLeastRecent(), nullptr);
}

TEST(GlyphCache, EvictsFromTheLeastRecentEndButNeverTheEntryTouched) {
  ZVTestPlatform platform;
  ZVGlyphCache cache;
  cache.setCapacity(100);
  ZVGlyphCacheIndex index(&cache, nullptr);
  ASSERT_TRUE(index.add(ZVCachedGlyph::createEmpty(&index, 1)));
  EXPECT_EQ(cache.countEntries(), 1u);
  ASSERT_TRUE(index.add(ZVCachedGlyph::createEmpty(&index, 2)));
  // 112 > 100: the older blank goes when the second is added.
  EXPECT_EQ(cache.countEntries(), 1u);
  EXPECT_EQ(index.find(1), nullptr);
  ZVCachedGlyph *big = entryOf(index, 9, 12);  // (12 + 24 + 14) x 4 = 200
  ASSERT_EQ(big->getCost(), 200u);
  ASSERT_TRUE(index.add(big));
  EXPECT_EQ(cache.countEntries(), 1u);
  EXPECT_EQ(cache.getCost(), 200u);
  EXPECT_EQ(index.find(9), big);
  EXPECT_EQ(index.find(2), nullptr);
  EXPECT_EQ(index.countEntries(), 1u);
  // The next addition evicts it.
  ASSERT_TRUE(index.add(ZVCachedGlyph::createEmpty(&index, 4)));
  EXPECT_EQ(index.find(9), nullptr);
  EXPECT_EQ(cache.getCost(), 56u);
}

TEST(GlyphCache, RecentUseDecidesWhatStays) {
  ZVTestPlatform platform;
  ZVGlyphCache cache;
  cache.setCapacity(3 * 56);
  ZVGlyphCacheIndex index(&cache, nullptr);
  for (uint32_t g : {10u, 11u, 12u}) ASSERT_TRUE(index.add(ZVCachedGlyph::createEmpty(&index, g)));
  ASSERT_NE(index.find(10), nullptr);  // 10 is now the most recent
  ASSERT_TRUE(index.add(ZVCachedGlyph::createEmpty(&index, 13)));
  EXPECT_EQ(index.find(11), nullptr);
  EXPECT_NE(index.find(10), nullptr);
  EXPECT_NE(index.find(12), nullptr);
  EXPECT_NE(index.find(13), nullptr);
}

TEST(GlyphCache, GlyphsSharingABucketAreFoundApart) {
  ZVTestPlatform platform;
  ZVGlyphCache cache;
  ZVGlyphCacheIndex a(&cache, nullptr), b(&cache, nullptr);
  ZVCachedGlyph *x = ZVCachedGlyph::createEmpty(&a, 5);
  ZVCachedGlyph *y = ZVCachedGlyph::createEmpty(&a, 5 + 256);
  ZVCachedGlyph *z = ZVCachedGlyph::createEmpty(&b, 5);
  ASSERT_TRUE(a.add(x));
  ASSERT_TRUE(a.add(y));
  ASSERT_TRUE(b.add(z));
  EXPECT_EQ(a.find(5), x);
  EXPECT_EQ(a.find(261), y);
  EXPECT_EQ(b.find(5), z);
  EXPECT_EQ(b.find(261), nullptr);
  a.clear();
  EXPECT_EQ(cache.getCost(), 56u);  // only b's entry is counted
  EXPECT_EQ(cache.getMostRecent(), z);
}

TEST(GlyphCache, BoundsRoundTheOriginHalvesAwayFromZero) {
  ZVTestPlatform platform;
  ZVGlyphCache cache;
  ZVGlyphCacheIndex index(&cache, nullptr);
  ZVCachedGlyph *e = entryOf(index, 1, 4);  // rows -4..-1, columns 0..3
  ASSERT_TRUE(index.add(e));
  const struct {
    int32_t x, y;  // 24.8
    int rx, ry;
  } cases[] = {{0, 0, 0, 0},       {127, 127, 0, 0},   {128, 128, 1, 1},   {-127, -127, 0, 0},
               {-128, -128, -1, -1}, {640, -384, 3, -2}, {-641, 383, -3, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(e->getBounds(ZVPoint::fromRaw(c.x, c.y)), ZVRect<int>(c.rx, -4 + c.ry, 3 + c.rx, c.ry))
        << c.x << "," << c.y;
  ZVCachedGlyph *blank = ZVCachedGlyph::createEmpty(&index, 2);
  EXPECT_EQ(blank->getBounds(ZVPoint()), ZVRect<int>(0x7FFFFFFF, 0x7FFFFFFF, INT32_MIN, INT32_MIN));
  delete blank;
}

TEST(GlyphCache, AnIndexWithoutCacheKeepsNothing) {
  ZVTestPlatform platform;
  ZVGlyphCacheIndex index(nullptr, nullptr);
  ZVCachedGlyph *e = ZVCachedGlyph::createEmpty(&index, 1);
  EXPECT_FALSE(index.add(e));
  delete e;
  EXPECT_EQ(index.find(1), nullptr);
}
