// Gradient paint servers: colour tables, linear steps and radial indices,
// checked against the fixed-point arithmetic they are defined by, plus the
// float gradient description the drawing context reads.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPaintServerRadial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVUnit4816.h"

using namespace zorva;

namespace {

const uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

ZVUnit32<16> offset(double v) { return ZVUnit32<16>(int32_t(v * 65536)); }
ZVPoint px(double x, double y) { return ZVPoint::fromRaw(int32_t(x * 256), int32_t(y * 256)); }

template <class Server>
void configure(Server &s, ZVPoint p0, ZVPoint p1,
               std::initializer_list<std::pair<double, uint32_t>> stops,
               uint32_t spread = ZVGGradientF::SpreadPad) {
  s.reset();
  s.setP0(p0);
  s.setP1(p1);
  for (auto &stop : stops)
    s.addStop(offset(stop.first), ZVColour(stop.second));
  s.setSpread(spread);
  s.created();
}

ZVTransform scale(double sx, double sy, double e = 0, double f = 0) {
  return ZVTransform(ZVUnit32<16>(int32_t(sx * 65536)), ZVUnit32<16>(0), ZVUnit32<16>(0),
                     ZVUnit32<16>(int32_t(sy * 65536)), ZVUnit32<8>(int32_t(e * 256)),
                     ZVUnit32<8>(int32_t(f * 256)));
}

// Red to blue: no two entries of the table are equal, so a looked-up colour
// names its index.
template <class Server>
void indexTable(Server &s, ZVPoint p0, ZVPoint p1, uint32_t spread) {
  configure(s, p0, p1, {{0.0, kRed}, {1.0, kBlue}}, spread);
}

int indexOf(const ZVGPaintServerGradient &s, uint32_t colour) {
  for (int k = 0; k < 256; ++k)
    if (s.getTable()[k] == colour)
      return k;
  return -1;
}

}  // namespace

TEST(GradientTable, StartsOpaqueBlackWithoutStops) {
  ZVGPaintServerLinear s;
  EXPECT_EQ(s.getFlags(), 5);
  EXPECT_FALSE(s.hasStops());
  for (int k = 0; k < 256; ++k)
    ASSERT_EQ(s.getTable()[k], 0xFF000000u);
  s.created();  // no stops: transparent everywhere, still "no stops"
  EXPECT_EQ(s.getTable()[0], 0u);
  EXPECT_EQ(s.getTable()[255], 0u);
  EXPECT_FALSE(s.hasStops());
}

TEST(GradientTable, InterpolatesBetweenStopsInFixedPoint) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(1, 0), {{0.0, kRed}, {1.0, kBlue}});
  const uint32_t *t = s.getTable();
  EXPECT_EQ(t[0], kRed);
  EXPECT_EQ(t[128], 0xFF7F007Fu);  // red 255 + (-255 * 0x8000 >> 16) = 127
  EXPECT_EQ(t[255], 0xFF0000FEu);  // one step short of blue
  EXPECT_TRUE(s.isOpaque());
  EXPECT_TRUE(s.hasStops());
}

TEST(GradientTable, StopPlacementCases) {
  struct Case {
    const char *what;
    std::initializer_list<std::pair<double, uint32_t>> stops;
    int boundary;  // first entry of the second colour
    uint32_t before, after;
  } cases[] = {
      {"one stop fills the table", {{0.5, kGreen}}, 0, kGreen, kGreen},
      {"first stop at 1.0", {{1.0, kBlue}}, 0, kBlue, kBlue},
      {"decreasing offsets", {{0.3, kRed}, {0.2, kBlue}}, 76, kRed, kBlue},
      {"equal offsets jump", {{0.5, kRed}, {0.5, kBlue}}, 128, kRed, kBlue},
  };
  for (const Case &c : cases) {
    ZVGPaintServerLinear s;
    configure(s, px(0, 0), px(1, 0), c.stops);
    if (c.boundary > 0) {
      EXPECT_EQ(s.getTable()[c.boundary - 1], c.before) << c.what;
    }
    EXPECT_EQ(s.getTable()[c.boundary], c.after) << c.what;
    EXPECT_EQ(s.getTable()[255], c.after) << c.what;
    EXPECT_EQ(s.getTable()[0], c.boundary == 0 ? c.after : c.before) << c.what;
  }
  // Offsets outside 0..1.0 clamp: -2.0 and 7.0 interpolate over the table.
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(1, 0), {{-2.0, kRed}, {7.0, kBlue}});
  EXPECT_EQ(s.getTable()[128], 0xFF7F007Fu);
}

