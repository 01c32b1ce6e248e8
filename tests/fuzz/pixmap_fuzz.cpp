// The pixmap primitives and every plotting form with fuzzed pixmaps, clips
// and drawing origins: a target of fuzzed size and depth (sometimes bottom
// up) with its origin and clip rectangle at the int extremes, sometimes a
// clip mask of fuzzed spans, and sources of every depth with extreme
// origins; then a run of fills, lines, pixels, loads, copies, cross-fades,
// triangles and unscaled, scaled, transformed and trapezium plots with
// fuzzed coordinates, sizes and transforms.  Every pixmap's block is its
// exact size on the heap, so AddressSanitizer sees any write outside a
// buffer.  Besides that: no pixel outside the clip rectangle changes (but
// for setPixel, loading and cross-fading, which address the whole buffer), a target that
// is not 32-bit never changes at all, sources never change, and no pixmap
// is left locked.
#include "core/ZVPoint.h"
#include "core/ZVTransform.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace zorva;

namespace {

const int kMaxTarget = 40;
const int kMaxSource = 12;
const int kMaxOps = 16;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, INT32_MIN / 2, -(1 << 24), -65536, -32768,
                             -257,      -1,            0,             1,          255,    32767,
                             65535,     1 << 24,       INT32_MAX / 2, INT32_MAX - 1, INT32_MAX};

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n)
      return 0;
    --n;
    return *p++;
  }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  // Mostly small (-64 .. 63), else one of the extremes or any 32 bits.
  int32_t number() {
    const uint8_t sel = byte();
    if (sel < 128)
      return static_cast<int32_t>(sel) - 64;
    if (sel < 224)
      return kExtremes[sel % (sizeof kExtremes / sizeof kExtremes[0])];
    return static_cast<int32_t>(word());
  }
  ZVRect<int> rect() {
    const int l = number(), t = number(), r = number();
    return ZVRect<int>(l, t, r, number());
  }
  // A raw 16.16 or 24.8 value: a small multiple of a unit, or any.
  int32_t fixed(int32_t unit) {
    const uint8_t sel = byte();
    if (sel < 192)
      return static_cast<int32_t>(static_cast<int8_t>(byte())) * (unit / 16) + static_cast<int8_t>(sel);
    return number();
  }
  ZVTransform transform() {
    const int32_t a = fixed(65536), b = fixed(65536), c = fixed(65536), d = fixed(65536);
    const int32_t e = fixed(256);
    return ZVTransform(ZVUnit32<16>(a), ZVUnit32<16>(b), ZVUnit32<16>(c), ZVUnit32<16>(d), ZVUnit32<8>(e),
                       ZVUnit32<8>(fixed(256)));
  }
  ZVPixMap::PlotQuality quality() { return static_cast<ZVPixMap::PlotQuality>(byte() & 1); }
};

const uint32_t kDepths[] = {32, 32, 32, 16, 24};

ZVHeapPixMap *makePixMap(Reader &in, int maxSide, bool anyDepth) {
  const uint32_t w = 1 + in.byte() % maxSide, h = 1 + in.byte() % maxSide;
  const uint8_t kind = in.byte();
  ZVHeapPixMap *p = ZVHeapPixMap::create(w, h, anyDepth ? kDepths[kind % 5] : 32, (kind & 8) != 0);
  if (p == nullptr)
    return nullptr;
  // Every pixel its own value, from the input.
  uint8_t *bytes = const_cast<uint8_t *>(p->getBuffer());
  const uint32_t seed = in.word();
  const size_t size = static_cast<size_t>(p->getRowLength()) * h;
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((seed >> (i % 4 * 8)) + i * 37);
  return p;
}

// Every pixel as getPixel reads it (which tells each stored value apart).
std::vector<uint32_t> pixelsOf(ZVPixMap *p) {
  std::vector<uint32_t> out;
  for (uint32_t y = 0; y < p->getHeight(); ++y)
    for (uint32_t x = 0; x < p->getWidth(); ++x)
      out.push_back(p->getPixel(static_cast<int>(x), static_cast<int>(y)));
  return out;
}

