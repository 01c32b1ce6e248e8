// The stand-in's screen, DCs and DIB sections: CreateDIBSection's checks,
// and SetDIBitsToDevice against pixman's copy of the same rectangle.
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

struct Info {
  BITMAPINFOHEADER header;
  DWORD masks[4];
};

Info dibInfo(LONG width, LONG height, WORD bits, DWORD compression, DWORD r = 0, DWORD g = 0,
             DWORD b = 0, DWORD a = 0) {
  Info info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = height;
  info.header.biPlanes = 1;
  info.header.biBitCount = bits;
  info.header.biCompression = compression;
  info.masks[0] = r;
  info.masks[1] = g;
  info.masks[2] = b;
  info.masks[3] = a;
  return info;
}

const BITMAPINFO *asInfo(const Info &i) { return reinterpret_cast<const BITMAPINFO *>(&i); }

TEST(StandInGdi, CreateDIBSectionChecksItsHeaderAsGdiDoes) {
  struct {
    Info info;
    UINT usage;
    bool ok;
    const char *what;
  } cases[] = {
      {dibInfo(480, -272, 32, BI_ALPHABITFIELDS, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 0, true, "32 alpha fields"},
      {dibInfo(3, -5, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F), 0, true, "16 5-6-5"},
      {dibInfo(3, 5, 24, BI_RGB), 0, true, "24 bottom-up"},
      {dibInfo(3, 5, 16, BI_RGB), 0, true, "16 5-5-5"},
      {dibInfo(0, 5, 32, BI_RGB), 0, false, "zero width"},
      {dibInfo(-3, 5, 32, BI_RGB), 0, false, "negative width"},
      {dibInfo(3, 0, 32, BI_RGB), 0, false, "zero height"},
      {dibInfo(3, INT_MIN, 32, BI_RGB), 0, false, "height without a magnitude"},
      {dibInfo(100000, -100000, 32, BI_RGB), 0, false, "huge"},
      {dibInfo(INT_MAX, 1, 32, BI_RGB), 0, false, "row past 32 bits"},
      {dibInfo(3, 5, 8, BI_RGB), 0, false, "palette depth"},
      {dibInfo(3, 5, 15, BI_RGB), 0, false, "no such depth"},
      {dibInfo(3, 5, 24, BI_BITFIELDS, 0xFF0000, 0xFF00, 0xFF), 0, false, "24 with fields"},
      {dibInfo(3, 5, 32, 1 /* RLE8 */), 0, false, "compressed"},
      {dibInfo(3, 5, 16, BI_BITFIELDS, 0xF800, 0x0FE0, 0x001F), 0, false, "overlapping masks"},
      {dibInfo(3, 5, 16, BI_BITFIELDS, 0xF800, 0x0520, 0x001F), 0, false, "broken mask"},
      {dibInfo(3, 5, 16, BI_BITFIELDS, 0, 0x07E0, 0x001F), 0, false, "empty mask"},
      {dibInfo(3, 5, 16, BI_BITFIELDS, 0xF8000, 0x07E0, 0x001F), 0, false, "mask past the depth"},
      {dibInfo(3, 5, 32, BI_RGB), 2, false, "usage"},
  };
  Info badPlanes = dibInfo(3, 5, 32, BI_RGB);
  badPlanes.header.biPlanes = 2;
  Info badSize = dibInfo(3, 5, 32, BI_RGB);
  badSize.header.biSize = 12;
  const unsigned before = zvceTestLiveGdiObjects();
  for (auto &c : cases) {
    void *bits = reinterpret_cast<void *>(1);
    HBITMAP b = CreateDIBSection(nullptr, asInfo(c.info), c.usage, &bits, nullptr, 0);
    EXPECT_EQ(b != nullptr, c.ok) << c.what;
    if (b) {
      EXPECT_NE(bits, nullptr);
      EXPECT_TRUE(DeleteObject(b));
    } else {
      EXPECT_EQ(bits, nullptr) << c.what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
    }
  }
  void *bits;
  EXPECT_EQ(CreateDIBSection(nullptr, asInfo(badPlanes), 0, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, asInfo(badSize), 0, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, 0, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(zvceTestLiveGdiObjects(), before);
}

TEST(StandInGdi, DCsAndBitmapsAreCountedAndReleasedTheirOwnWay) {
  const unsigned before = zvceTestLiveGdiObjects();
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  ASSERT_NE(memory, nullptr);
  Info info = dibInfo(4, -4, 32, BI_RGB);
  void *bits;
  HBITMAP b = CreateDIBSection(memory, asInfo(info), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(zvceTestLiveGdiObjects(), before + 3);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_FALSE(DeleteDC(screen));  // GetDC's DC goes back with ReleaseDC
  HGDIOBJ old = SelectObject(memory, b);
  EXPECT_NE(old, nullptr);
  EXPECT_FALSE(DeleteObject(b));  // selected
  EXPECT_EQ(SelectObject(memory, old), b);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 0);
  EXPECT_EQ(zvceTestLiveGdiObjects(), before);
  for (const char *f : {"GetDC", "CreateCompatibleDC", "CreateDIBSection"})
    ASSERT_TRUE(zvceTestFailNext(f, 1));
  EXPECT_EQ(GetDC(nullptr), nullptr);
  EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, asInfo(info), 0, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(StandInGdi, MonitorAndScreenInformation) {
  ASSERT_TRUE(zvceTestConfigureScreen(320, 240, 130));
  RECT work = {0, 0, 320, 214};
  zvceTestSetWorkArea(&work);
  MONITORINFOEXW m = {};
  m.cbSize = sizeof m;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY),
                              reinterpret_cast<MONITORINFO *>(&m)));
  EXPECT_EQ(m.rcMonitor.right, 320);
  EXPECT_EQ(m.rcWork.bottom, 214);
  m.cbSize = 50;
  EXPECT_FALSE(GetMonitorInfoW(MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY),
                               reinterpret_cast<MONITORINFO *>(&m)));
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 130);
  ReleaseDC(nullptr, dc);
  int w, h;
  const uint32_t *p = zvceTestScreen(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(p[0], ZVCE_TEST_MARKER);
  EXPECT_EQ(p[w * h - 1], ZVCE_TEST_MARKER);
}