TEST(GradientTable, PremultipliesAndFlagsTranslucentStops) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(1, 0), {{0.0, 0x80FF0000u}});
  EXPECT_EQ(s.getTable()[10], 0x80800000u);
  EXPECT_FALSE(s.isOpaque());
  configure(s, px(0, 0), px(1, 0), {{0.0, 0x80FF0000u}, {1.0, 0x800000FFu}});
  EXPECT_FALSE(s.isOpaque());  // equal alphas below 255 keep the flag
  configure(s, px(0, 0), px(1, 0), {{0.0, kRed}, {1.0, 0x00000000u}});
  EXPECT_FALSE(s.isOpaque());
  configure(s, px(0, 0), px(1, 0), {{0.0, kRed}, {0.5, kBlue}});
  EXPECT_TRUE(s.isOpaque());
  s.reset();
  EXPECT_EQ(s.getFlags(), 5);
  EXPECT_EQ(s.getTable()[0], kRed);  // reset leaves the table
}

TEST(GradientTable, ClonesAndAssignmentsCopyTheTable) {
  ZVGPaintServerRadial r;
  configure(r, px(5, 5), px(0, 0), {{0.0, kRed}, {1.0, kBlue}}, ZVGGradientF::SpreadRepeat);
  r.setRadius(ZVUnit32<8>(2560));
  r.setUserSpace(1);
  std::unique_ptr<ZVGPaintServer> copy(r.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getType(), 2);
  auto &rc = static_cast<ZVGPaintServerRadial &>(*copy);
  EXPECT_EQ(rc.getTable()[128], 0xFF7F007Fu);
  EXPECT_EQ(rc.getRadius().raw, 2560);
  EXPECT_EQ(rc.getSpread(), 2u);
  EXPECT_EQ(rc.getUserSpace(), 1);
  EXPECT_TRUE(rc.allowsBoundingBoxUnits(nullptr));

  ZVGPaintServerLinear a, b;
  configure(a, px(1, 2), px(3, 4), {{0.0, kGreen}}, ZVGGradientF::SpreadReflect);
  b = a;  // the gradient part only
  EXPECT_EQ(b.getTable()[200], kGreen);
  EXPECT_EQ(b.getP1().x.raw, 3 * 256);
  EXPECT_EQ(b.getSpread(), 0u);
  static_cast<ZVGPaintServer &>(b) = a;
  EXPECT_EQ(b.getSpread(), 1u);

  ZVMemoryTestSeam::failAfter(0);
  ZVGPaintServer *none = a.clone();
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(none, nullptr);
}

// The steps as the 32-bit set-up computes them; inside the range where its
// squares and products do not wrap the server must agree exactly.
static void referenceSteps(ZVPoint p0, ZVPoint p1, const ZVTransform &m, int32_t &sx,
                           int32_t &sy) {
  int32_t dx = p1.x.raw - p0.x.raw, dy = p1.y.raw - p0.y.raw;
  int32_t qx = int32_t((int64_t(dx) * dx) >> 8), qy = int32_t((int64_t(dy) * dy) >> 8);
  ZVPoint u = dx ? ZVPoint::fromRaw(int32_t(dx + (int64_t(qy) << 8) / dx), 0)
                 : ZVPoint::fromRaw(dy, 0);
  ZVPoint v = dy ? ZVPoint::fromRaw(0, int32_t(dy + (int64_t(qx) << 8) / dy))
                 : ZVPoint::fromRaw(0, dx);
  float a = dx ? 256.0f : 0.0f, b = dy ? 256.0f : 0.0f;
  u.transformNoOffset(m);
  v.transformNoOffset(m);
  float ux = float(u.x.raw) / 256, uy = float(u.y.raw) / 256;
  float vx = float(v.x.raw) / 256, vy = float(v.y.raw) / 256;
  float inv = 1 / (ux * vy - uy * vx);
  sx = int32_t(double((a * vy - b * uy) * inv) * 65536.0);
  sy = int32_t(double((b * ux - a * vx) * inv) * 65536.0);
}

