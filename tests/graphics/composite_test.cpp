// Compositing operators: the operators' own arithmetic, pixman's Porter-Duff
// operators and the W3C blend formulas as oracles, and the composite
// filter's apply.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "PixmapTestSupport.h"
#include "core/ZVArray.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/internal/ZVPixelLanes.h"
#include "tests/support/ZVTestPlatform.h"

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace zorva;
using zv_test::HeapPixMap;
using zv_test::channelDistance;
using zv_test::channelOf;
using zv_test::randomPremultiplied;

namespace {

typedef uint32_t (*PixelOp)(uint32_t, uint32_t);

ZVGFilterComposite::ArithmeticFactors factors(double k1, double k2, double k3, double k4) {
  ZVArray<ZVUnit32<16>, 1> k;
  for (double v : {k1, k2, k3, k4}) k.append(ZVUnit32<16>::fromDouble(v));
  return ZVGFilterComposite::arithmeticFactors(k);
}

struct OperatorCase {
  const char *what;
  PixelOp op;
  uint32_t s, d, expected;
};

TEST(CompositeOperators, SpecialCasesOfThePorterDuffOperators) {
  const OperatorCase cases[] = {
      {"over, opaque source replaces", ZVGFilterComposite::srcOver, 0xFF102030, 0x80404040, 0xFF102030},
      {"over a transparent destination gives the source", ZVGFilterComposite::srcOver, 0x40102030, 0x00000000, 0x40102030},
      {"over blends by 255 - sa", ZVGFilterComposite::srcOver, 0x80800000, 0xFF0000FF, 0xFF80007F},
      {"in onto transparent is 0", ZVGFilterComposite::srcIn, 0xFF102030, 0x00000000, 0},
      {"in scales by da", ZVGFilterComposite::srcIn, 0xFFFFFFFF, 0x80000000, 0x80808080},
      {"out onto opaque is 0", ZVGFilterComposite::srcOut, 0xFF102030, 0xFF000000, 0},
      {"atop onto transparent is 0", ZVGFilterComposite::srcAtop, 0xFF102030, 0x00000000, 0},
      {"atop keeps the destination's alpha", ZVGFilterComposite::srcAtop, 0xFF00FF00, 0x80800000, 0x80008000},
      {"xor of two opaque pixels is 0", ZVGFilterComposite::xorPixel, 0xFF112233, 0xFF445566, 0},
      {"xor of two transparent pixels is 0", ZVGFilterComposite::xorPixel, 0, 0, 0},
      {"copy is the source", ZVGFilterComposite::copy, 0x12345678, 0xFFFFFFFF, 0x12345678},
  };
  for (const OperatorCase &c : cases)
    EXPECT_EQ(c.op(c.s, c.d), c.expected) << c.what;
}

TEST(CompositeOperators, ArithmeticFactorsAndClamping) {
  // k = (0, 1, -1, 0): source minus destination per channel, alpha
  // included, clamped at 0.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0xFF804020, 0x40204010, factors(0, 1, -1, 0)), 0xBF600010u);
  // Opaque minus opaque leaves alpha 0, and the colours are held to it.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0xFF804020, 0xFF204010, factors(0, 1, -1, 0)), 0u);
  // k = (0, 2, 0, 0): a channel of 200 gives 255; colours held to alpha.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0xC8C86400, 0, factors(0, 2, 0, 0)), 0xFFFFC800u);
  // Both transparent and k4 = 0: nothing.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0, 0, factors(1, 1, 1, 0)), 0u);
  // k4 alone floods every channel, transparent inputs included.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0, 0, factors(0, 0, 0, 0.5)), 0x7F7F7F7Fu);
  // 1.0 becomes 255: k2 = 1 reproduces the source exactly.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0x80402010, 0xFFFFFFFF, factors(0, 1, 0, 0)), 0x80402010u);
  // A colour pushed above its alpha is held to it: the result stays a valid
  // premultiplied pixel.
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0x40404040, 0, factors(0, 0, 0, 0)), 0u);
  EXPECT_EQ(ZVGFilterComposite::arithmetic(0x10FF0000, 0, factors(0, 1, 0, 0)) , 0x10100000u);
}

