// Plotting under an affine transform and onto a vertical trapezium; pixman
// as the oracle for rotations and flips.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PixmapTestSupport.h"
#include "core/ZVPoint.h"
#include "core/ZVTransform.h"
#include "tests/support/ZVTestPlatform.h"

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace zorva;
using zv_test::HeapPixMap;
using zv_test::channelDistance;
using zv_test::randomPremultiplied;

namespace {

// A transform from pixel-valued factors: a..d in 16.16, e and f in 24.8.
ZVTransform transformOf(double a, double b, double c, double d, double e, double f) {
  return ZVTransform(ZVUnit32<16>::fromDouble(a), ZVUnit32<16>::fromDouble(b), ZVUnit32<16>::fromDouble(c),
                     ZVUnit32<16>::fromDouble(d), ZVUnit32<8>::fromDouble(e), ZVUnit32<8>::fromDouble(f));
}

void fillNumbered(const HeapPixMap &p) {
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) p.at(x, y) = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
}

class TransformPlot : public ::testing::Test {
protected:
  ZVTestPlatform platform;
  const ZVRect<int> everywhere{-1000, -1000, 1000, 1000};
};

TEST_F(TransformPlot, IdentityReproducesTheSourceWithEitherSampling) {
  std::mt19937 rng(1);
  HeapPixMap src(7, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.at(x, y) = randomPremultiplied(rng) | 0xFF000000u;
  for (int quality : {0, 1}) {
    HeapPixMap dst(9, 7);
    dst->plot(src, everywhere, ZVTransform(), static_cast<ZVPixMap::PlotQuality>(quality), 255);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(dst.at(x, y), x < 7 && y < 5 ? src.at(x, y) : 0u) << quality << " at " << x << "," << y;
  }
}

TEST_F(TransformPlot, HalfPixelTranslationStartsAtTheNextColumn) {
  HeapPixMap src(3, 1), dst(16, 1);
  fillNumbered(src);
  dst->plot(src, everywhere, transformOf(1, 0, 0, 1, 10.5, 0), ZVPixMap::QUALITY_NEAREST, 255);
  EXPECT_EQ(dst.at(10, 0), 0u);
  EXPECT_EQ(dst.at(11, 0), 0xFF000000u);
  EXPECT_EQ(dst.at(12, 0), 0xFF000001u);
}

TEST_F(TransformPlot, QuarterTurnFillsEachTargetPixelOnce) {
  HeapPixMap src(3, 2), dst(4, 4);
  fillNumbered(src);
  // (x, y) -> (1 - y, x): target (0, 0) takes source (0, 1), (1, 0) takes (0, 0).
  dst->plot(src, everywhere, transformOf(0, 1, -1, 0, 1, 0), ZVPixMap::QUALITY_NEAREST, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const uint32_t expected = x < 2 && y < 3 ? 0xFF000000u | static_cast<uint32_t>((1 - x) << 8 | y) : 0;
      EXPECT_EQ(dst.at(x, y), expected) << x << "," << y;
    }
}

TEST_F(TransformPlot, SingularTransformAndEmptyAreaDrawNothing) {
  HeapPixMap src(3, 3), dst(4, 4);
  src.fill(0xFFFFFFFF);
  dst->plot(src, everywhere, transformOf(0, 0, 0, 0, 0, 0), ZVPixMap::QUALITY_NEAREST, 255);
  dst->plot(src, ZVRect<int>(2, 2, 2, 4), ZVTransform(), ZVPixMap::QUALITY_NEAREST, 255);
  src->refuseLocks = true;
  dst->plot(src, everywhere, ZVTransform(), ZVPixMap::QUALITY_BILINEAR, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), 0u);
}