TEST(LinearGradient, StepsMatchTheFixedPointSetUpInRange) {
  struct Case {
    ZVPoint p0, p1;
    ZVTransform device, own;
  } cases[] = {
      {px(0, 0), px(256, 0), ZVTransform(), ZVTransform()},
      {px(10, 20), px(110, 70), ZVTransform(), ZVTransform()},
      {px(-5, 3), px(-5, 40), scale(2, 0.5, 7, 9), ZVTransform()},
      {px(1, 1), px(30, -12), scale(1.5, 1.5), scale(0.75, 2)},
      {px(0, 0), px(1000, 2000),
       ZVTransform(ZVUnit32<16>(46341), ZVUnit32<16>(46341), ZVUnit32<16>(-46341),
                   ZVUnit32<16>(46341), ZVUnit32<8>(0), ZVUnit32<8>(0)),
       ZVTransform()},
  };
  for (const Case &c : cases) {
    ZVGPaintServerLinear s;
    configure(s, c.p0, c.p1, {{0.0, kRed}, {1.0, kBlue}});
    s.setTransform(c.own);
    s.transform(c.device);
    ZVTransform m = c.device;
    m *= c.own;
    int32_t sx, sy;
    referenceSteps(c.p0, c.p1, m, sx, sy);
    EXPECT_EQ(s.getStepX(), sx) << c.p1.x.raw;
    EXPECT_EQ(s.getStepY(), sy) << c.p1.x.raw;
    EXPECT_EQ(s.getDeviceP0(), m.transformPoint(c.p0));
  }
  ZVGPaintServerLinear h, v;
  configure(h, px(0, 0), px(50, 0), {{0.0, kRed}});
  configure(v, px(0, 0), px(0, 50), {{0.0, kRed}});
  h.transform(ZVTransform());
  v.transform(ZVTransform());
  EXPECT_EQ(h.getStepY(), 0);  // a horizontal axis
  EXPECT_EQ(v.getStepX(), 0);  // a vertical axis
}

TEST(LinearGradient, SpreadsMapTheIndex) {
  // A 256-pixel axis from x = 0: one index per pixel.
  struct Case {
    int x;
    int pad, reflect, repeat;
  } cases[] = {
      {0, 0, 0, 0},      {10, 10, 10, 10},    {255, 255, 255, 255}, {256, 255, 255, 0},
      {300, 255, 211, 44}, {511, 255, 0, 255}, {512, 255, 0, 0},     {-1, 0, 0, 255},
      {-256, 0, 255, 0},  {-300, 0, 212, 212},
  };
  ZVGPaintServerLinear pad, reflect, repeat;
  indexTable(pad, px(0, 0), px(256, 0), 0);
  indexTable(reflect, px(0, 0), px(256, 0), 1);
  indexTable(repeat, px(0, 0), px(256, 0), 2);
  for (ZVGPaintServerLinear *s : {&pad, &reflect, &repeat}) {
    s->transform(ZVTransform());
    EXPECT_EQ(s->getStepX(), 0x10000);
    s->startRow(3);
  }
  for (const Case &c : cases) {
    pad.startSpan(c.x);
    reflect.startSpan(c.x);
    repeat.startSpan(c.x);
    EXPECT_EQ(indexOf(pad, pad.lookupPad()), c.pad) << c.x;
    EXPECT_EQ(indexOf(reflect, reflect.lookupReflect()), c.reflect) << c.x;
    EXPECT_EQ(indexOf(repeat, repeat.lookupRepeat()), c.repeat) << c.x;
  }
  // A position of -0.5 rounds toward zero: entry 0 under every spread.
  ZVGPaintServerLinear half;
  indexTable(half, px(0.5, 0), px(256.5, 0), 2);
  half.transform(ZVTransform());
  half.startRow(0);
  half.startSpan(0);  // (0 - 128) / 256 = 0 pixels from the start
  EXPECT_EQ(indexOf(half, half.lookupRepeat()), 0);
  // Each lookup steps one pixel.
  pad.startSpan(20);
  pad.lookupPad();
  EXPECT_EQ(indexOf(pad, pad.lookupPad()), 21);
  ZVColour out;
  pad.lookupPad(out);
  EXPECT_EQ(indexOf(pad, out.value), 22);
}