TEST(CompositeOperators, ArithmeticNeverMakesAnInvalidPixel) {
  std::mt19937 rng(7);
  const double ks[][4] = {{0.5, 1, 1, 0}, {-1, 2, 0.5, 0.25}, {3, -2, 2, -0.5}, {0, 0, 1, 0.9}};
  for (const auto &k : ks) {
    const auto f = factors(k[0], k[1], k[2], k[3]);
    for (int i = 0; i < 20000; ++i) {
      const uint32_t r = ZVGFilterComposite::arithmetic(randomPremultiplied(rng), randomPremultiplied(rng), f);
      for (int c = 0; c < 3; ++c) ASSERT_LE(channelOf(r, c), channelOf(r, 3));
    }
  }
}

// The W3C Compositing and Blending formulas on premultiplied values, in
// exact arithmetic: co = B(cs, cb) with the separable blend functions.
double w3cBlend(int mode, double cs, double cb, double as, double ab) {
  switch (mode) {
    case 13: return cs * cb + cs * (1 - ab) + cb * (1 - as);
    case 14: return cs + cb - cs * cb;
    case 16: return std::min(cs * ab, cb * as) + cs * (1 - ab) + cb * (1 - as);
    case 17: return std::max(cs * ab, cb * as) + cs * (1 - ab) + cb * (1 - as);
  }
  return 0;
}

TEST(CompositeOperators, BlendModesFollowTheW3cFormulas) {
  struct Mode {
    int value;
    PixelOp op;
  } modes[] = {{13, ZVGFilterComposite::multiply},
               {14, ZVGFilterComposite::screen},
               {16, ZVGFilterComposite::darken},
               {17, ZVGFilterComposite::lighten}};
  std::mt19937 rng(11);
  for (const Mode &m : modes) {
    int worst = 0;
    for (int i = 0; i < 50000; ++i) {
      const uint32_t s = randomPremultiplied(rng), d = randomPremultiplied(rng);
      const uint32_t r = m.op(s, d);
      const double as = channelOf(s, 3) / 255.0, ab = channelOf(d, 3) / 255.0;
      // Alpha of every separable mode: as + ab - as ab.
      const int alpha = static_cast<int>(std::lround((as + ab - as * ab) * 255));
      worst = std::max(worst, std::abs(channelOf(r, 3) - alpha));
      for (int c = 0; c < 3; ++c) {
        const double v = w3cBlend(m.value, channelOf(s, c) / 255.0, channelOf(d, c) / 255.0, as, ab);
        worst = std::max(worst, std::abs(channelOf(r, c) - static_cast<int>(std::lround(v * 255))));
      }
    }
    // The byte scaling is within one of exact rounding; the darken and
    // lighten candidates each carry one such product.
    EXPECT_LE(worst, 1) << "mode " << m.value;
  }
}

#ifdef ZV_HAVE_PIXMAN
// Operators 3 to 11 share pixman's numbering and its premultiplied
// a8r8g8b8 words.  pixman scales a byte as ((t + 128) + ((t + 128) >> 8))
// >> 8, ours as (t + (t >> 8) + 128) >> 8: the two differ by one for a few
// products, and sums of two products can differ by one as well, never more.
TEST(CompositeOperators, PorterDuffOperatorsAgreeWithPixmanWithinOne) {
  const int n = 256 * 256;
  std::vector<uint32_t> src(n), dst(n), theirs(n);
  std::mt19937 rng(3);
  for (int i = 0; i < n; ++i) {
    src[i] = randomPremultiplied(rng);
    dst[i] = randomPremultiplied(rng);
  }
  for (int op = 3; op <= 11; ++op) {
    theirs = dst;
    pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, src.data(), 256 * 4);
    pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, 256, 256, theirs.data(), 256 * 4);
    pixman_image_composite32(static_cast<pixman_op_t>(op), s, nullptr, d, 0, 0, 0, 0, 0, 0, 256, 256);
    pixman_image_unref(s);
    pixman_image_unref(d);
    bool swap = false;
    ZVGFilterComposite::RowOperator row = ZVGFilterComposite::rowOperator(op, &swap);
    ASSERT_NE(row, nullptr) << op;
    std::vector<uint32_t> ours(n);
    ZVGFilterComposite::ArithmeticFactors none = {0, 0, 0, 0};
    if (swap)
      row(dst.data(), src.data(), ours.data(), n, none);
    else
      row(src.data(), dst.data(), ours.data(), n, none);
    int worst = 0, differing = 0;
    for (int i = 0; i < n; ++i) {
      const int dist = channelDistance(ours[i], theirs[i]);
      worst = std::max(worst, dist);
      differing += dist != 0;
    }
    EXPECT_LE(worst, 1) << "operator " << op;
    EXPECT_LT(differing, n / 4) << "operator " << op;
  }
}
#endif

