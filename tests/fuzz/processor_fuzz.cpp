// Paths built from fuzzed operations go through every pass of the path
// processor into a small pixmap: fill and stroke (joins, caps, dashes, the
// mitre limit, a transform), the stroke outline, a scanline holder, the
// bounding box and the hit test, and a second fuzzed path as the clip
// region.  Besides no crash, leak or undefined behaviour, the drawing must
// respect its bounds:
//   - nothing is painted outside the pixmap's clip rectangle;
//   - under a clip region, nothing is painted where the region covers
//     nothing;
//   - under the identity transform, a fill or a stroke of a path that
//     begins with a move paints only inside its bounding box (whole pixels,
//     rounded outwards).
//
// Input: 6 header bytes (flags, stroke width, mitre limit, dash count and
// phase, transform), the dash lengths, then the drawn path and, after a
// 0xFF byte, the clip path.  A path operation is one byte (its low 3 bits
// the kind: move, line, quadratic, cubic, close, smooth cubic, rectangle,
// ellipse; bit 7 reads the points as full 32-bit 24.8 values instead of
// 16-bit ones near the pixmap) and its points.
#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVHeapPixMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {

const int kSize = 32;
const int kMaxOps = 32;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

struct Reader {
  const uint8_t *p;
  size_t n;
  bool take(size_t k) { return n >= k; }
  uint8_t byte() {
    if (!n)
      return 0;
    --n;
    return *p++;
  }
  // A point coordinate [24.8]: near the pixmap (-16 .. 48 px), or any value.
  int32_t coordinate(bool wide) {
    if (wide) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(byte()) << (8 * i);
      return static_cast<int32_t>(v);
    }
    const int32_t v = byte() | (byte() << 8);
    return v % (64 * 256) - 16 * 256;
  }
  ZVPoint point(bool wide) {
    const int32_t x = coordinate(wide);
    return ZVPoint::fromRaw(x, coordinate(wide));
  }
};

// Reads operations into path up to a 0xFF byte or the end.
void readPath(Reader &in, ZVGPath &path) {
  for (int ops = 0; in.n && ops < kMaxOps; ++ops) {
    const uint8_t op = in.byte();
    if (op == 0xFF)
      return;
    const bool wide = op & 0x80;
    switch (op & 7) {
    case 0: path.moveTo(in.point(wide)); break;
    case 1: path.lineTo(in.point(wide)); break;
    case 2: {
      const ZVPoint c = in.point(wide);
      path.bezier3To(c, in.point(wide));
      break;
    }
    case 3: {
      const ZVPoint c1 = in.point(wide), c2 = in.point(wide);
      path.bezier4To(c1, c2, in.point(wide));
      break;
    }
    case 4: path.closePath(); break;
    case 5: {
      const ZVPoint c2 = in.point(wide);
      path.bezier4To(c2, in.point(wide));
      break;
    }
    case 6: {
      const ZVPoint a = in.point(wide), b = in.point(wide);
      path.rectangle(ZVRect<ZVUnit32<8>>(a.x, a.y, b.x, b.y), ZVUnit32<8>(in.byte() * 8),
                     ZVUnit32<8>(in.byte() * 8));
      break;
    }
    case 7: {
      const ZVPoint c = in.point(wide);
      path.ellipse(c, ZVUnit32<8>(in.byte() * 16), ZVUnit32<8>(in.byte() * 16));
      break;
    }
    }
  }
}