TEST_F(TransformPlot, AreaAndClipLimitTheDrawing) {
  HeapPixMap src(8, 8), dst(8, 8);
  src.fill(0xFFFFFFFF);
  dst->setClipRect(ZVRect<int>(0, 0, 6, 8));
  dst->plot(src, ZVRect<int>(2, 1, 8, 3), ZVTransform(), ZVPixMap::QUALITY_BILINEAR, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(dst.at(x, y), x >= 2 && x < 6 && y >= 1 && y < 3 ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

TEST_F(TransformPlot, RotatedAndSkewedPlotsStayInsideTheSource) {
  // Exact-size sources: under AddressSanitizer any stray read fails here.
  std::mt19937 rng(6);
  for (int i = 0; i < 200; ++i) {
    const int w = 1 + static_cast<int>(rng() % 9), h = 1 + static_cast<int>(rng() % 9);
    HeapPixMap src(w, h, i % 3 == 0 ? 16 : i % 3 == 1 ? 24 : 32), dst(24, 24);
    const double angle = (rng() % 3600) / 10.0 * M_PI / 180, scale = 0.3 + (rng() % 40) / 10.0;
    const double a = scale * std::cos(angle), b = scale * std::sin(angle);
    const double skew = (rng() % 10) / 10.0 - 0.5;
    ZVTransform t = transformOf(a, b, -b + skew, a, 12 + (rng() % 50) / 10.0, 12 - (rng() % 50) / 10.0);
    dst->plot(src, everywhere, t, static_cast<ZVPixMap::PlotQuality>(i & 1), static_cast<uint8_t>(i % 2 ? 255 : 100));
  }
}

TEST_F(TransformPlot, TrapeziumWithEqualSidesIsARectangle) {
  HeapPixMap src(4, 2), dst(10, 10);
  fillNumbered(src);
  // Left side at x = 2, right at x = 6, both 4 pixels tall from y = 3.
  dst->plotVTrapesium(src, ZVPoint::fromRaw(2 * 256, 3 * 256), ZVPoint::fromRaw(6 * 256, 0),
                      ZVUnit32<8>(4 * 256), ZVUnit32<8>(4 * 256), 255);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
      const uint32_t expected = inside ? 0xFF000000u | static_cast<uint32_t>(((y - 3) / 2) << 8 | (x - 2)) : 0;
      EXPECT_EQ(dst.at(x, y), expected) << x << "," << y;
    }
}

TEST_F(TransformPlot, TrapeziumRightSideTwiceAsTallGrowsBothWays) {
  HeapPixMap src(8, 8), dst(20, 20);
  src.fill(0xFFFFFFFF);
  // Left side 4 tall from y = 8 (centre line y = 10), right side 8 tall.
  dst->plotVTrapesium(src, ZVPoint::fromRaw(2 * 256, 8 * 256), ZVPoint::fromRaw(18 * 256, 0),
                      ZVUnit32<8>(4 * 256), ZVUnit32<8>(8 * 256), 255);
  auto columnExtent = [&](int x, int &top, int &bottom) {
    top = -1;
    bottom = -1;
    for (int y = 0; y < 20; ++y)
      if (dst.at(x, y)) {
        if (top < 0) top = y;
        bottom = y + 1;
      }
  };
  int top, bottom;
  columnExtent(2, top, bottom);
  EXPECT_EQ(top, 8);
  EXPECT_EQ(bottom, 12);
  columnExtent(17, top, bottom);
  EXPECT_NEAR(top, 6, 1);
  EXPECT_NEAR(bottom, 14, 1);
  EXPECT_NEAR(top + bottom, 20, 1);  // truncations of the half steps
  columnExtent(18, top, bottom);
  EXPECT_EQ(top, -1) << "the right side's column is not drawn";
}

TEST_F(TransformPlot, TrapeziumRefusesOtherDepthsAndBackwardSides) {
  HeapPixMap src16(4, 4, 16), src(4, 4), dst(8, 8);
  src.fill(0xFFFFFFFF);
  dst->plotVTrapesium(src16, ZVPoint::fromRaw(0, 0), ZVPoint::fromRaw(4 * 256, 0), ZVUnit32<8>(1024), ZVUnit32<8>(1024), 255);
  dst->plotVTrapesium(src, ZVPoint::fromRaw(4 * 256, 0), ZVPoint::fromRaw(4 * 256, 0), ZVUnit32<8>(1024), ZVUnit32<8>(1024), 255);
  dst->plotVTrapesium(src, ZVPoint::fromRaw(4 * 256, 0), ZVPoint::fromRaw(0, 0), ZVUnit32<8>(1024), ZVUnit32<8>(1024), 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, y), 0u);
}

TEST_F(TransformPlot, TrapeziumSamplesStayInsideTheSource) {
  // Fractional sides whose truncations carry the walk to the source's edge.
  std::mt19937 rng(8);
  for (int i = 0; i < 300; ++i) {
    const int w = 1 + static_cast<int>(rng() % 7), h = 1 + static_cast<int>(rng() % 7);
    HeapPixMap src(w, h), dst(32, 32);
    const int32_t x0 = static_cast<int32_t>(rng() % 4000) - 1000, x1 = x0 + 1 + static_cast<int32_t>(rng() % 6000);
    dst->plotVTrapesium(src, ZVPoint::fromRaw(x0, static_cast<int32_t>(rng() % 6000) - 1000), ZVPoint::fromRaw(x1, 0),
                        ZVUnit32<8>(static_cast<int32_t>(rng() % 8000) - 500), ZVUnit32<8>(static_cast<int32_t>(rng() % 8000) - 500),
                        static_cast<uint8_t>(rng() % 256));
  }
}

#ifdef ZV_HAVE_PIXMAN
// Pixman maps target pixel centres into the source; this library maps
// pixel coordinates, pixel (i, j) standing at (i, j).  Pixman's transform is
// therefore the inverse of ours conjugated by the half-pixel shift: u_c =
// M^-1(x_c - 1/2) + 1/2, where its bilinear filter weighs the pixels around
// u_c - 1/2 as ours does.  Its nearest filter takes the pixel holding the
// point less 1/65536, while ours truncates the source position, so for
// nearest sampling the shift back is 2/65536 instead of 1/2.
void pixmanTransformed(HeapPixMap &src, HeapPixMap &dst, double a, double b, double c, double d,
                       double e, double f, bool bilinear) {
  pixman_f_transform_t m;
  // Forward map in centre coordinates, then inverted.
  pixman_f_transform_init_identity(&m);
  m.m[0][0] = a, m.m[0][1] = c, m.m[0][2] = e + 0.5 - 0.5 * a - 0.5 * c;
  m.m[1][0] = b, m.m[1][1] = d, m.m[1][2] = f + 0.5 - 0.5 * b - 0.5 * d;
  pixman_f_transform_t inv;
  ASSERT_TRUE(pixman_f_transform_invert(&inv, &m));
  const double back = bilinear ? 0.5 : 2.0 / 65536;
  inv.m[0][2] += back - 0.5;
  inv.m[1][2] += back - 0.5;
  pixman_transform_t t;
  ASSERT_TRUE(pixman_transform_from_pixman_f_transform(&t, &inv));
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width(), src.height(),
                                               reinterpret_cast<uint32_t *>(src.bytes()), src.width() * 4);
  pixman_image_t *dd = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width(), dst.height(),
                                                reinterpret_cast<uint32_t *>(dst.bytes()), dst.width() * 4);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, dd, 0, 0, 0, 0, 0, 0, dst.width(), dst.height());
  pixman_image_unref(s);
  pixman_image_unref(dd);
}