TEST(LinearGradient, RowsAndColumnsCombine) {
  // Axis (0,0)-(100,100): the index grows by 1.28 per pixel in each direction.
  ZVGPaintServerLinear s;
  indexTable(s, px(0, 0), px(100, 100), 0);
  s.transform(ZVTransform());
  EXPECT_EQ(s.getStepX(), s.getStepY());
  s.startRow(50);
  s.startSpan(50);
  EXPECT_EQ(indexOf(s, s.lookupPad()), int((int64_t(50) * s.getStepX() * 2) >> 16));
  s.startRow(100);
  s.startSpan(100);
  EXPECT_EQ(indexOf(s, s.lookupPad()), 255);
}

TEST(LinearGradient, FarPixelsNeitherWrapNorLoseTheirPeriod) {
  // A 10-pixel axis; 5000 pixels is 500 axis lengths away.
  ZVGPaintServerLinear pad, repeat;
  indexTable(pad, px(0, 0), px(10, 0), 0);
  indexTable(repeat, px(0, 0), px(10, 0), 2);
  pad.transform(ZVTransform());
  repeat.transform(ZVTransform());
  for (int x : {5000, 20000, 32000, -32000}) {
    pad.startRow(0);
    repeat.startRow(0);
    pad.startSpan(x);
    repeat.startSpan(x);
    int64_t i = (int64_t(x) * repeat.getStepX()) / 65536;
    EXPECT_EQ(indexOf(pad, pad.lookupPad()), x > 0 ? 255 : 0) << x;
    EXPECT_EQ(indexOf(repeat, repeat.lookupRepeat()), int(i & 255)) << x;
  }
}

TEST(LinearGradient, LongAxesKeepTheirDirection) {
  // 5000 units long: its squares exceed 32 bits.
  ZVGPaintServerLinear s;
  indexTable(s, px(0, 0), px(4000, 3000), 0);
  s.transform(ZVTransform());
  auto indexAt = [&](int x, int y) {
    s.startRow(y);
    s.startSpan(x);
    return int(indexOf(s, s.lookupPad()));
  };
  EXPECT_EQ(indexAt(0, 0), 0);
  EXPECT_NEAR(indexAt(2000, 1500), 128, 1);
  EXPECT_NEAR(indexAt(1000, 750), 64, 1);
  EXPECT_NEAR(indexAt(3000, -4000), 0, 1);  // across the axis at the start
  EXPECT_EQ(indexAt(4000, 3000), 255);
}

