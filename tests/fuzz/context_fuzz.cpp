// Drawing through the context with fuzzed state: a float transform, global
// alpha, a compositing operator, a shadow (offset, blur, colour), stroke
// width, joins, caps and dashes, a clip path and a gradient, then fuzzed
// float paths filled, stroked and drawn and rectangles filled, into a small
// pixmap.  Floats come as small fixed values or, by a flag, as any bit
// pattern (NaN, infinities, huge values).  Besides no crash, leak or
// undefined behaviour: nothing is painted outside the clip rectangle the
// pixmap had when the context was made, and once the context is gone the
// pixmap has that rectangle again and no clip mask.
#include "core/ZVPointF.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {

const int kSize = 24;
const int kMaxOps = 24;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

struct Reader {
  const uint8_t *p;
  size_t n;
  uint8_t byte() {
    if (!n)
      return 0;
    --n;
    return *p++;
  }
  // Mostly -32 .. 32 in steps of 1/64; with the flag byte's top bit, any
  // 32-bit pattern.
  float value() {
    const uint8_t flag = byte();
    if (flag & 0x80) {
      uint32_t bits = 0;
      for (int i = 0; i < 4; ++i)
        bits |= static_cast<uint32_t>(byte()) << (8 * i);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    }
    return static_cast<int8_t>(flag << 1) / 4.0f + byte() / 256.0f;
  }
  ZVPointF point() {
    const float x = value();
    return ZVPointF(x, value());
  }
};

void readPath(Reader &in, ZVGPathF &path) {
  for (int ops = 0; in.n && ops < kMaxOps; ++ops) {
    const uint8_t op = in.byte();
    if (op == 0xFF)
      return;
    switch (op & 7) {
    case 0: path.moveTo(in.point(), op & 8); break;
    case 1: path.lineTo(in.point(), op & 8); break;
    case 2: {
      const ZVPointF c = in.point();
      path.bezier3To(c, in.point(), op & 8);
      break;
    }
    case 3: {
      const ZVPointF c1 = in.point(), c2 = in.point();
      path.bezier4To(c1, c2, in.point(), op & 8);
      break;
    }
    case 4: path.closePath(); break;
    case 5: path.hLineTo(in.value(), op & 8); break;
    case 6: {
      const ZVPointF a = in.point(), b = in.point();
      const float rx = in.value();
      path.rectangle(ZVRect<float>(a.x, a.y, b.x, b.y), rx, in.value());
      break;
    }
    case 7: {
      const ZVPointF c = in.point();
      const float rx = in.value();
      path.ellipse(c, rx, in.value());
      break;
    }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ZVTestPlatform *platform = nullptr;
  if (!platform) {
    platform = new ZVTestPlatform;
    check(platform->initialiseGlobals(), "no platform services");
  }
  static ZVPixMap *pm = platform->createPixMap(kSize, kSize, 32);
  check(pm != nullptr, "no pixmap");
  if (size < 8)
    return 0;
  Reader in{data, size};
  const uint8_t flags = in.byte();
  const ZVRect<int> inner(1, 2, kSize - 2, kSize - 1);
  pm->setClipMask(nullptr);
  pm->setClipRect(ZVRect<int>(0, 0, kSize, kSize));
  pm->clear(0xFF101010);
  pm->setClipRect(inner);

  ZVGGradientF *gradient = nullptr;
  {
    ZVGContext c(pm);
    if (flags & 1) {
      ZVTransformF t(in.value(), in.value(), in.value(), in.value(), in.value(), in.value());
      c.setTransform(t);
    }
    c.setGlobalAlpha(in.byte());
    c.setBlendMode(static_cast<ZVGCompOp>(in.byte() % 28));
    c.setFillColour(0xC0000000u | in.byte() << 16 | in.byte());
    c.setStrokeColour(0xFF00FF00u | in.byte());
    c.setStrokeThickness(in.value());
    c.setMitreLimit(in.value());
    c.setLineJoin(in.byte() % 3);
    c.setLineCap(in.byte() % 3);
    c.setStrokeStyle((flags & 2) ? ZVGContext::StrokeSolid : ZVGContext::StrokeNone);
    if (flags & 4) {
      const ZVPointF offset = in.point();
      const float blur = in.value();
      c.setShadow(offset, blur, 0x80000000u | in.byte());
    }
    if (flags & 8) {
      float dash[4];
      const uint32_t count = in.byte() % 5;
      for (uint32_t i = 0; i < count; ++i)
        dash[i] = in.value();
      c.setLineDash(dash, count, in.value());
    }
    if (flags & 16) {
      gradient = ZVGGradientF::create();
      if (gradient) {
        gradient->setRadial(in.byte() & 1);
        const ZVPointF p0 = in.point(), p1 = in.point();
        gradient->setP0(p0.x, p0.y);
        gradient->setP1(p1.x, p1.y);
        gradient->setEndRadius(in.value());
        gradient->setSpreadMethod(static_cast<ZVGGradientF::SpreadMethod>(in.byte() % 3));
        gradient->addStop(in.value(), 1, 0, 0, 1);
        gradient->addStop(in.value(), 0, 0, 1, 0.5f);
        c.setFillGradient(gradient);
      }
    }
    ZVGPathF clip, path;
    if (flags & 32) {
      readPath(in, clip);
      c.save();
      c.setClipPath(clip, in.byte() & 1);
    }
    readPath(in, path);
    c.drawPath(path);
    c.fillPath(path, in.byte() & 1);
    c.strokePath(path);
    const ZVPointF a = in.point(), b = in.point();
    c.fillRect(ZVRect<float>(a.x, a.y, b.x, b.y), flags & 64);
    (void)c.getBoundsForStyledPath(path);
    (void)c.isPointInPath(in.byte() % kSize, in.byte() % kSize, path, flags & 128);
    if (flags & 32)
      c.restore();
  }
  check(pm->getClipMask() == nullptr, "the pixmap keeps a clip mask of a deleted context");
  const ZVRect<int> &after = pm->getClipRect();
  check(after.left == inner.left && after.top == inner.top && after.right == inner.right &&
            after.bottom == inner.bottom,
        "the pixmap's clip rectangle is not given back");
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (x < inner.left || x >= inner.right || y < inner.top || y >= inner.bottom)
        check(pm->getPixel(x, y) == 0xFF101010u, "painted outside the clip rectangle");
  ZVGGradientF::destroy(gradient);
  return 0;
}