TEST(CompositeOperators, RefusedOperatorsHaveNoRoutine) {
  for (int op : {0, 1, 2, 12, 15, 18, 19, 20, 21, 22, 23, 24, 27, -1}) {
    bool swap = true;
    EXPECT_EQ(ZVGFilterComposite::rowOperator(op, &swap), nullptr) << op;
  }
}

// Valid premultiplied pixels with every fifth an arbitrary word, on which
// the operators wrap per byte as their formulas say.
std::vector<uint32_t> mixedPixels(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = i % 5 == 4 ? static_cast<uint32_t>(rng()) : randomPremultiplied(rng);
  return v;
}

// The row routines (several pixels at a time where the machine allows) against
// the per-pixel operators, over valid and arbitrary words, rows of every
// length up to a few groups, written apart and in place over either input.
TEST(CompositeOperators, RowRoutinesMatchThePerPixelOperators) {
  const struct {
    int op;
    PixelOp pixel;
  } ops[] = {{3, ZVGFilterComposite::srcOver},  {5, ZVGFilterComposite::srcIn},
             {7, ZVGFilterComposite::srcOut},   {9, ZVGFilterComposite::srcAtop},
             {11, ZVGFilterComposite::xorPixel}, {13, ZVGFilterComposite::multiply},
             {14, ZVGFilterComposite::screen},  {16, ZVGFilterComposite::darken},
             {17, ZVGFilterComposite::lighten}, {26, ZVGFilterComposite::copy}};
  const int n = 4099;
  const std::vector<uint32_t> a = mixedPixels(n, 11), b = mixedPixels(n, 12);
  const ZVGFilterComposite::ArithmeticFactors none = {0, 0, 0, 0};
  for (const auto &o : ops) {
    bool swap = false;
    ZVGFilterComposite::RowOperator row = ZVGFilterComposite::rowOperator(o.op, &swap);
    ASSERT_NE(row, nullptr);
    std::vector<uint32_t> out(n, 0xDEADBEEF), inA = a, inB = b;
    row(a.data(), b.data(), out.data(), n, none);
    row(inA.data(), b.data(), inA.data(), n, none);
    row(a.data(), inB.data(), inB.data(), n, none);
    for (int i = 0; i < n; ++i) {
      const uint32_t expected = o.pixel(a[i], b[i]);
      ASSERT_EQ(out[i], expected) << "operator " << o.op << " pixel " << i << std::hex << " s " << a[i] << " d " << b[i];
      ASSERT_EQ(inA[i], expected) << "operator " << o.op << " in place over the source, pixel " << i;
      ASSERT_EQ(inB[i], expected) << "operator " << o.op << " in place over the destination, pixel " << i;
    }
    for (int count = 0; count <= 13; ++count) {
      std::vector<uint32_t> part(16, 0xDEADBEEF);
      row(a.data() + 1, b.data() + 1, part.data(), count, none);
      for (int i = 0; i < 16; ++i)
        ASSERT_EQ(part[i], i < count ? o.pixel(a[i + 1], b[i + 1]) : 0xDEADBEEFu) << "operator " << o.op << " count " << count;
    }
  }
}