TEST(LinearGradient, DegenerateAxesAndTransformsPaintSafely) {
  // Both points equal: the last stop everywhere, whatever the spread.
  for (uint32_t spread : {0u, 1u, 2u}) {
    ZVGPaintServerLinear s;
    configure(s, px(5, 5), px(5, 5), {{0.0, kRed}, {1.0, kBlue}}, spread);
    s.transform(ZVTransform());
    s.startRow(-7);
    s.startSpan(300);
    EXPECT_EQ(s.lookupPad(), 0xFF0000FEu);
    EXPECT_EQ(s.lookupReflect(), 0xFF0000FEu);
    EXPECT_EQ(s.lookupRepeat(), 0xFF0000FEu);
  }
  // A singular device transform collapses the axis: steps 0.
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(10, 0), {{0.0, kRed}, {1.0, kBlue}});
  s.transform(scale(0, 0));
  EXPECT_EQ(s.getStepX(), 0);
  EXPECT_EQ(s.getStepY(), 0);
  // Points at the ends of 24.8 and a transform that shrinks them away.
  ZVGPaintServerLinear huge;
  configure(huge, ZVPoint::fromRaw(INT32_MIN, INT32_MAX), ZVPoint::fromRaw(INT32_MAX, INT32_MIN),
            {{0.0, kRed}, {1.0, kBlue}});
  huge.transform(ZVTransform());
  huge.startRow(100);
  huge.startSpan(-100);
  EXPECT_NE(huge.lookupPad(), 0u);
  ZVGPaintServerLinear thin;  // almost vertical, very long
  configure(thin, px(0, 0), ZVPoint::fromRaw(1, 8000000 * 256), {{0.0, kRed}, {1.0, kBlue}});
  thin.transform(ZVTransform());
  EXPECT_GE(thin.getStepY(), 0);
  EXPECT_LE(thin.getStepX(), 4);
}

TEST(RadialGradient, IndexIsDistanceOverRadius) {
  struct Case {
    double x, y;
    int pad, reflect, repeat;
  } cases[] = {
      {0, 0, 0, 0, 0},         // the centre
      {50, 0, 128, 128, 128},  // half the radius
      {0, -25, 64, 64, 64},
      {30, 40, 128, 128, 128},
      {150, 0, 255, 127, 128},  // 384 = 1.5 radii
      {-200, 0, 255, 0, 0},     // 512
      {99, 0, 253, 253, 253},
  };
  for (uint32_t spread : {0u, 1u, 2u}) {
    ZVGPaintServerRadial s;
    indexTable(s, px(0, 0), px(0, 0), spread);
    s.setRadius(ZVUnit32<8>(100 * 256));
    s.transform(ZVTransform());
    for (const Case &c : cases) {
      s.startRow(int(c.y));
      s.startSpan(int(c.x));
      int expected = spread == 0 ? c.pad : spread == 1 ? c.reflect : c.repeat;
      EXPECT_EQ(s.currentIndex(), expected) << c.x << "," << c.y << " spread " << spread;
    }
  }
}

// Along a span the index is tracked from pixel to pixel, and a pad spread
// stops at the last entry without the root; every pixel must still get the
// index the root gives it, here computed afresh for each pixel.
TEST(RadialGradient, SpansGiveEachPixelTheIndexOfItsRoot) {
  ZVTransformF rotated;
  rotated.rotate(0.7f);
  rotated.scale(1.3f, 0.6f);
  struct Case {
    int32_t radius;  // 24.8
    ZVTransform device;
  } cases[] = {
      {1, ZVTransform()},
      {17, ZVTransform()},
      {3 * 256 + 17, ZVTransform()},
      {40 * 256, ZVTransform()},
      {40 * 256, ZVTransform(rotated)},
      {7 * 256 + 3, scale(0.1, 0.1)},
      {1000 * 256 + 5, scale(30, 30)},
  };
  for (const Case &c : cases) {
    for (uint32_t spread : {0u, 1u, 2u}) {
      ZVGPaintServerRadial tracked;
      indexTable(tracked, ZVPoint::fromRaw(37, -91), px(0, 0), spread);
      tracked.setRadius(ZVUnit32<8>(c.radius));
      tracked.transform(c.device);
      std::unique_ptr<ZVGPaintServer> copy(tracked.clone());
      auto &fresh = static_cast<ZVGPaintServerRadial &>(*copy);
      for (int y = -60; y <= 60; y += 15) {
        tracked.startRow(y);
        tracked.startSpan(-80);
        for (int x = -80; x <= 80; ++x) {
          fresh.startRow(y);
          fresh.startSpan(x);
          ASSERT_EQ(indexOf(tracked, tracked.getColour()), fresh.currentIndex())
              << c.radius << " spread " << spread << " at " << x << "," << y;
        }
      }
    }
  }
}