// The words SetDIBitsToDevice should leave, copied one pixel at a time: GDI
// numbers the source's rows from the bottom of the whole DIB.
void referenceCopy(std::vector<uint32_t> &screen, int sw, int sh, const std::vector<uint32_t> &dib,
                   int dw, int dh, bool topDown, int xDest, int yDest, int w, int h, int xSrc,
                   int ySrc) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const int sx = xSrc + i, line = ySrc + h - 1 - j;  // line counted from the bottom
      const int dx = xDest + i, dy = yDest + j;
      if (sx < 0 || sx >= dw || line < 0 || line >= dh || dx < 0 || dx >= sw || dy < 0 || dy >= sh)
        continue;
      const int row = topDown ? dh - 1 - line : line;
      screen[static_cast<size_t>(dy) * sw + dx] = dib[static_cast<size_t>(row) * dw + sx];
    }
}

TEST(StandInGdi, SetDIBitsToDeviceNumbersRowsFromTheBottomAndClips) {
  const int sw = 64, sh = 48;
  ASSERT_TRUE(zvceTestConfigureScreen(sw, sh, 96));
  std::mt19937 rng(3);
  for (int orientation = 0; orientation < 2; ++orientation) {
    const bool topDown = orientation == 1;
    const int dw = 37, dh = 29;
    std::vector<uint32_t> dib(dw * dh);
    for (auto &v : dib)
      v = rng();
    Info info = dibInfo(dw, topDown ? -dh : dh, 32, BI_RGB);
    std::vector<uint32_t> expect(sw * sh, ZVCE_TEST_MARKER);
    zvceTestFillScreen(ZVCE_TEST_MARKER);
    HDC dc = GetDC(nullptr);
    for (int k = 0; k < 200; ++k) {
      const int xDest = static_cast<int>(rng() % 100) - 30, yDest = static_cast<int>(rng() % 80) - 20;
      const int w = static_cast<int>(rng() % 50), h = static_cast<int>(rng() % 40);
      const int xSrc = static_cast<int>(rng() % 50) - 5, ySrc = static_cast<int>(rng() % 40) - 5;
      EXPECT_EQ(SetDIBitsToDevice(dc, xDest, yDest, w, h, xSrc, ySrc, 0, dh, dib.data(),
                                  asInfo(info), DIB_RGB_COLORS),
                dh);
      referenceCopy(expect, sw, sh, dib, dw, dh, topDown, xDest, yDest, w, h, xSrc, ySrc);
    }
    ReleaseDC(nullptr, dc);
    const uint32_t *screen = zvceTestScreen(nullptr, nullptr);
    ASSERT_EQ(std::vector<uint32_t>(screen, screen + sw * sh), expect) << "top-down " << topDown;
  }
}