#if defined(ZV_PIXEL_LANES)
// Each register width's lane operators on their own (the row routines use
// only the widest the processor has): whole groups done, equal to the
// per-pixel operators, nothing written past them.
typedef int (*LaneRows)(const uint32_t *, const uint32_t *, uint32_t *, int);

void expectLaneRows(const char *width, int group, const LaneRows (&rows)[5]) {
  const PixelOp pixel[5] = {ZVGFilterComposite::srcOver, ZVGFilterComposite::srcIn, ZVGFilterComposite::srcOut,
                            ZVGFilterComposite::srcAtop, ZVGFilterComposite::xorPixel};
  const int n = 1027;
  const std::vector<uint32_t> a = mixedPixels(n, 13), b = mixedPixels(n, 14);
  for (int k = 0; k < 5; ++k) {
    std::vector<uint32_t> out(n, 0xDEADBEEF), inB = b;
    const int done = rows[k](a.data(), b.data(), out.data(), n);
    ASSERT_EQ(done, n - n % group) << width;
    ASSERT_EQ(rows[k](a.data(), inB.data(), inB.data(), n), done) << width;
    for (int i = 0; i < n; ++i) {
      const uint32_t expected = i < done ? pixel[k](a[i], b[i]) : 0xDEADBEEFu;
      ASSERT_EQ(out[i], expected) << width << " operator " << k << " pixel " << i;
      ASSERT_EQ(inB[i], i < done ? expected : b[i]) << width << " in place, operator " << k << " pixel " << i;
    }
  }
}

TEST(CompositeOperators, EveryLaneWidthMatchesThePerPixelOperators) {
  using namespace lanes;
  const LaneRows narrow[5] = {sse2::rows<sse2::srcOver>, sse2::rows<sse2::srcIn>, sse2::rows<sse2::srcOut>,
                              sse2::rows<sse2::srcAtop>, sse2::rows<sse2::xorPixel>};
  expectLaneRows("sse2", sse2::kPixels, narrow);
#if defined(ZV_PIXEL_LANES_AVX2)
  if (!haveAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  const LaneRows wide[5] = {avx2::rows<avx2::srcOver>, avx2::rows<avx2::srcIn>, avx2::rows<avx2::srcOut>,
                            avx2::rows<avx2::srcAtop>, avx2::rows<avx2::xorPixel>};
  expectLaneRows("avx2", avx2::kPixels, wide);
#endif
}
#endif

class CompositeApply : public ::testing::Test {
protected:
  CompositeApply() : a(8, 6), b(8, 6), dst(8, 6) {
    std::mt19937 rng(5);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        a.at(x, y) = randomPremultiplied(rng);
        b.at(x, y) = randomPremultiplied(rng);
      }
    dst.fill(0x11223344);
    filter.setRegion(ZVRect<int>(1, 1, 7, 5));
  }

  bool apply(ZVPixMap *first, ZVPixMap *second, int op, const ZVArray<ZVUnit32<16>, 1> &k = {}) {
    ZVArray<ZVPixMap *, 1> inputs;
    inputs.append(first);
    inputs.append(second);
    return filter.apply(inputs, dst, static_cast<ZVGCompOp>(op), k);
  }

  ZVTestPlatform platform;
  HeapPixMap a, b, dst;
  ZVGFilterComposite filter;
};

TEST_F(CompositeApply, WritesEveryRegionPixelAndNothingElse) {
  const struct {
    int op;
    PixelOp pixel;
  } ops[] = {{3, ZVGFilterComposite::srcOver}, {5, ZVGFilterComposite::srcIn},
             {7, ZVGFilterComposite::srcOut},  {9, ZVGFilterComposite::srcAtop},
             {11, ZVGFilterComposite::xorPixel}, {13, ZVGFilterComposite::multiply},
             {14, ZVGFilterComposite::screen}, {16, ZVGFilterComposite::darken},
             {17, ZVGFilterComposite::lighten}, {26, ZVGFilterComposite::copy}};
  for (const auto &o : ops) {
    dst.fill(0x11223344);
    dst->setClipRect(ZVRect<int>(0, 0, 2, 2));  // plays no part
    ASSERT_TRUE(apply(a, b, o.op)) << o.op;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
        EXPECT_EQ(dst.at(x, y), inside ? o.pixel(a.at(x, y), b.at(x, y)) : 0x11223344u)
            << "op " << o.op << " at " << x << "," << y;
      }
  }
}

