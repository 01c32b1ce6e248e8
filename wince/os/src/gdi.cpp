// The screen, device contexts, DIB sections and SetDIBitsToDevice, and the
// one monitor.
//
// The screen is a buffer of 32-bit words 0x..RRGGBB (the top byte is not
// shown), rows top first, filled with the marker colour so that what nothing
// painted stands out.  A screen DC (GetDC of no window) draws on it; a
// window DC (GetDC of a window, or BeginPaint's) draws on the window's part
// of it, with the window's client origin and clipped to the window (and to
// the paint rectangle), as the window was placed when the DC was made, and
// nowhere for a hidden window; a memory DC draws into the 32-bit DIB section
// selected into it, and into nothing while it holds its default 1 x 1
// bitmap.
//
// DIB formats are checked as GDI checks them: a 40-, 108- or 124-byte
// header, positive width, non-zero height (negative: top-down), one plane,
// 16, 24 or 32 bits per pixel (palette depths are not offered), BI_RGB, or
// bit fields at 16 and 32 bits with non-zero, contiguous, non-overlapping
// masks that fit the depth.  Rows are padded to 4 bytes.
#include "zvce_internal.h"

#include "zvce/test.h"

namespace zvce {

namespace {

struct Format {
  uint32_t width, height;  // [pixels]; height without its sign
  bool topDown;
  unsigned bitCount;
  uint32_t masks[4];  // red, green, blue, alpha
  uint64_t stride;    // [bytes]
};

struct Bitmap : Object {
  Format format;
  uint8_t *bits;
  void *handle;       // its own handle, for SelectObject's answer
  unsigned selected;  // DCs holding it (0 or 1), under gGdiLock
};

enum DCType { DC_SCREEN, DC_WINDOW, DC_MEMORY };

struct DC : Object {
  DCType type;
  Bitmap *selected;  // memory DCs: the selected DIB section (a reference), or null
  LONG originX, originY;  // window DCs: the client area's corner on the screen
  RECT clip;              // window DCs: where they may draw, on the screen
};

const uint64_t kMaxDIBBytes = 1ull << 30;  // the device's memory, for this purpose

pthread_mutex_t gGdiLock = PTHREAD_MUTEX_INITIALIZER;
uint32_t *gScreen = nullptr;
int gScreenWidth = 480, gScreenHeight = 272, gDpi = 96;
RECT gWorkArea = {0, 0, 480, 272};

HGDIOBJ const kStockBitmap = reinterpret_cast<HGDIOBJ>(0x10 | KIND_BITMAP);
HMONITOR const kPrimaryMonitor = reinterpret_cast<HMONITOR>(0x1000);

// Under gGdiLock: the screen, made on first use.
uint32_t *screen() {
  if (!gScreen) {
    const size_t n = static_cast<size_t>(gScreenWidth) * static_cast<size_t>(gScreenHeight);
    gScreen = static_cast<uint32_t *>(malloc(n * 4));
    if (gScreen)
      for (size_t i = 0; i < n; ++i)
        gScreen[i] = ZVCE_TEST_MARKER;
  }
  return gScreen;
}

void destroyBitmap(Object *o) {
  free(static_cast<Bitmap *>(o)->bits);
  free(o);
}

void destroyDC(Object *o) {
  DC *dc = static_cast<DC *>(o);
  if (dc->selected) {
    pthread_mutex_lock(&gGdiLock);
    --dc->selected->selected;
    pthread_mutex_unlock(&gGdiLock);
    release(dc->selected);
  }
  free(o);
}

bool contiguous(uint32_t m) {
  if (m == 0)
    return false;
  while ((m & 1) == 0)
    m >>= 1;
  return (m & (m + 1)) == 0;
}

// GDI's check of a DIB header (and its masks); false with nothing set.
bool readFormat(const BITMAPINFO *info, UINT usage, Format &f) {
  if (!info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
    return false;
  const BITMAPINFOHEADER &h = info->bmiHeader;
  if (h.biSize != 40 && h.biSize != 108 && h.biSize != 124)
    return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1)
    return false;
  const unsigned bpp = h.biBitCount;
  if (bpp != 16 && bpp != 24 && bpp != 32)
    return false;
  f.width = static_cast<uint32_t>(h.biWidth);
  f.height = static_cast<uint32_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  f.topDown = h.biHeight < 0;
  f.bitCount = bpp;
  f.stride = (static_cast<uint64_t>(f.width) * bpp + 31) / 32 * 4;
  if (f.stride * f.height > 0x7FFFFFFFu)
    return false;
  const uint32_t *masks = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(info) + 40);
  if (h.biCompression == BI_RGB) {
    if (bpp == 16) {
      f.masks[0] = 0x7C00; f.masks[1] = 0x03E0; f.masks[2] = 0x001F;
    } else {
      f.masks[0] = 0xFF0000; f.masks[1] = 0xFF00; f.masks[2] = 0xFF;
    }
    f.masks[3] = 0;
    return true;
  }
  if ((h.biCompression != BI_BITFIELDS && h.biCompression != BI_ALPHABITFIELDS) || bpp == 24)
    return false;
  const unsigned n = h.biCompression == BI_ALPHABITFIELDS ? 4 : 3;
  const uint64_t limit = bpp == 32 ? 0xFFFFFFFFull : 0xFFFFull;
  uint32_t seen = 0;
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t m = i < n ? masks[i] : 0;
    if (i < 3 && !contiguous(m))
      return false;
    if (m != 0 && (!contiguous(m) || m > limit || (m & seen) != 0))
      return false;
    seen |= m;
    f.masks[i] = m;
  }
  return true;
}