TEST_F(TransformPlot, RightAngleTurnsAndFlipsMatchPixmanExactly) {
  std::mt19937 rng(12);
  const int w = 7, h = 5;
  struct Case {
    const char *what;
    double a, b, c, d, e, f;
  } cases[] = {
      {"identity", 1, 0, 0, 1, 2, 3},
      {"quarter turn", 0, 1, -1, 0, h - 1 + 2, 1},
      {"half turn", -1, 0, 0, -1, w - 1 + 1, h - 1 + 2},
      {"three quarters", 0, -1, 1, 0, 3, w - 1 + 1},
      {"horizontal flip", -1, 0, 0, 1, w - 1 + 4, 0},
      {"vertical flip", 1, 0, 0, -1, 0, h - 1 + 4},
  };
  HeapPixMap src(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.at(x, y) = randomPremultiplied(rng);
  for (const Case &c : cases)
    for (int bilinear : {0, 1}) {
      HeapPixMap ours(12, 12), theirs(12, 12);
      ours.fill(0xFF204060);
      theirs.fill(0xFF204060);
      ours->plot(src, everywhere, transformOf(c.a, c.b, c.c, c.d, c.e, c.f),
                 static_cast<ZVPixMap::PlotQuality>(bilinear), 255);
      pixmanTransformed(src, theirs, c.a, c.b, c.c, c.d, c.e, c.f, bilinear != 0);
      for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
          ASSERT_EQ(ours.at(x, y), theirs.at(x, y)) << c.what << (bilinear ? " bilinear" : " nearest") << " at " << x << "," << y;
    }
}

TEST_F(TransformPlot, RotationAgreesWithPixmanInside) {
  std::mt19937 rng(13);
  HeapPixMap src(32, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) src.at(x, y) = randomPremultiplied(rng) | 0xFF000000u;
  const double angle = 30 * M_PI / 180, ca = std::cos(angle), sa = std::sin(angle);
  HeapPixMap ours(64, 64), theirs(64, 64);
  ours->plot(src, everywhere, transformOf(ca, sa, -sa, ca, 24, 4), ZVPixMap::QUALITY_BILINEAR, 255);
  pixmanTransformed(src, theirs, ca, sa, -sa, ca, 24, 4, true);
  int compared = 0, worst = 0;
  for (int y = 1; y < 63; ++y)
    for (int x = 1; x < 63; ++x) {
      // Pixels whose whole neighbourhood is covered in both.
      bool inside = true;
      for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
          inside = inside && (ours.at(x + i, y + j) >> 24) == 255 && (theirs.at(x + i, y + j) >> 24) == 255;
      if (!inside) continue;
      ++compared;
      worst = std::max(worst, channelDistance(ours.at(x, y), theirs.at(x, y)));
    }
  EXPECT_GT(compared, 500);
  // Positions agree to 1/256 pixel; weights have 8 bits against 7.
  EXPECT_LE(worst, 4);
}
#endif

TEST_F(TransformPlot, NearestRotationSamplesTheSourcePixelUnderThePoint) {
  // The walk rounds each position to the nearest unit between ends that
  // were truncated to whole pixels: every sample is within one source pixel
  // of the exact inverse mapping.
  std::mt19937 rng(14);
  HeapPixMap src(32, 32), dst(64, 64);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) src.at(x, y) = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
  const double angle = 30 * M_PI / 180, ca = std::cos(angle), sa = std::sin(angle);
  dst->plot(src, everywhere, transformOf(ca, sa, -sa, ca, 24, 4), ZVPixMap::QUALITY_NEAREST, 255);
  int drawn = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = dst.at(x, y);
      if (!p) continue;
      ++drawn;
      // Inverse of the rotation about the origin, then the translation.
      const double u = ca * (x - 24) + sa * (y - 4), v = -sa * (x - 24) + ca * (y - 4);
      EXPECT_NEAR(static_cast<double>(p & 255), u, 1.5) << x << "," << y;
      EXPECT_NEAR(static_cast<double>((p >> 8) & 255), v, 1.5) << x << "," << y;
    }
  EXPECT_GT(drawn, 900);
}

}  // namespace