TEST_F(CompositeApply, ReversedOperatorsExchangeTheInputs) {
  for (int op : {4, 6, 8, 10}) {
    ASSERT_TRUE(apply(a, b, op));
    HeapPixMap reversed(8, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) reversed.at(x, y) = dst.at(x, y);
    ASSERT_TRUE(apply(b, a, op - 1));
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 7; ++x) EXPECT_EQ(reversed.at(x, y), dst.at(x, y)) << op;
  }
}

TEST_F(CompositeApply, ArithmeticReadsFourFactors) {
  ZVArray<ZVUnit32<16>, 1> k;
  for (double v : {0.0, 1.0, 0.0, 0.0}) k.append(ZVUnit32<16>::fromDouble(v));
  ASSERT_TRUE(apply(a, b, 25, k));
  EXPECT_EQ(dst.at(3, 3), a.at(3, 3));
  ZVArray<ZVUnit32<16>, 1> three;
  for (int i = 0; i < 3; ++i) three.append(ZVUnit32<16>(0));
  EXPECT_FALSE(apply(a, b, 25, three));
}

TEST_F(CompositeApply, RefusalsLeaveTheDestinationUntouched) {
  for (int op : {0, 1, 2, 12, 15, 18, 24}) {
    EXPECT_FALSE(apply(a, b, op)) << op;
  }
  HeapPixMap small(4, 6), deep(8, 6, 24);
  EXPECT_FALSE(apply(small, b, 3));
  EXPECT_FALSE(apply(a, deep, 3));
  ZVArray<ZVPixMap *, 1> one;
  one.append(a);
  EXPECT_FALSE(filter.apply(one, dst, ZVG_COMP_SRC_OVER, ZVArray<ZVUnit32<16>, 1>()));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.at(x, y), 0x11223344u);
}

TEST(CompositeLocking, APixmapThatCannotBeLockedAnswersFalse) {
  ZVTestPlatform platform;
  for (int refused = 0; refused < 3; ++refused) {
    HeapPixMap a(4, 4), b(4, 4), dst(4, 4);
    a.fill(0xFF0000FF);
    b.fill(0xFF00FF00);
    dst.fill(0x11223344);
    const HeapPixMap *all[] = {&a, &b, &dst};
    (*all[refused])->refuseLocks = true;
    ZVGFilterComposite filter;
    filter.setRegion(ZVRect<int>(0, 0, 4, 4));
    ZVArray<ZVPixMap *, 1> inputs;
    inputs.append(a);
    inputs.append(b);
    EXPECT_FALSE(filter.apply(inputs, dst, ZVG_COMP_SRC_OVER, ZVArray<ZVUnit32<16>, 1>())) << refused;
    EXPECT_EQ(dst.at(1, 1), 0x11223344u);
    EXPECT_FALSE(dst->isLocked());
    EXPECT_FALSE(a->isLocked());
  }
}

TEST_F(CompositeApply, InputsMayBeTheSamePixmapOrTheDestination) {
  ASSERT_TRUE(apply(a, a, 5));
  EXPECT_EQ(dst.at(2, 2), ZVGFilterComposite::srcIn(a.at(2, 2), a.at(2, 2)));
  // The destination as the second input: composited in place.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) dst.at(x, y) = b.at(x, y);
  ASSERT_TRUE(apply(a, dst, 3));
  EXPECT_EQ(dst.at(2, 2), ZVGFilterComposite::srcOver(a.at(2, 2), b.at(2, 2)));
}

TEST_F(CompositeApply, ARegionBeyondThePixmapsIsCutToThem) {
  filter.setRegion(ZVRect<int>(-100, -100, 1000, 1000));
  ASSERT_TRUE(apply(a, b, 26));
  EXPECT_EQ(dst.at(0, 0), a.at(0, 0));
  EXPECT_EQ(dst.at(7, 5), a.at(7, 5));
}

}  // namespace