// At the rim where pad stops taking roots it agrees with the root exactly.
TEST(RadialGradient, PadAgreesWithTheSquareRootAtTheRim) {
  for (int32_t radius : {1, 17, 3 * 256 + 17, 100 * 256, 1000 * 256 + 5}) {
    ZVGPaintServerRadial s;
    indexTable(s, px(0, 0), px(0, 0), 0);
    s.setRadius(ZVUnit32<8>(radius));
    const int rim = int((int64_t(radius) * 255) >> 16);  // 255/256 of the radius [px]
    for (int32_t cx = 0; cx < 256; cx += 7) {
      s.setP0(ZVPoint::fromRaw(cx, 0));
      s.transform(ZVTransform());
      s.startRow(0);
      s.startSpan(rim - 2);
      for (int x = rim - 2; x <= rim + 2; ++x) {
        int64_t dx = int64_t(x) * 256 - cx;
        int64_t root = ZVUnit4816::sqrt(dx * dx).raw;
        int64_t i = dx == 0 ? 0 : ((((root << 8) / radius) * 256) >> 16);
        ASSERT_EQ(indexOf(s, s.getColour()), int(i > 255 ? 255 : i)) << radius << " " << cx << " " << x;
      }
    }
  }
}

// The focal point (P1) takes no part: on the circle, outside it or at the
// centre, every pixel gets the same index.
TEST(RadialGradient, TheFocalPointIsNotUsed) {
  const ZVPoint focals[] = {px(10, 10), px(30, 10), px(500, -500)};  // centre, rim, far outside
  ZVGPaintServerRadial reference;
  indexTable(reference, px(10, 10), focals[0], 0);
  reference.setRadius(ZVUnit32<8>(20 * 256));
  reference.transform(ZVTransform());
  for (const ZVPoint &focal : focals) {
    ZVGPaintServerRadial s;
    indexTable(s, px(10, 10), focal, 0);
    s.setRadius(ZVUnit32<8>(20 * 256));
    s.transform(ZVTransform());
    for (int x = -20; x < 50; x += 3) {
      s.startRow(12);
      s.startSpan(x);
      reference.startRow(12);
      reference.startSpan(x);
      ASSERT_EQ(s.getColour(), reference.getColour()) << x;
    }
  }
}

TEST(RadialGradient, PixelsGoBackThroughTheInverseTransform) {
  ZVGPaintServerRadial s;
  configure(s, px(10, 10), px(0, 0), {{0.0, kRed}, {1.0, kBlue}});
  s.setRadius(ZVUnit32<8>(20 * 256));
  s.setTransform(scale(1, 2));  // gradient space to user space
  s.transform(scale(2, 1, 5, 0));  // device: x2 and 5 px right
  // Gradient (10, 10) is device (25, 20); (20, 10) is device (45, 20).
  s.startRow(20);
  s.startSpan(25);
  EXPECT_EQ(s.getColour(), kRed);
  EXPECT_EQ(s.currentIndex(), 6);  // one device pixel right: 0.5 units
  s.startSpan(45);
  EXPECT_EQ(s.currentIndex(), 128);
  // Zero radius: entry 0 everywhere.
  s.setRadius(ZVUnit32<8>(0));
  s.startSpan(1000);
  EXPECT_EQ(s.getColour(), kRed);
  // A singular transform leaves the product uninverted and still paints.
  s.setRadius(ZVUnit32<8>(256));
  s.setTransform(ZVTransform());
  s.transform(scale(0, 0));
  s.startSpan(3);
  s.getColour();
}

