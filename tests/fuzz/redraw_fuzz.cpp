// Redraw lists fed a host's values: rectangles, scrolls and drawing origins
// anywhere in the int range, batches and re-targeting in any order.  The
// holder paints a document of one word per pixel, which the fuzzer changes
// and scrolls alongside the list; after every batch each pixel must be the
// document's, and at any time the queue must hold at most 127 rectangles,
// none overlapping another.  A window inside a view is fed the same values:
// what reaches its host never leaves the window's rectangle.
#include "graphics/ZVPixMap.h"
#include "platform/ZVRedrawList.h"
#include "platform/ZVWindow.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zorva;

namespace {

using Rect = ZVRect<int>;

struct Input {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  // Small values mostly, the int limits now and then.
  int value() {
    const uint8_t kind = byte();
    switch (kind & 7) {
    case 0: return INT32_MIN + byte();
    case 1: return INT32_MAX - byte();
    case 2: {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | byte();
      return int32_t(v);
    }
    default: return int(int8_t(byte()));
    }
  }
  Rect rect() {
    const int l = value(), t = value(), r = value(), b = value();
    return Rect(l, t, r, b);
  }
};

// The document in drawing coordinates [ox, ox + w) x [oy, oy + h).
struct Document : ZVRedrawListHolder {
  int w = 0, h = 0;
  int64_t ox = 0, oy = 0;
  std::vector<uint32_t> words;
  uint32_t next = 1;
  ZVPixMap *pixmap = nullptr;

  uint32_t fresh() { return 0xFF000000u | ((next++ * 2654435761u) >> 8); }
  uint32_t &at(int64_t x, int64_t y) { return words[size_t((y - oy) * w + (x - ox))]; }
  void reset(int width, int height, int64_t x, int64_t y) {
    w = width, h = height, ox = x, oy = y;
    words.assign(size_t(w) * h, 0);
    for (uint32_t &v : words) v = fresh();
  }
  void change(const Rect &r) {
    for (int64_t y = std::max<int64_t>(r.top, oy); y < std::min<int64_t>(r.bottom, oy + h); ++y)
      for (int64_t x = std::max<int64_t>(r.left, ox); x < std::min<int64_t>(r.right, ox + w); ++x)
        at(x, y) = fresh();
  }
  void scroll(const Rect &r, int dx, int dy) {
    if (r.isEmpty() || (dx == 0 && dy == 0)) return;
    const std::vector<uint32_t> before = words;
    for (int64_t y = std::max<int64_t>(r.top, oy); y < std::min<int64_t>(r.bottom, oy + h); ++y)
      for (int64_t x = std::max<int64_t>(r.left, ox); x < std::min<int64_t>(r.right, ox + w); ++x) {
        const int64_t sx = x - dx, sy = y - dy;
        const bool kept = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom &&
                          sx >= ox && sx < ox + w && sy >= oy && sy < oy + h;
        at(x, y) = kept ? before[size_t((sy - oy) * w + (sx - ox))] : fresh();
      }
  }

  void areaUpdated(const Rect &, bool) override {}
  void paint(ZVPixMap *pm) override {
    const Rect &c = pm->getClipRect();
    if (c.left < 0 || c.top < 0 || c.right > int(pm->getWidth()) || c.bottom > int(pm->getHeight()))
      abort();
    for (int y = c.top; y < c.bottom; ++y)
      for (int x = c.left; x < c.right; ++x)
        pm->setPixel(x, y, at(x - pm->getDrawingOriginX(), y - pm->getDrawingOriginY()));
  }
  void redrawRequested() override {}
};

void checkQueue(const ZVRedrawList &list) {
  const uint32_t n = list.getRectCount();
  if (n > ZVRedrawList::kMaxRects) abort();
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = i + 1; j < n; ++j) {
      const Rect &a = list.getRect(i), &b = list.getRect(j);
      if (a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom) abort();
    }
}

struct Host : ZVWindowHost {
  Rect window;
  void check(const Rect &r) {
    if (r.isEmpty()) return;
    if (r.left < window.left || r.top < window.top || r.right > window.right || r.bottom > window.bottom)
      abort();
  }
  void redraw(Rect &r) override { check(r); }
  void flush() override {}
  void scroll(int, int, const Rect &r) override { check(r); }
  ZVPlatformViewPublic *platformView() override { return nullptr; }
  bool canScroll(int dx, int, const Rect &) override { return dx & 1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) return 0;
  static ZVTestPlatform *platform = new ZVTestPlatform;
  (void)platform;
  Input in{data, size};
  const int w = 1 + in.byte() % 48, h = 1 + in.byte() % 40;
  ZVHeapPixMap *pm = ZVHeapPixMap::create(uint32_t(w), uint32_t(h), 32);
  if (!pm) return 0;
  // Origins that leave the pixmap's drawing coordinates inside int (the
  // list, like the pixmap, cannot address pixels beyond it).
  auto inRange = [](int v) { return std::min(std::max(v, INT32_MIN + 65536), INT32_MAX - 65536); };
  const int ox = inRange(in.value()), oy = inRange(in.value());
  pm->setDrawingOrigin(ox, oy);
  Document doc;
  doc.reset(w, h, -int64_t(ox), -int64_t(oy));
  ZVRedrawList list(doc);
  list.setPixMap(pm);
  bool bound = true;
  Host host;
  ZVWindow window;
  window.setHost(&host);
  while (in.n > 0) {
    switch (in.byte() % 6) {
    case 0: {
      const Rect r = in.rect();
      doc.change(r);
      list.queueRedraw(r);
      break;
    }
    case 1: {
      const Rect r = in.rect();
      const int dx = in.value(), dy = in.value();
      doc.scroll(r, dx, dy);
      list.queueScroll(r, dx, dy);
      break;
    }
    case 2:
      list.doRedraw(in.byte() & 1);
      if (bound)
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (pm->getPixel(x, y) != doc.at(int64_t(x) - ox, int64_t(y) - oy)) abort();
      break;
    case 3:
      // Let go of the pixmap, or take it back (everything is queued again).
      bound = !bound;
      list.setPixMap(bound ? pm : nullptr);
      break;
    case 4: {
      host.window = in.rect();
      window.setRect(host.window);
      window.redraw(in.rect());
      break;
    }
    default: {
      const int dx = in.value(), dy = in.value();
      window.scroll(dx, dy, in.rect());
      break;
    }
    }
    checkQueue(list);
  }
  list.setPixMap(nullptr);
  delete pm;
  return 0;
}