// One channel of a pixel widened to 8 bits by repeating its bits.
struct Channel {
  unsigned shift, bits;
  uint32_t to8(uint32_t px, uint32_t mask) const {
    uint32_t v = (px & mask) >> shift;
    if (bits >= 8)
      return v >> (bits - 8);
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += static_cast<int>(bits))
      out = out << bits | v;
    return out >> ((8 + bits - 1) / bits * bits - 8);
  }
};

Channel channelOf(uint32_t mask) {
  Channel c = {0, 0};
  if (mask == 0)
    return c;
  while (((mask >> c.shift) & 1) == 0)
    ++c.shift;
  while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1) != 0)
    ++c.bits;
  return c;
}

// Copies n pixels of a source row (format f) to 32-bit words.
void convertRow(const Format &f, const uint8_t *src, uint32_t *dst, uint32_t n) {
  const uint32_t *m = f.masks;
  if (f.bitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) {
    memcpy(dst, src, static_cast<size_t>(n) * 4);
    return;
  }
  if (f.bitCount == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = static_cast<uint32_t>(src[2 * i]) | static_cast<uint32_t>(src[2 * i + 1]) << 8;
      const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      dst[i] = 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
    }
    return;
  }
  const Channel r = channelOf(m[0]), g = channelOf(m[1]), b = channelOf(m[2]);
  const unsigned bytes = f.bitCount / 8;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t px = 0;
    for (unsigned k = 0; k < bytes; ++k)
      px |= static_cast<uint32_t>(src[bytes * i + k]) << (8 * k);
    dst[i] = 0xFF000000u | r.to8(px, m[0]) << 16 | g.to8(px, m[1]) << 8 | b.to8(px, m[2]);
  }
}

struct Surface {
  uint32_t *pixels;
  int width, height;
  ptrdiff_t stride;  // [words] from one row to the next
  int64_t offsetX, offsetY;  // added to DC coordinates to reach the pixels
};

// Under gGdiLock: where the DC draws; false when it draws nowhere.
bool surfaceOf(DC *dc, Surface &s) {
  s.offsetX = s.offsetY = 0;
  if (dc->type == DC_SCREEN) {
    s.pixels = screen();
    s.width = gScreenWidth;
    s.height = gScreenHeight;
    s.stride = gScreenWidth;
    return s.pixels != nullptr;
  }
  if (dc->type == DC_WINDOW) {
    const LONG left = dc->clip.left > 0 ? dc->clip.left : 0;
    const LONG top = dc->clip.top > 0 ? dc->clip.top : 0;
    const LONG right = dc->clip.right < gScreenWidth ? dc->clip.right : gScreenWidth;
    const LONG bottom = dc->clip.bottom < gScreenHeight ? dc->clip.bottom : gScreenHeight;
    uint32_t *p = screen();
    if (!p || left >= right || top >= bottom)
      return false;
    s.pixels = p + static_cast<ptrdiff_t>(top) * gScreenWidth + left;
    s.width = right - left;
    s.height = bottom - top;
    s.stride = gScreenWidth;
    s.offsetX = static_cast<int64_t>(dc->originX) - left;
    s.offsetY = static_cast<int64_t>(dc->originY) - top;
    return true;
  }
  Bitmap *b = dc->selected;
  if (!b || b->format.bitCount != 32 || b->format.masks[0] != 0xFF0000 ||
      b->format.masks[1] != 0xFF00 || b->format.masks[2] != 0xFF)
    return false;
  const ptrdiff_t words = static_cast<ptrdiff_t>(b->format.stride / 4);
  s.width = static_cast<int>(b->format.width);
  s.height = static_cast<int>(b->format.height);
  if (b->format.topDown) {
    s.pixels = reinterpret_cast<uint32_t *>(b->bits);
    s.stride = words;
  } else {
    s.pixels = reinterpret_cast<uint32_t *>(b->bits) + (s.height - 1) * words;
    s.stride = -words;
  }
  return true;
}