TEST(RadialGradient, FarPixelsDoNotWrap) {
  ZVGPaintServerRadial pad, repeat;
  indexTable(pad, px(0, 0), px(0, 0), 0);
  indexTable(repeat, px(0, 0), px(0, 0), 2);
  for (ZVGPaintServerRadial *s : {&pad, &repeat}) {
    s->setRadius(ZVUnit32<8>(3 * 256));
    s->transform(ZVTransform());
    s->startRow(0);
  }
  for (int x : {30000, 40000, -40000, 65000}) {
    pad.startSpan(x);
    repeat.startSpan(x);
    int64_t i = (int64_t(std::abs(x)) * 256) / 3;
    EXPECT_EQ(pad.currentIndex(), 255) << x;
    EXPECT_EQ(repeat.currentIndex(), int(i & 255)) << x;
  }
  // A transform that throws pixels beyond the 48.16 square-root range.
  ZVGPaintServerRadial far;
  configure(far, px(0, 0), px(0, 0), {{0.0, kRed}, {1.0, kBlue}});
  far.setRadius(ZVUnit32<8>(1));
  far.transform(scale(1.0 / 65536, 1.0 / 65536));
  far.startRow(30000);
  far.startSpan(-30000);
  EXPECT_EQ(far.currentIndex(), 255);
}

TEST(GradientDescription, DefaultsAndConversions) {
  ZVGGradientF *g = ZVGGradientF::create();
  ASSERT_NE(g, nullptr);
  const ZVGGradientFPrivates *p = g->getPrivates();
  EXPECT_TRUE(p->isRadial());
  EXPECT_EQ(p->getAspectRatio().raw, 0x10000);
  EXPECT_EQ(p->getEndRadius().raw, 0);
  EXPECT_EQ(p->getSpreadMethod(), 0u);
  EXPECT_EQ(p->getStops().getCount(), 0u);
  g->setRadial(false);
  g->setP0(1.5f, -2);
  g->setP1(3, 4);
  g->setStartRadius(2.999f);
  g->setEndRadius(-1.001f);
  g->setAspectRatio(0.5f);
  g->setSpreadMethod(ZVGGradientF::SpreadRepeat);
  g->addStop(0.25f, 1.0f, 0.5f, 0.0f, 1.0f);
  g->addStop(1.5f, 1.5f, -0.2f, NAN, 0.1f);
  EXPECT_FALSE(p->isRadial());
  EXPECT_EQ(p->getP0().x, 1.5f);
  EXPECT_EQ(p->getP1().y, 4.0f);
  EXPECT_EQ(p->getStartRadius().raw, 767);
  EXPECT_EQ(p->getEndRadius().raw, -256);
  EXPECT_EQ(p->getAspectRatio().raw, 0x8000);
  EXPECT_EQ(p->getSpreadMethod(), 2u);
  ASSERT_EQ(p->getStops().getCount(), 2u);
  EXPECT_EQ(p->getStops()[0].offset.raw, 0x4000);
  EXPECT_EQ(p->getStops()[0].colour.value, 0xFFFF7F00u);  // 127.5 truncated
  EXPECT_EQ(p->getStops()[1].offset.raw, 0x18000);        // kept: the server clamps
  EXPECT_EQ(p->getStops()[1].colour.value, 0x197E0000u);  // 382 keeps its low byte 126
  ZVGGradientF::destroy(g);
  ZVGGradientF::destroy(nullptr);
}

TEST(GradientDescription, FailedAllocationsLeakNothing) {
  long live = ZVMemoryTestSeam::liveBlocks();
  for (long fail = 0; fail < 2; ++fail) {
    ZVMemoryTestSeam::failAfter(fail);
    ZVGGradientF *g = ZVGGradientF::create();
    ZVMemoryTestSeam::disarm();
    EXPECT_EQ(g, nullptr);
  }
  ZVGGradientF *g = ZVGGradientF::create();
  ASSERT_NE(g, nullptr);
  g->addStop(0, 1, 1, 1, 1);
  ZVMemoryTestSeam::failAfter(0);
  g->addStop(1, 0, 0, 0, 1);  // dropped
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(g->getPrivates()->getStops().getCount(), 1u);
  ZVGGradientF::destroy(g);
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}