uint32_t alpha(ZVPixMap &pm, int x, int y) { return pm.getPixel(x, y) >> 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  if (!in.take(6))
    return 0;
  const uint8_t flags = in.byte();
  const uint32_t rule = flags & 1;
  const ZVGLineJoin join = (flags >> 1) & 3;
  const ZVGLineCap cap = (flags >> 3) & 3;
  bool clipped = flags & 0x20;
  const bool translucent = flags & 0x40;
  const float width = in.byte() / 16.0f;
  const float mitre = 1 + in.byte() / 16.0f;
  const uint8_t dashByte = in.byte();
  const uint8_t phase = in.byte();
  const uint8_t transformByte = in.byte();

  ZVArray<ZVUnit32<8>, 1> dash;
  for (int i = 0; i < (dashByte & 7); ++i)
    dash.append(ZVUnit32<8>(static_cast<int8_t>(in.byte()) * 32));

  ZVTransform t;
  const bool identity = transformByte == 0;
  if (!identity) {
    // Scales of 1/8 .. 4, a shear and a translation.
    t.a = ZVUnit32<16>(((transformByte & 15) + 1) * 16384);
    t.d = ZVUnit32<16>(((transformByte >> 4) + 1) * 16384);
    t.c = ZVUnit32<16>(static_cast<int8_t>(transformByte) * 256);
    t.e = ZVUnit32<8>(static_cast<int8_t>(phase) * 64);
  }

  ZVGPath path, clipPath;
  readPath(in, path);
  readPath(in, clipPath);

  static ZVHeapPixMap *pm = ZVHeapPixMap::create(kSize, kSize, 32);
  static ZVHeapPixMap *mask = ZVHeapPixMap::create(kSize, kSize, 32);
  check(pm && mask, "no pixmaps");
  const ZVRect<int> inner(2, 3, kSize - 1, kSize - 4);
  pm->setClipMask(nullptr);
  pm->setClipRect(ZVRect<int>(0, 0, kSize, kSize));
  pm->clear(0);
  pm->setClipRect(inner);

  // The clip region, and what it covers, painted opaque into `mask`.
  ZVGScanlineHolder *region = nullptr;
  if (clipped) {
    region = ZVGScanlineHolder::create(clipPath, t, rule);
    mask->setClipRect(ZVRect<int>(0, 0, kSize, kSize));
    mask->clear(0);
    if (region) {
      ZVGHolderPaint paint = {0, 0xFFFFFFFFu, nullptr};
      region->render(mask, 0, 0, paint, ZVTransform());
      pm->setClipMask(region);
    }
    clipped = region != nullptr;
  }

  ZVGPathProcessor p(path, t, width, mitre, join, cap);
  p.setFillRule(rule);
  p.setColour(translucent ? 0x80402010u : 0xFFFFFFFFu);
  p.setDash(dash, ZVUnit32<8>(phase * 16));

  const ZVRect<int> box = p.calculateBBox(false);
  // (A path need not begin with a move; the rasteriser then starts its first
  // subpath at the device origin, which no bounding box pass sees.)
  const bool boxed = identity && !clipped && path.getNumOps() && path.getOp(0) == ZVGPath::OpMove;
  auto checkInside = [&](const ZVRect<int> &b, const char *what) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (alpha(*pm, x, y) != 0)
          check(x >= b.left - 1 && x <= b.right && y >= b.top - 1 && y <= b.bottom, what);
  };
  p.drawFill(pm);
  if (boxed)
    checkInside(box, "fill painted outside its bounding box");
  const ZVRect<int> strokeBox = p.calculateBBox(true);
  if (boxed) {
    pm->setClipRect(ZVRect<int>(0, 0, kSize, kSize));
    pm->clear(0);
    pm->setClipRect(inner);
    p.drawStroke(pm);
    checkInside(strokeBox, "stroke painted outside its bounding box");
  } else {
    p.drawStroke(pm);
  }
  (void)p.isPointInside(in.n & 31, (in.n >> 5) & 31, false);
  (void)p.isPointInside(in.n & 31, (in.n >> 5) & 31, true);

  // The outline and holder passes are not clipped to the pixmap, so they run
  // only for strokes of moderate extent (one millions of pixels long holds
  // thousands of holder rows); the outline only without a dash, whose every
  // piece adds its own polygon: the outline path grows to exact size one
  // operation at a time, which is quadratic under the sanitizer's allocator.
  const int64_t extent = std::max(int64_t(strokeBox.right) - strokeBox.left,
                                  int64_t(strokeBox.bottom) - strokeBox.top);
  const bool moderate = extent < 512;
  // The stroke outline, filled in turn.
  ZVGPath outline;
  if (moderate && dash.getCount() == 0 && p.processPath(outline, true)) {
    const ZVTransform device;  // borrowed by the processor: must outlive it
    ZVGPathProcessor q(outline, device);
    q.setFillRule(ZVGFillNonZero);
    q.drawFill(pm);
  }
  // The stroke as a holder, painted at an offset.
  ZVGScanlineHolder holder;
  if (moderate && p.fillScanlineHolder(&holder, true)) {
    ZVGHolderPaint paint = {0, 0xFF00FF00u, nullptr};
    holder.render(pm, 1, -1, paint, ZVTransform());
  }

  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (alpha(*pm, x, y) == 0 && pm->getPixel(x, y) == 0)
        continue;
      check(x >= inner.left && x < inner.right && y >= inner.top && y < inner.bottom,
            "painted outside the clip rectangle");
      if (clipped)
        check(alpha(*mask, x, y) != 0, "painted where the clip region covers nothing");
    }
  }
  pm->setClipMask(nullptr);
  delete region;
  return 0;
}
