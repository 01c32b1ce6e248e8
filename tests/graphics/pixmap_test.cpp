// Pixmap storage, locking, clipping and the single-pixmap primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/ZVColour.h"
#include "graphics/ZVPixMap.h"
#include "graphics/ZVPixMapLock.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;

namespace {

struct Deleter {
  void operator()(ZVPixMap *p) const { delete p; }
};
using PixMapPtr = std::unique_ptr<ZVHeapPixMap, Deleter>;

PixMapPtr make(uint32_t w, uint32_t h, uint32_t bpp = 32, bool bottomUp = false) {
  PixMapPtr p(ZVHeapPixMap::create(w, h, bpp, bottomUp));
  EXPECT_NE(p, nullptr);
  return p;
}

// Pixels that differ from `value`.
int countNot(ZVPixMap &pm, uint32_t value) {
  int n = 0;
  for (uint32_t y = 0; y < pm.getHeight(); ++y)
    for (uint32_t x = 0; x < pm.getWidth(); ++x) n += pm.getPixel(x, y) != value;
  return n;
}

}  // namespace

TEST(PixMap, FillRectBlendsTranslucentSourceOverAndStoresOtherOperators) {
  auto pm = make(4, 4);
  ASSERT_TRUE(pm->clear(0xFFFFFFFF));
  ASSERT_TRUE(pm->fillRect(ZVRect<int>(0, 0, 2, 2), 0x80000000, 3));
  EXPECT_EQ(pm->getPixel(0, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(pm->getPixel(2, 2), 0xFFFFFFFFu);
  ASSERT_TRUE(pm->fillRect(ZVRect<int>(0, 0, 2, 2), 0x80000000, 1));
  EXPECT_EQ(pm->getPixel(1, 1), 0x80000000u);
  // An opaque colour under source-over is stored.
  ASSERT_TRUE(pm->fillRect(ZVRect<int>(0, 0, 4, 4), 0xFF102030, 3));
  EXPECT_EQ(countNot(*pm, 0xFF102030), 0);
}

TEST(PixMap, ClearHonoursTheClipRectangle) {
  auto pm = make(40, 30);
  pm->clear(0xFF00FF00);
  pm->setClipRect(ZVRect<int>(10, 10, 20, 20));
  pm->clear(0);
  EXPECT_EQ(countNot(*pm, 0xFF00FF00), 100);
  EXPECT_EQ(pm->getPixel(10, 10), 0u);
  EXPECT_EQ(pm->getPixel(19, 19), 0u);
  EXPECT_EQ(pm->getPixel(20, 19), 0xFF00FF00u);
}

TEST(PixMap, BottomUpBuffersFillTheSameRows) {
  auto up = make(8, 8, 32, true), down = make(8, 8);
  for (ZVPixMap *pm : {static_cast<ZVPixMap *>(up.get()), static_cast<ZVPixMap *>(down.get())}) {
    pm->fillRect(ZVRect<int>(1, 2, 5, 4), 0xFF123456, 1);
    pm->fillRect(ZVRect<int>(0, 3, 8, 7), 0x40102030, 3);
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(up->getPixel(x, y), down->getPixel(x, y)) << x << "," << y;
}

TEST(PixMap, SetClipRectMovesByTheOriginAndStaysInsideTheBuffer) {
  struct Case {
    ZVRect<int> rect;
    ZVRect<int> expect;
  } cases[] = {
      {{-5, -5, 2000, 2000}, {0, 0, 100, 50}},
      {{10, 10, 20, 20}, {13, 14, 23, 24}},
      {{10, 10, 5, 5}, {13, 14, 8, 9}},
  };
  auto pm = make(100, 50);
  pm->setDrawingOrigin(3, 4);
  for (const Case &c : cases) {
    pm->setClipRect(c.rect);
    EXPECT_EQ(pm->getClipRect(), c.expect);
  }
  // Under the empty clip nothing draws.
  pm->clear(0xFFFFFFFF);
  EXPECT_EQ(countNot(*pm, 0), 0);
}

TEST(PixMap, LinesAndOutlines) {
  auto pm = make(6, 6);
  // The single-pixel rectangle: (0, 0) written by both vertical lines only.
  ASSERT_TRUE(pm->drawRect(ZVRect<int>(0, 0, 1, 1), 0xFFFFFFFF));
  EXPECT_EQ(countNot(*pm, 0), 1);
  EXPECT_EQ(pm->getPixel(0, 0), 0xFFFFFFFFu);

  pm->clear(0);
  pm->drawRect(ZVRect<int>(1, 1, 5, 4), 0xFF0000FF);
  const char *expect[] = {"......", ".####.", ".#..#.", ".####.", "......", "......"};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(pm->getPixel(x, y), expect[y][x] == '#' ? 0xFF0000FFu : 0u) << x << "," << y;

  // Blended lines: source-over; alpha 0 draws nothing.
  pm->clear(0xFFFFFFFF);
  pm->blendHLine(0, 0, 6, 0x80000000);
  pm->blendVLine(0, 1, 6, 0);
  EXPECT_EQ(pm->getPixel(5, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(pm->getPixel(0, 3), 0xFFFFFFFFu);
  pm->plotPixel(2, 2, 0x80800000);
  EXPECT_EQ(pm->getPixel(2, 2), 0xFFFF7F7Fu);
}

TEST(PixMap, LinesFarOutsideAreClippedWithoutWrapping) {
  auto pm = make(10, 10);
  pm->setDrawingOrigin(5, 5);
  EXPECT_TRUE(pm->drawHLine(INT32_MIN, 0, INT32_MAX, 0xFFFFFFFF));
  EXPECT_TRUE(pm->drawVLine(INT32_MAX, INT32_MIN, INT32_MAX, 0xFFFFFFFF));
  EXPECT_TRUE(pm->fillRect(ZVRect<int>(INT32_MIN, INT32_MAX - 1, INT32_MAX, INT32_MAX), 0xFFFFFFFF, 1));
  EXPECT_EQ(countNot(*pm, 0), 10);  // row 5 only
}

TEST(PixMap, LockingAsksThePlatformOnlyForANewState) {
  auto pm = make(2, 2);
  uint8_t *p = nullptr;
  ASSERT_EQ(pm->lock(ZVPixMap::LOCK_READ, &p), ZVPixMap::LOCK_SUCCESS);
  EXPECT_EQ(p, pm->getBuffer());
  EXPECT_TRUE(pm->isLocked());
  EXPECT_EQ(pm->lockImplCalls, 1u);
  pm->unlock();
  EXPECT_FALSE(pm->isLocked());
  pm->lock(ZVPixMap::LOCK_READ, nullptr);
  EXPECT_EQ(pm->lockImplCalls, 1u);
  pm->unlock();
  pm->lock(ZVPixMap::LOCK_READ_WRITE, nullptr);
  EXPECT_EQ(pm->lockImplCalls, 2u);
  EXPECT_EQ(pm->getLockState(), ZVPixMap::LOCK_READ_WRITE);
  pm->unlock();

  // A refused lock: null pixels, nothing drawn, getPixel 0, flag clear.
  pm->lock(ZVPixMap::LOCK_READ, nullptr);
  pm->unlock();
  pm->refuseLocks = true;
  EXPECT_NE(pm->lock(ZVPixMap::LOCK_DRAW, &p), ZVPixMap::LOCK_SUCCESS);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(pm->drawHLine(0, 0, 2, 0xFFFFFFFF));
  EXPECT_FALSE(pm->isLocked());
  {
    ZVGPixMapBase::BufferInfo info(pm.get());
    EXPECT_EQ(info.data, nullptr);
    EXPECT_EQ(info.bitsPerPixel, 0u);
  }
  pm->refuseLocks = false;
  {
    ZVGPixMapBase::BufferInfo info(pm.get());
    EXPECT_EQ(info.data, pm->getBuffer());
    EXPECT_EQ(info.stride, 8);
    EXPECT_EQ(info.bitsPerPixel, 32u);
    EXPECT_TRUE(pm->isLocked());
  }
  EXPECT_FALSE(pm->isLocked());
}

TEST(PixMapLock, HoldsTheLockForItsScopeAndRefusesWhatItCannotRead) {
  auto pm = make(3, 2);
  {
    ZVPixMapLock lock(pm.get(), ZVPixMap::LOCK_DRAW);
    ASSERT_TRUE(lock.ok());
    EXPECT_TRUE(pm->isLocked());
    EXPECT_EQ(pm->getLockState(), ZVPixMap::LOCK_DRAW);
    EXPECT_EQ(lock.pixels(), pm->getBuffer());
    EXPECT_EQ(lock.row(1), reinterpret_cast<const uint32_t *>(pm->getBuffer()) + 3);
    EXPECT_EQ(lock.width(), 3);
    EXPECT_EQ(lock.height(), 2);
  }
  EXPECT_FALSE(pm->isLocked());

  // Word locks take 32-bit pixmaps only; byte locks any depth.
  auto p16 = make(2, 2, 16);
  {
    ZVPixMapLock words(p16.get(), ZVPixMap::LOCK_READ);
    EXPECT_FALSE(words.ok());
    EXPECT_EQ(p16->lockImplCalls, 0u);
    EXPECT_EQ(words.width(), 0);
  }
  {
    ZVPixMapLock bytes(p16.get(), ZVPixMap::LOCK_READ, ZVPixMapLock::BYTES);
    EXPECT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.stride(), 4);
  }
  EXPECT_FALSE(p16->isLocked());

  // A refused lock and a null pixmap hold nothing.
  pm->refuseLocks = true;
  {
    ZVPixMapLock refused(pm.get(), ZVPixMap::LOCK_READ_WRITE);
    EXPECT_FALSE(refused.ok());
    ZVPixMapLock none(nullptr, ZVPixMap::LOCK_READ);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.pixmap(), nullptr);
  }
  EXPECT_FALSE(pm->isLocked());
}

TEST(PixMap, SourceDepthsReadAsArgbAndRefuseDrawing) {
  auto p16 = make(2, 1, 16), p24 = make(2, 1, 24);
  uint8_t *b = nullptr;
  p16->lock(ZVPixMap::LOCK_READ, &b);
  const uint16_t words[2] = {0xF800, 0x0821};
  memcpy(b, words, 4);
  p16->unlock();
  EXPECT_EQ(p16->getPixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(p16->getPixel(1, 0), 0xFF080408u);
  uint32_t w;
  const uint8_t green[3] = {0, 63, 0};
  ZVPixMap::convert565(green, &w);
  EXPECT_EQ(w, 0xFF00FF00u);

  p24->lock(ZVPixMap::LOCK_READ, &b);
  b[3] = 0x30, b[4] = 0x20, b[5] = 0x10;
  p24->unlock();
  EXPECT_EQ(p24->getPixel(1, 0), 0xFF102030u);

  // Drawing primitives never write 32-bit words into these rows.
  for (ZVPixMap *pm : {static_cast<ZVPixMap *>(p16.get()), static_cast<ZVPixMap *>(p24.get())}) {
    EXPECT_FALSE(pm->clear(0xFFFFFFFF));
    EXPECT_FALSE(pm->drawHLine(0, 0, 2, 0xFFFFFFFF));
    EXPECT_FALSE(pm->setPixel(1, 0, 0xFFFFFFFF));
    EXPECT_FALSE(pm->fillRATriangle(0, 0, 2, 1));
    EXPECT_FALSE(pm->copyArea(ZVRect<int>(0, 0, 1, 1), 1, 0));
  }
  EXPECT_EQ(p16->getPixel(1, 0), 0xFF080408u);
}

TEST(PixMap, SinglePixelsCheckTheirCoordinates) {
  auto pm = make(3, 3);
  EXPECT_TRUE(pm->setPixel(2, 2, 0x12345678));
  EXPECT_EQ(pm->getPixel(2, 2), 0x12345678u);
  EXPECT_FALSE(pm->setPixel(3, 0, 1));
  EXPECT_FALSE(pm->setPixel(-1, 0, 1));
  EXPECT_EQ(pm->getPixel(0, 3), 0u);
  EXPECT_EQ(pm->getPixel(-1, -1), 0u);
}

TEST(PixMap, LoadingStoresColoursUnchanged) {
  auto pm = make(1, 1);
  const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  ASSERT_TRUE(pm->loadBigEndianARGB(bytes));
  EXPECT_EQ(pm->getPixel(0, 0), 0x11223344u);
  ASSERT_TRUE(pm->loadRGBA(bytes));
  EXPECT_EQ(pm->getPixel(0, 0), 0x44112233u);
}

TEST(PixMap, CopyAreaHandlesOverlapInEveryDirection) {
  // Each pixel holds its own coordinates; after the copy, a pixel inside the
  // destination holds those of its source.
  struct Case {
    ZVRect<int> src;
    int x, y;
  } cases[] = {{{0, 0, 20, 10}, 0, 5}, {{0, 5, 20, 15}, 0, 0}, {{0, 0, 15, 20}, 5, 0},
               {{5, 0, 20, 20}, 0, 0}, {{2, 2, 12, 12}, 4, 6}, {{-5, -5, 10, 10}, 3, 3}};
  for (const Case &c : cases) {
    auto pm = make(20, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) pm->setPixel(x, y, 0xFF000000u | (y << 8) | x);
    ASSERT_TRUE(pm->copyArea(c.src, c.x, c.y));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const int sx = x - c.x + c.src.left, sy = y - c.y + c.src.top;
        const bool inDest = x >= c.x && y >= c.y && sx < c.src.right && sy < c.src.bottom &&
                            sx >= 0 && sy >= 0 && x < 20 && y < 20;
        const uint32_t expect = inDest ? (0xFF000000u | (sy << 8) | sx) : (0xFF000000u | (y << 8) | x);
        ASSERT_EQ(pm->getPixel(x, y), expect) << "case " << (&c - cases) << " at " << x << "," << y;
      }
  }
}

TEST(PixMap, CopyAreaDownLeavesTheFirstRows) {
  auto pm = make(100, 20);
  for (int y = 0; y < 20; ++y) pm->drawHLine(0, y, 100, 0xFF000000u | y);
  pm->copyArea(ZVRect<int>(0, 0, 100, 10), 0, 5);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(pm->getPixel(50, y), 0xFF000000u | y);
  for (int y = 5; y < 15; ++y) EXPECT_EQ(pm->getPixel(50, y), 0xFF000000u | (y - 5));
  EXPECT_EQ(pm->getPixel(50, 15), 0xFF00000Fu);
}

TEST(PixMap, RightAngledTriangles) {
  struct Case {
    int x, y, w, h;
    const char *rows[5];
  } cases[] = {
      {0, 0, 4, 4, {"....#", "...##", "..###", ".####", "#####"}},
      {4, 0, -4, 4, {"....#", "#...#", "##..#", "###.#", "#####"}},
      {0, 4, 4, -4, {".####", "..###", "...##", "....#", "#####"}},
      {0, 0, 0, 4, {"#####", "#####", "#####", "#####", "#####"}},
  };
  for (const Case &c : cases) {
    auto pm = make(5, 5);
    pm->clear(0xFFFFFFFF);
    ASSERT_TRUE(pm->fillRATriangle(c.x, c.y, c.w, c.h));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(pm->getPixel(x, y), c.rows[y][x] == '.' ? 0u : 0xFFFFFFFFu)
            << "case " << (&c - cases) << " at " << x << "," << y;
  }
  // A huge triangle is clipped, not walked row by row outside the pixmap.
  auto pm = make(5, 5);
  pm->clear(0xFFFFFFFF);
  EXPECT_TRUE(pm->fillRATriangle(-10, -1000000000, 2000000000, 2000000000));
  EXPECT_EQ(countNot(*pm, 0), 0);
}

TEST(PixMap, ClipsEndingAtTheIntLimitsLeaveNothingToDraw) {
  // Clip rectangles whose far end lies at INT32_MIN (or whose start lies at
  // INT32_MAX) are empty: triangles draw nothing, and no bound arithmetic
  // wraps.
  const ZVRect<int> clips[] = {{0, 0, 5, INT32_MIN}, {0, 0, INT32_MIN, 5}, {INT32_MAX, INT32_MAX, 5, 5}};
  for (const ZVRect<int> &clip : clips) {
    auto pm = make(5, 5);
    pm->clear(0xFFFFFFFF);
    pm->setClipRect(clip);
    for (int h : {4, -4})
      for (int w : {4, -4}) EXPECT_TRUE(pm->fillRATriangle(2, 2, w, h));
    pm->setClipRect(ZVRect<int>(0, 0, 5, 5));
    EXPECT_EQ(countNot(*pm, 0xFFFFFFFF), 0);
  }
}

TEST(PixMap, CrossFade) {
  auto a = make(2, 1), b = make(2, 1), out = make(2, 1);
  a->setPixel(0, 0, 0xFF000000);
  b->setPixel(0, 0, 0xFFFFFFFF);
  a->setPixel(1, 0, 0x80402010);
  b->setPixel(1, 0, 0x00000000);
  ASSERT_TRUE(out->blend(a.get(), b.get(), 128));
  // f = (128 * 255 + 255) >> 8 = 128: bytes 0 + ((255 * 128) >> 8) = 127;
  // alpha 255 + 128 - ((128 * 255 + 255) >> 8) = 255.
  EXPECT_EQ(out->getPixel(0, 0), 0xFF7F7F7Fu);
  // f = (128 * 128 + 255) >> 8 = 64: 0x40 + ((-0x40 * 64) >> 8) = 0x30 ...;
  // alpha 128 + 64 - ((64 * 128 + 255) >> 8) = 160.
  EXPECT_EQ(out->getPixel(1, 0), 0xA030180Cu);
  // At full weight the pixel of b.
  ASSERT_TRUE(out->blend(a.get(), b.get(), 255));
  EXPECT_EQ(out->getPixel(0, 0), 0xFFFFFFFFu);
  // Sources smaller than the target are refused.
  auto small = make(1, 1);
  EXPECT_FALSE(out->blend(small.get(), b.get(), 10));
}

TEST(PixMap, SharedPixelOperations) {
  uint32_t d = 0xFF0000FF;
  const uint8_t s[4] = {0x80, 0, 0, 0x80};  // R, G, B, A
  ZVPixMap::blendPixel(s, &d);
  EXPECT_EQ(d, 0xFF80007Fu);
  d = 0x00123456;
  ZVPixMap::blendPixel(s, &d);  // transparent destination: stored
  EXPECT_EQ(d, 0x80800000u);
  uint8_t q[4] = {229, 255, 0, 255};
  ZVPixMap::scalePixel(q, 152);
  EXPECT_EQ(q[0], 136);
  EXPECT_EQ(q[1], 152);
  uint8_t keep[4] = {1, 2, 3, 4};
  ZVPixMap::scalePixel(keep, 255);
  EXPECT_EQ(keep[3], 4);
}

TEST(PixMap, StorageSizesAreSixtyFourBitAndCapped) {
  EXPECT_EQ(ZVPixMapInternals::storageBytes(65535, 65535, 32), 4ull * 65535 * 65535);
  EXPECT_EQ(ZVHeapPixMap::create(65535, 65535, 32), nullptr);
  EXPECT_EQ(ZVHeapPixMap::create(0, 10, 32), nullptr);
  EXPECT_EQ(ZVHeapPixMap::create(10, 10, 8), nullptr);
}

TEST(PixMap, TheTestPlatformMakesHeapPixmapsAndCountsTheirMemory) {
  ZVTestPlatform platform;
  ZVPixMap *pm = platform.createPixMap(10, 5, 0);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(pm->getBitsPerPixel(), 32u);
  EXPECT_EQ(pm->getStride(), 40);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_SYSTEM), 200u);
  pm->setMemoryType(ZVPixMap::MEMORY_VIDEO);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_SYSTEM), 0u);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_VIDEO), 200u);
  delete pm;
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_VIDEO), 0u);

  platform.failNextPixMap = true;
  EXPECT_EQ(platform.createPixMap(10, 5, 32), nullptr);
  pm = platform.createPixMap(3, 3, 24);
  ASSERT_NE(pm, nullptr);
  EXPECT_EQ(platform.trackerGetMemoryUse(ZVPlatform::TRACKER_SYSTEM), 27u);
  delete pm;
}

TEST(PixMap, SpanBlendingMatchesTheColourArithmetic) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    const int n = round % 23;
    uint32_t colour = rng();
    if (round % 3 == 0) colour = ZVColour(colour).premultiply().value;
    std::vector<uint32_t> fast(n), plain(n);
    for (int i = 0; i < n; ++i) fast[i] = plain[i] = rng();
    ZVPixMapInternals::blendSpan(fast.data(), n, colour);
    for (uint32_t &d : plain) ZVColour(colour).blendOnto(d);
    ASSERT_EQ(fast, plain) << "round " << round;
  }
}