// A clip mask of fuzzed spans over a few rows, built by the holder's two
// passes; null when it cannot be had.
ZVGClipRegion *makeMask(Reader &in) {
  struct Span {
    int y, x1, x2;
    uint8_t coverage;
  };
  std::vector<Span> spans;
  const int first = static_cast<int>(in.byte() % 48) - 4, rows = in.byte() % 8;
  for (int y = first; y < first + rows; ++y) {
    int x = static_cast<int>(in.byte() % 64) - 8;
    for (int k = in.byte() % 4; k > 0; --k) {
      const int length = 1 + in.byte() % 40;
      spans.push_back({y, x, x + length, static_cast<uint8_t>(1 + in.byte() % 255)});
      x += length + in.byte() % 6;
    }
  }
  auto replay = [&](auto &sink) {
    int row = INT_MIN;
    for (const Span &s : spans) {
      if (s.y != row)
        sink.beginRow(row = s.y);
      sink.addSpan(s.x1, s.x2, s.coverage);
    }
    sink.end();
  };
  ZVGSpanCounter counter;
  replay(counter);
  ZVGClipRegion *mask = new ZVGClipRegion(counter);
  if (mask != nullptr)
    replay(*mask);
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ZVTestPlatform *platform = new ZVTestPlatform;
  (void)platform;
  if (size < 8)
    return 0;
  Reader in{data, size};
  ZVHeapPixMap *target = makePixMap(in, kMaxTarget, true);
  ZVHeapPixMap *sources[3] = {makePixMap(in, kMaxSource, true), makePixMap(in, kMaxSource, true),
                              makePixMap(in, kMaxTarget, false)};
  ZVGClipRegion *mask = nullptr;
  if (target != nullptr && sources[0] != nullptr && sources[1] != nullptr && sources[2] != nullptr) {
    const uint8_t flags = in.byte();
    const int32_t ox = in.number(), oy = in.number();
    // The clip is set under one origin and drawn under another as often as not.
    if (flags & 1)
      target->setDrawingOrigin(ox, oy);
    target->setClipRect(in.rect());
    if (!(flags & 1))
      target->setDrawingOrigin(ox, oy);
    if (flags & 2) {
      mask = makeMask(in);
      target->setClipMask(mask);
    }
    for (ZVHeapPixMap *s : sources) {
      const int32_t x = in.number();
      s->setDrawingOrigin(x, in.number());
    }
    const ZVRect<int> clip = target->getClipRect();
    const bool drawable = target->getBitsPerPixel() == 32;
    std::vector<uint32_t> before = pixelsOf(target);
    std::vector<std::vector<uint32_t>> sourceBefore;
    for (ZVHeapPixMap *s : sources)
      sourceBefore.push_back(pixelsOf(s));
    std::vector<uint8_t> load(static_cast<size_t>(target->getWidth()) * target->getHeight() * 4);
    for (size_t i = 0; i < load.size(); ++i)
      load[i] = static_cast<uint8_t>(i * 91 + 7);

    for (int ops = 0; in.n && ops < kMaxOps; ++ops) {
      const uint8_t op = in.byte();
      const ZVPixMap *src = sources[(op >> 5) % 3];
      const uint32_t colour = in.word();
      const uint8_t alpha = in.byte();
      switch (op % 26) {
      case 0: target->fillRect(in.rect(), colour, in.byte() % 28); break;
      case 1: {
        const int x1 = in.number(), y = in.number();
        target->drawHLine(x1, y, in.number(), colour);
        break;
      }
      case 2: {
        const int x = in.number(), y1 = in.number();
        target->drawVLine(x, y1, in.number(), colour);
        break;
      }
      case 3: target->drawRect(in.rect(), colour); break;
      case 4: {
        const int x1 = in.number(), y = in.number();
        target->blendHLine(x1, y, in.number(), colour);
        break;
      }
      case 5: {
        const int x = in.number(), y1 = in.number();
        target->blendVLine(x, y1, in.number(), colour);
        break;
      }
      case 6: target->blendRect(in.rect(), colour); break;
      case 7: {
        const int x = in.number();
        target->plotPixel(x, in.number(), colour);
        break;
      }
      case 8: {
        // Buffer coordinates, anywhere in the buffer: the outside of the clip
        // is taken again afterwards.
        const int x = in.number();
        target->setPixel(x, in.number(), colour);
        before = pixelsOf(target);
        break;
      }
      case 9: {
        const int x = in.number();
        (void)target->getPixel(x, in.number());
        break;
      }
      case 10:
        if (alpha & 1)
          target->loadRGBA(load.data());
        else
          target->loadBigEndianARGB(load.data());
        before = pixelsOf(target);
        break;
      case 11: {
        const ZVRect<int> r = in.rect();
        const int x = in.number();
        target->copyArea(r, x, in.number());
        break;
      }
      case 12:
        // The cross-fade writes the whole target too.
        target->blend(sources[2], src, alpha);
        before = pixelsOf(target);
        break;
      case 13: {
        const int x = in.number(), y = in.number(), w = in.number();
        target->fillRATriangle(x, y, w, in.number());
        break;
      }
      case 14: target->clear(colour); break;
      case 15: {
        const ZVRect<int> r = in.rect();
        const int x = in.number();
        target->plotRect(src, r, x, in.number(), alpha);
        break;
      }
      case 16: {
        const ZVRect<int> r = in.rect();
        const int x = in.number();
        target->plotRectVirtual(src, r, x, in.number(), alpha);
        break;
      }
      case 17: {
        const int x = in.number();
        target->plot(src, x, in.number(), alpha);
        break;
      }
      case 18: {
        const int x = in.number(), y = in.number(), w = in.number(), h = in.number();
        target->plot(src, x, y, w, h, in.quality(), alpha);
        break;
      }
      case 19: {
        const ZVRect<int> area = in.rect();
        const ZVTransform t = in.transform();
        target->plot(src, area, t, in.quality(), alpha);
        break;
      }
      case 20: {
        const int32_t x0 = in.fixed(256), y0 = in.fixed(256), x1 = in.fixed(256), y1 = in.fixed(256);
        const int32_t h0 = in.fixed(256);
        target->plotVTrapesium(src, ZVPoint::fromRaw(x0, y0), ZVPoint::fromRaw(x1, y1), ZVUnit32<8>(h0),
                               ZVUnit32<8>(in.fixed(256)), alpha);
        break;
      }
      case 21: {
        const ZVRect<int> from = in.rect(), to = in.rect();
        const ZVPixMap::PlotQuality q = in.quality();
        target->plotScaledImpl(src, &from, &to, q, alpha, static_cast<PlotFlip>(in.byte() & 3));
        break;
      }
      case 22: {
        const ZVRect<int> r = in.rect();
        const int x = in.number();
        target->blitImpl(src, r, x, in.number(), alpha);
        break;
      }
      case 23: {
        const ZVRect<int> r = in.rect();
        const int x = in.number();
        target->blitMasked(src, r, x, in.number(), alpha);
        break;
      }
      case 24: {
        const int32_t x = in.number();
        target->setDrawingOrigin(x, in.number());
        break;
      }
      default: {
        const int32_t x = in.number();
        sources[op % 3]->setDrawingOrigin(x, in.number());
        break;
      }
      }
      check(!target->isLocked(), "the target is left locked");
      for (ZVHeapPixMap *s : sources)
        check(!s->isLocked(), "a source is left locked");
    }

    const std::vector<uint32_t> after = pixelsOf(target);
    const int w = static_cast<int>(target->getWidth());
    for (int y = 0; y < static_cast<int>(target->getHeight()); ++y)
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (!drawable || !inside)
          check(after[y * w + x] == before[y * w + x],
                drawable ? "painted outside the clip rectangle" : "a target that cannot be drawn changed");
      }
    for (int i = 0; i < 3; ++i)
      check(pixelsOf(sources[i]) == sourceBefore[i], "a source changed");
    target->setClipMask(nullptr);
  }
  delete mask;
  for (ZVHeapPixMap *s : sources)
    delete s;
  delete target;
  return 0;
}
