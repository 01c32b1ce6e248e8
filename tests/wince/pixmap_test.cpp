// Windows CE pixmaps: heap and DIB-section forms, their headers, and the
// copy of a DIB-section pixmap to the screen.
#include <windows.h>
#include <zvce/test.h>

#include "tests/support/AllocationSweep.h"
#include "wince/WinCEPixMap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zorva {
namespace {

struct Info {
  BITMAPINFOHEADER header;
  DWORD masks[4];
};

const Info &infoOf(const WinCEPixMap &pm) { return *static_cast<const Info *>(pm.getBitmapInfo()); }

TEST(WinCEPixMap, HeapPixmapsPackTheirRows) {
  struct {
    uint32_t w, h, bpp;
    bool ok;
    int32_t stride;
  } cases[] = {{480, 272, 32, true, 1920}, {3, 2, 24, true, 9}, {3, 2, 16, true, 6},
               {0, 2, 32, false, 0},       {2, 0, 32, false, 0}, {65536, 1, 32, false, 0},
               {3, 2, 8, false, 0},        {30000, 30000, 32, false, 0}};
  for (auto &c : cases) {
    WinCEPixMap *pm = WinCEPixMap::createMemory(c.w, c.h, c.bpp);
    EXPECT_EQ(pm != nullptr, c.ok) << c.w << "x" << c.h << "x" << c.bpp;
    if (!pm)
      continue;
    EXPECT_FALSE(pm->isDIBSection());
    EXPECT_EQ(pm->getStride(), c.stride);
    EXPECT_EQ(pm->getRowLength(), static_cast<uint32_t>(c.stride));
    delete pm;
  }
}

TEST(WinCEPixMap, DibSectionsUseGdisRowsAndHeaders) {
  const unsigned gdi = zvceTestLiveGdiObjects();
  struct {
    uint32_t w, h, bpp;
    int32_t stride;
    DWORD compression;
    DWORD masks[4];
  } cases[] = {
      {480, 272, 32, 1920, BI_ALPHABITFIELDS, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {480, 272, 16, 960, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}},
      {3, 2, 16, 8, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}},  // padded to 4 bytes
      {5, 1, 24, 16, BI_RGB, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
  };
  for (auto &c : cases) {
    WinCEPixMap *pm = WinCEPixMap::createForWindow(c.w, c.h, c.bpp, nullptr);
    ASSERT_NE(pm, nullptr);
    EXPECT_TRUE(pm->isDIBSection());
    EXPECT_EQ(zvceTestLiveGdiObjects(), gdi + 2);  // its memory DC and the section
    const Info &info = infoOf(*pm);
    EXPECT_EQ(info.header.biSize, 40u);
    EXPECT_EQ(info.header.biWidth, static_cast<LONG>(c.w));
    EXPECT_EQ(info.header.biHeight, -static_cast<LONG>(c.h));
    EXPECT_EQ(info.header.biPlanes, 1);
    EXPECT_EQ(info.header.biBitCount, c.bpp);
    EXPECT_EQ(info.header.biCompression, c.compression);
    EXPECT_EQ(info.header.biSizeImage, static_cast<DWORD>(c.stride) * c.h);
    EXPECT_EQ(memcmp(info.masks, c.masks, sizeof c.masks), 0);
    EXPECT_EQ(pm->getStride(), c.stride);
    EXPECT_EQ(pm->getRowLength(), c.w * c.bpp / 8);
    delete pm;
    EXPECT_EQ(zvceTestLiveGdiObjects(), gdi);
  }
  EXPECT_EQ(WinCEPixMap::createForWindow(0, 1, 32, nullptr), nullptr);
  EXPECT_EQ(WinCEPixMap::createForWindow(1, 1, 8, nullptr), nullptr);
}

TEST(WinCEPixMap, BlitsCopyTheirRectangleToTheSamePlace) {
  ASSERT_TRUE(zvceTestConfigureScreen(64, 32, 96));
  WinCEPixMap *heap = WinCEPixMap::createMemory(64, 32, 32);
  WinCEPixMap *dib = WinCEPixMap::createForWindow(40, 20, 32, nullptr);
  ASSERT_NE(heap, nullptr);
  ASSERT_NE(dib, nullptr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x)
      dib->setPixel(x, y, 0xFF000000u | static_cast<uint32_t>(y << 8 | x));
  HDC dc = GetDC(nullptr);
  heap->blitToDC(dc, ZVRect<int>(0, 0, 64, 32));  // the heap form draws nothing
  const uint32_t *screen = zvceTestScreen(nullptr, nullptr);
  for (int i = 0; i < 64 * 32; ++i)
    ASSERT_EQ(screen[i], ZVCE_TEST_MARKER);
  const ZVRect<int> rects[] = {{5, 3, 17, 11}, {35, 15, 60, 30}, {INT32_MIN, INT32_MIN, 2, 1},
                               {30, 0, INT32_MAX, 2}, {10, 10, 5, 5}};
  for (const ZVRect<int> &r : rects)
    dib->blitToDC(dc, r);
  ReleaseDC(nullptr, dc);
  auto inside = [&](int x, int y) {
    for (const ZVRect<int> &r : rects)
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom && x < 40 && y < 20)
        return true;
    return false;
  };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      EXPECT_EQ(screen[y * 64 + x],
                inside(x, y) ? 0xFF000000u | static_cast<uint32_t>(y << 8 | x) : ZVCE_TEST_MARKER)
          << x << "," << y;
  delete heap;
  delete dib;
}

TEST(WinCEPixMap, FailuresLeaveNoMemoryNoHandlesAndNoGdiObjects) {
  const unsigned gdi = zvceTestLiveGdiObjects();
  for (bool dibForm : {false, true})
    zv_test::sweepAllocations([&] {
      WinCEPixMap *pm = dibForm ? WinCEPixMap::createForWindow(30, 20, 32, nullptr)
                                : WinCEPixMap::createMemory(30, 20, 32);
      if (pm) {
        EXPECT_EQ(pm->getStride(), 120);
      }
      delete pm;
    });
  for (const char *call : {"GetDC", "CreateCompatibleDC", "CreateDIBSection"}) {
    ASSERT_TRUE(zvceTestFailNext(call, 1));
    EXPECT_EQ(WinCEPixMap::createForWindow(30, 20, 32, nullptr), nullptr) << call;
    EXPECT_EQ(zvceTestLiveGdiObjects(), gdi) << call;
  }
}

}  // namespace
}  // namespace zorva