namespace {

TEST(TransformPlotExtremes, HugeValuesStayDefined) {
  // Under UndefinedBehaviorSanitizer any overflowing product fails here.
  ZVTestPlatform platform;
  HeapPixMap src(5, 4), dst(16, 16);
  src.fill(0xFFFFFFFF);
  dst->setDrawingOrigin(3, -2);
  const ZVRect<int> areas[] = {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {INT32_MAX - 1, 0, INT32_MAX, 16}};
  const ZVTransform transforms[] = {
      ZVTransform(ZVUnit32<16>(INT32_MAX), ZVUnit32<16>(INT32_MIN), ZVUnit32<16>(INT32_MAX), ZVUnit32<16>(1),
                  ZVUnit32<8>(INT32_MAX), ZVUnit32<8>(INT32_MIN)),
      ZVTransform(ZVUnit32<16>(65536), ZVUnit32<16>(0), ZVUnit32<16>(0), ZVUnit32<16>(65536), ZVUnit32<8>(INT32_MIN),
                  ZVUnit32<8>(0)),
      ZVTransform(ZVUnit32<16>(1), ZVUnit32<16>(INT32_MAX), ZVUnit32<16>(INT32_MIN), ZVUnit32<16>(1), ZVUnit32<8>(4096),
                  ZVUnit32<8>(4096)),
  };
  for (const ZVRect<int> &area : areas)
    for (const ZVTransform &t : transforms)
      for (int quality : {0, 1}) dst->plot(src, area, t, static_cast<ZVPixMap::PlotQuality>(quality), 200);
  const int32_t edges[] = {INT32_MIN, -1, 0, 300, INT32_MAX};
  for (int32_t x0 : edges)
    for (int32_t x1 : edges)
      for (int32_t h0 : edges)
        for (int32_t h1 : edges)
          dst->plotVTrapesium(src, ZVPoint::fromRaw(x0, h0), ZVPoint::fromRaw(x1, h1), ZVUnit32<8>(h0),
                              ZVUnit32<8>(h1), 255);
}

TEST(TransformPlotExtremes, AnAreaMovedPastTheIntRangeDrawsNothing) {
  // The drawing origin carries each area past INT32_MAX, where the clip
  // leaves nothing of it; the image lies where a wrapped box would reach
  // (columns left of the buffer, rows far above it).
  ZVTestPlatform platform;
  HeapPixMap src(5, 4), dst(16, 16);
  src.fill(0xFFFFFFFF);
  dst.fill(0);
  dst->setDrawingOrigin(3, 5);
  struct Case {
    ZVRect<int> area;
    ZVTransform transform;
  } cases[] = {
      {{INT32_MAX - 1, 0, INT32_MAX, 16}, transformOf(1, 0, 0, 1, -100, 0)},
      {{INT32_MAX - 2, INT32_MAX - 2, INT32_MAX, INT32_MAX}, transformOf(1, 0, 0, 1, -100, 0)},
      {{0, INT32_MAX - 2, 16, INT32_MAX}, transformOf(1, 0, 0, 1, 0, -8388000)},
  };
  for (const Case &c : cases)
    for (int quality : {0, 1}) dst->plot(src, c.area, c.transform, static_cast<ZVPixMap::PlotQuality>(quality), 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(dst.at(x, y), 0u) << x << "," << y;
}

TEST(TransformPlotExtremes, DrawingOriginsOfAnySizeMoveTheImageWithoutWrapping) {
  // A target whose origin shows drawing coordinates millions of pixels
  // away: the image drawn there lands as it does in a target that shows it
  // from an origin of 0, and one drawn 2^24 pixels from there (as far as a
  // 24.8 word wraps) does not show at all.
  ZVTestPlatform platform;
  HeapPixMap src(5, 4), near(16, 16);
  fillNumbered(src);
  near.fill(0);
  near->plot(src, ZVRect<int>(-100, -100, 100, 100), transformOf(2, 0.25, -0.5, 2, 6, 2),
             ZVPixMap::QUALITY_NEAREST, 255);
  const int32_t shifts[] = {5000000, 1 << 23, (1 << 24) - 3, INT32_MAX - 7, -INT32_MAX + 9};
  for (int32_t shift : shifts)
    for (bool moved : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "origin " << shift << (moved ? " image moved with it" : " image at 0"));
      HeapPixMap far(16, 16);
      far.fill(0);
      far->setDrawingOrigin(shift, shift);
      // The transformed image at drawing (6 - shift, 2 - shift), or at (6, 2).
      const int lo = zvSaturate32(-int64_t(shift) - 100), hi = zvSaturate32(-int64_t(shift) + 100);
      const ZVRect<int> area(lo, lo, hi, hi);
      const double e = moved ? 6.0 - shift : 6.0, f = moved ? 2.0 - shift : 2.0;
      if (moved && (shift > 8388608 || shift < -8388600)) continue;  // beyond the 24.8 range of a translation
      far->plot(src, moved ? area : ZVRect<int>(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                transformOf(2, 0.25, -0.5, 2, e, f), ZVPixMap::QUALITY_NEAREST, 255);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(far.at(x, y), moved ? near.at(x, y) : 0u) << x << "," << y;
    }
}

}  // namespace