// A new DC of the type under a new handle; null when the injected failure
// or memory says so.
HDC newDC(DCType type, Failable failure, const RECT *clip = nullptr, LONG x = 0, LONG y = 0) {
  DC *dc = shouldFail(failure) ? nullptr : create<DC>(KIND_DC, destroyDC);
  if (!dc) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dc->type = type;
  if (clip)
    dc->clip = *clip;
  dc->originX = x;
  dc->originY = y;
  return static_cast<HDC>(addHandle(dc));
}

LONG clampSum(LONG a, LONG b) {
  const int64_t v = static_cast<int64_t>(a) + b;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<LONG>(v);
}

// A window DC clipped to the window and, when given, to clip (client
// coordinates); null for a handle that is no window.
HDC windowDC(HWND window, const RECT *clip) {
  RECT place;
  bool visible;
  if (!windowPlacement(window, place, visible)) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT r = place;
  if (clip) {
    const RECT c = {clampSum(clip->left, place.left), clampSum(clip->top, place.top),
                    clampSum(clip->right, place.left), clampSum(clip->bottom, place.top)};
    if (c.left > r.left) r.left = c.left;
    if (c.top > r.top) r.top = c.top;
    if (c.right < r.right) r.right = c.right;
    if (c.bottom < r.bottom) r.bottom = c.bottom;
  }
  if (!visible)
    r.right = r.left;  // a hidden window shows nothing
  return newDC(DC_WINDOW, FAIL_GETDC, &r, place.left, place.top);
}

}  // namespace

void fillScreen(const RECT &rect, uint32_t colour) {
  pthread_mutex_lock(&gGdiLock);
  uint32_t *p = screen();
  const LONG left = rect.left > 0 ? rect.left : 0;
  const LONG top = rect.top > 0 ? rect.top : 0;
  const LONG right = rect.right < gScreenWidth ? rect.right : gScreenWidth;
  const LONG bottom = rect.bottom < gScreenHeight ? rect.bottom : gScreenHeight;
  if (p)
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x)
        p[static_cast<ptrdiff_t>(y) * gScreenWidth + x] = colour;
  pthread_mutex_unlock(&gGdiLock);
}

RECT workArea() {
  pthread_mutex_lock(&gGdiLock);
  const RECT r = gWorkArea;
  pthread_mutex_unlock(&gGdiLock);
  return r;
}

HDC paintDC(HWND window, const RECT &clip) { return windowDC(window, &clip); }

}  // namespace zvce

using namespace zvce;

ZVCE_API HDC GetDC(HWND window) {
  return window ? windowDC(window, nullptr) : newDC(DC_SCREEN, FAIL_GETDC);
}

ZVCE_API int ReleaseDC(HWND, HDC hdc) {
  DC *dc = static_cast<DC *>(lookup(hdc, KIND_DC));
  if (!dc)
    return 0;
  const bool common = dc->type != DC_MEMORY;  // memory DCs go with DeleteDC
  release(dc);
  return common && removeHandle(hdc, KIND_DC) ? 1 : 0;
}

ZVCE_API HDC CreateCompatibleDC(HDC hdc) {
  if (hdc) {
    Object *o = lookup(hdc, KIND_DC);
    if (!o)
      return nullptr;
    release(o);
  }
  return newDC(DC_MEMORY, FAIL_CREATECOMPATIBLEDC);
}