#ifdef ZV_HAVE_PIXMAN
// Random rectangles from 32- and 16-bit top-down DIBs, partly off the
// screen, against pixman copying the same rectangle of the same pixels.
TEST(StandInGdi, CopiesAgreeWithPixman) {
  const int sw = 80, sh = 60;
  ASSERT_TRUE(zvceTestConfigureScreen(sw, sh, 96));
  std::mt19937 rng(9);
  for (int bits : {32, 16}) {
    const int dw = 41, dh = 33;
    const int stride = (dw * bits / 8 + 3) & ~3;
    std::vector<uint8_t> dib(static_cast<size_t>(stride) * dh);
    for (auto &v : dib)
      v = static_cast<uint8_t>(rng());
    Info info = bits == 32 ? dibInfo(dw, -dh, 32, BI_ALPHABITFIELDS, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)
                           : dibInfo(dw, -dh, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F);
    std::vector<uint32_t> expect(sw * sh, ZVCE_TEST_MARKER);
    pixman_image_t *dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, expect.data(), sw * 4);
    pixman_image_t *src = pixman_image_create_bits(bits == 32 ? PIXMAN_a8r8g8b8 : PIXMAN_r5g6b5, dw,
                                                   dh, reinterpret_cast<uint32_t *>(dib.data()), stride);
    zvceTestFillScreen(ZVCE_TEST_MARKER);
    HDC dc = GetDC(nullptr);
    for (int k = 0; k < 300; ++k) {
      const int xDest = static_cast<int>(rng() % 120) - 30, yDest = static_cast<int>(rng() % 90) - 20;
      const int w = static_cast<int>(rng() % 45), h = static_cast<int>(rng() % 36);
      // A rectangle inside the DIB, given as GDI measures it from the bottom.
      const int left = static_cast<int>(rng() % (dw - w % dw)), top = static_cast<int>(rng() % (dh - h % dh));
      const int cw = left + w > dw ? dw - left : w, ch = top + h > dh ? dh - top : h;
      SetDIBitsToDevice(dc, xDest, yDest, cw, ch, left, dh - top - ch, 0, dh, dib.data(),
                        asInfo(info), DIB_RGB_COLORS);
      pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, left, top, 0, 0, xDest, yDest, cw, ch);
    }
    ReleaseDC(nullptr, dc);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    const uint32_t *screen = zvceTestScreen(nullptr, nullptr);
    for (int i = 0; i < sw * sh; ++i) {
      // 16-bit sources leave no alpha: compare the colour only.
      const uint32_t mask = bits == 16 && expect[i] != ZVCE_TEST_MARKER ? 0xFFFFFF : 0xFFFFFFFF;
      ASSERT_EQ(screen[i] & mask, expect[i] & mask) << bits << " bits, pixel " << i;
    }
  }
}
#endif

}  // namespace