ZVCE_API BOOL DeleteDC(HDC hdc) {
  DC *dc = static_cast<DC *>(lookup(hdc, KIND_DC));
  if (!dc)
    return FALSE;
  const bool memory = dc->type == DC_MEMORY;
  release(dc);
  if (!memory) {  // GetDC's DCs go back with ReleaseDC
    setLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return removeHandle(hdc, KIND_DC) ? TRUE : FALSE;
}

ZVCE_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  DC *dc = static_cast<DC *>(lookup(hdc, KIND_DC));
  if (!dc)
    return nullptr;
  HGDIOBJ previous = nullptr;
  Bitmap *b = object == kStockBitmap ? nullptr : static_cast<Bitmap *>(lookup(object, KIND_BITMAP));
  if (dc->type == DC_MEMORY && (b || object == kStockBitmap)) {
    pthread_mutex_lock(&gGdiLock);
    if (b && b->selected != 0 && dc->selected != b) {
      pthread_mutex_unlock(&gGdiLock);  // a bitmap lives in one DC at a time
      release(b);
      release(dc);
      setLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    Bitmap *old = dc->selected;
    if (b)
      ++b->selected;
    if (old)
      --old->selected;
    dc->selected = b;  // takes over the lookup's reference
    b = nullptr;
    pthread_mutex_unlock(&gGdiLock);
    previous = old ? old->handle : kStockBitmap;
    if (old)
      release(old);
  } else {
    setLastError(ERROR_INVALID_HANDLE);
  }
  if (b)
    release(b);
  release(dc);
  return previous;
}

ZVCE_API BOOL DeleteObject(HGDIOBJ object) {
  if (object == kStockBitmap)
    return TRUE;
  Bitmap *b = static_cast<Bitmap *>(lookup(object, KIND_BITMAP));
  if (!b)
    return FALSE;
  pthread_mutex_lock(&gGdiLock);
  const bool selected = b->selected != 0;
  pthread_mutex_unlock(&gGdiLock);
  release(b);
  if (selected) {  // still selected into a DC
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return removeHandle(object, KIND_BITMAP) ? TRUE : FALSE;
}

ZVCE_API int GetDeviceCaps(HDC hdc, int index) {
  DC *dc = static_cast<DC *>(lookup(hdc, KIND_DC));
  if (!dc)
    return 0;
  release(dc);
  pthread_mutex_lock(&gGdiLock);
  int v = 0;
  switch (index) {
  case HORZRES: v = gScreenWidth; break;
  case VERTRES: v = gScreenHeight; break;
  case BITSPIXEL: v = 32; break;
  case PLANES: v = 1; break;
  case LOGPIXELSX:
  case LOGPIXELSY: v = gDpi; break;
  default: break;
  }
  pthread_mutex_unlock(&gGdiLock);
  return v;
}

ZVCE_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO *info, UINT usage, VOID **bits,
                                  HANDLE section, DWORD) {
  if (bits)
    *bits = nullptr;
  if (hdc) {
    Object *o = lookup(hdc, KIND_DC);
    if (!o)
      return nullptr;
    release(o);
  }
  Format f;
  if (section || !readFormat(info, usage, f)) {  // file-mapped sections are not offered
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint64_t bytes = f.stride * f.height;
  if (bytes > kMaxDIBBytes || shouldFail(FAIL_CREATEDIBSECTION)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Bitmap *b = create<Bitmap>(KIND_BITMAP, destroyBitmap);
  uint8_t *pixels = b ? static_cast<uint8_t *>(calloc(1, static_cast<size_t>(bytes))) : nullptr;
  if (!pixels) {
    free(b);
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->format = f;
  b->bits = pixels;
  void *h = addHandle(b);
  if (!h)
    return nullptr;
  b->handle = h;
  if (bits)
    *bits = pixels;
  return static_cast<HBITMAP>(h);
}

ZVCE_API int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                               int ySrc, UINT firstScan, UINT lines, const VOID *bits,
                               const BITMAPINFO *info, UINT usage) {
  Format f;
  if (!bits || !readFormat(info, usage, f)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DC *dc = static_cast<DC *>(lookup(hdc, KIND_DC));
  if (!dc)
    return 0;
  // Scan lines are numbered from the bottom of the whole DIB; `bits` holds
  // lines [firstScan, firstScan + lines), clipped to the DIB.
  const int64_t bandLow = firstScan;
  const int64_t bandHigh = firstScan >= f.height ? bandLow
                           : static_cast<int64_t>(firstScan) +
                                 (lines < f.height - firstScan ? lines : f.height - firstScan);
  const int set = static_cast<int>(bandHigh - bandLow);
  pthread_mutex_lock(&gGdiLock);
  Surface s;
  if (surfaceOf(dc, s) && set > 0) {
    // Source rectangle in DIB coordinates: columns [x0, x1), lines [y0, y1).
    int64_t x0 = xSrc, x1 = static_cast<int64_t>(xSrc) + width;
    int64_t y0 = ySrc, y1 = static_cast<int64_t>(ySrc) + height;
    const int64_t top = y1;  // the line above the rectangle's top row
    if (x0 < 0) x0 = 0;
    if (x1 > f.width) x1 = f.width;
    if (y0 < bandLow) y0 = bandLow;
    if (y1 > bandHigh) y1 = bandHigh;
    // Destination of column x: xDest + x - xSrc; of line y: yDest + top - 1 - y.
    const int64_t dx = static_cast<int64_t>(xDest) - xSrc + s.offsetX;
    const int64_t dy = static_cast<int64_t>(yDest) + top - 1 + s.offsetY;
    if (x0 + dx < 0) x0 = -dx;
    if (x1 + dx > s.width) x1 = s.width - dx;
    if (dy - (y1 - 1) < 0) y1 = dy + 1;
    if (dy - y0 >= s.height) y0 = dy - s.height + 1;
    const uint8_t *base = static_cast<const uint8_t *>(bits);
    const unsigned bytesPerPixel = f.bitCount / 8;
    for (int64_t y = y0; y < y1 && x0 < x1; ++y) {
      const int64_t row = f.topDown ? bandHigh - 1 - y : y - bandLow;
      const uint8_t *src = base + static_cast<ptrdiff_t>(row) * static_cast<ptrdiff_t>(f.stride) +
                           static_cast<ptrdiff_t>(x0) * bytesPerPixel;
      uint32_t *dst = s.pixels + static_cast<ptrdiff_t>(dy - y) * s.stride + (x0 + dx);
      convertRow(f, src, dst, static_cast<uint32_t>(x1 - x0));
    }
  }
  pthread_mutex_unlock(&gGdiLock);
  release(dc);
  return set > 0 ? set : 0;
}

// Every window lies on the one monitor; without a window only the defaults
// find it.
ZVCE_API HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
  RECT place;
  bool visible;
  if (window && windowPlacement(window, place, visible))
    return kPrimaryMonitor;
  return flags == MONITOR_DEFAULTTONULL ? nullptr : kPrimaryMonitor;
}

ZVCE_API BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (monitor != kPrimaryMonitor || !info ||
      (info->cbSize != sizeof(MONITORINFO) && info->cbSize != sizeof(MONITORINFOEXW))) {
    setLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pthread_mutex_lock(&gGdiLock);
  info->rcMonitor.left = 0;
  info->rcMonitor.top = 0;
  info->rcMonitor.right = gScreenWidth;
  info->rcMonitor.bottom = gScreenHeight;
  info->rcWork = gWorkArea;
  pthread_mutex_unlock(&gGdiLock);
  info->dwFlags = MONITORINFOF_PRIMARY;
  if (info->cbSize == sizeof(MONITORINFOEXW)) {
    static const char kName[] = "DISPLAY";
    WCHAR *device = reinterpret_cast<MONITORINFOEXW *>(info)->szDevice;
    for (size_t i = 0; i < sizeof kName; ++i)
      device[i] = static_cast<WCHAR>(kName[i]);
  }
  return TRUE;
}

static_assert(sizeof(MONITORINFOEXW) == 104, "the 104-byte monitor record");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "the 40-byte DIB header");

ZVCE_API BOOL zvceTestConfigureScreen(int width, int height, int dpi) {
  if (width < 1 || height < 1 || width > 4096 || height > 4096 || dpi < 1)
    return FALSE;
  pthread_mutex_lock(&gGdiLock);
  free(gScreen);
  gScreen = nullptr;
  gScreenWidth = width;
  gScreenHeight = height;
  gDpi = dpi;
  gWorkArea.left = 0;
  gWorkArea.top = 0;
  gWorkArea.right = width;
  gWorkArea.bottom = height;
  const bool ok = screen() != nullptr;
  pthread_mutex_unlock(&gGdiLock);
  return ok ? TRUE : FALSE;
}

ZVCE_API void zvceTestSetWorkArea(const RECT *area) {
  if (!area)
    return;
  pthread_mutex_lock(&gGdiLock);
  gWorkArea = *area;
  pthread_mutex_unlock(&gGdiLock);
}

ZVCE_API const uint32_t *zvceTestScreen(int *width, int *height) {
  pthread_mutex_lock(&gGdiLock);
  const uint32_t *p = screen();
  if (width)
    *width = gScreenWidth;
  if (height)
    *height = gScreenHeight;
  pthread_mutex_unlock(&gGdiLock);
  return p;
}

ZVCE_API void zvceTestFillScreen(uint32_t colour) {
  pthread_mutex_lock(&gGdiLock);
  uint32_t *p = screen();
  const size_t n = static_cast<size_t>(gScreenWidth) * static_cast<size_t>(gScreenHeight);
  for (size_t i = 0; p && i < n; ++i)
    p[i] = colour;
  pthread_mutex_unlock(&gGdiLock);
}
