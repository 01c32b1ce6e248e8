// Fixed-point units, points, rectangles and transforms: the rounding rules to
// the bit, checked on tables and on random inputs against a plain model that
// computes in 128 bits and wraps explicitly.
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVPoint.h"
#include "core/ZVRect.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "core/ZVTransform.h"
#include "core/ZVTransformF.h"
#include "core/ZVUnit32.h"
#include "core/ZVUnit4816.h"
#include "core/internal/ZVMemoryTestSeam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace zorva;

namespace {

typedef __int128 Wide;

// The model's own 32-bit wrap: reduce modulo 2^32 into [-2^31, 2^31).
int32_t wrap(Wide v) {
  const Wide m = Wide(1) << 32;
  Wide r = v % m;
  if (r < 0)
    r += m;
  if (r >= (Wide(1) << 31))
    r -= m;
  return static_cast<int32_t>(r);
}

// (p x q) >> s, arithmetic, then wrapped: the model of one fixed product.
int32_t prod(int64_t p, int64_t q, int s) { return wrap((Wide(p) * q) >> s); }

// floor(sqrt(x)) by bisection, then the nearest integer.
uint64_t modelSqrtRounded(unsigned __int128 x) {
  uint64_t lo = 0, hi = uint64_t(1) << 41;
  while (lo + 1 < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (static_cast<unsigned __int128>(mid) * mid <= x)
      lo = mid;
    else
      hi = mid;
  }
  unsigned __int128 r2 = static_cast<unsigned __int128>(lo) * lo;
  return x > r2 + lo ? lo + 1 : lo;
}

// The root one result bit per step (shifts and subtractions from the highest
// power of four), rounded up when the remainder exceeds the root: the
// long-hand method, kept as the reference the fast root must equal.
uint64_t digitSqrtRounded(uint64_t v) {
  unsigned __int128 x = static_cast<unsigned __int128>(v) << 16;
  if (x == 0)
    return 0;
  int highBit = 127;
  while (!(x >> highBit))
    --highBit;
  unsigned __int128 bit = static_cast<unsigned __int128>(1) << (highBit & ~1);
  unsigned __int128 root = 0;
  while (bit != 0) {
    if (x >= root + bit) {
      x -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  if (x > root)
    ++root;
  return static_cast<uint64_t>(root);
}

ZVTransform raw(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return ZVTransform(ZVUnit32<16>(a), ZVUnit32<16>(b), ZVUnit32<16>(c), ZVUnit32<16>(d),
                     ZVUnit32<8>(e), ZVUnit32<8>(f));
}

void expectRaw(const ZVTransform &t, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
               int32_t f) {
  EXPECT_EQ(t.a.raw, a);
  EXPECT_EQ(t.b.raw, b);
  EXPECT_EQ(t.c.raw, c);
  EXPECT_EQ(t.d.raw, d);
  EXPECT_EQ(t.e.raw, e);
  EXPECT_EQ(t.f.raw, f);
}

struct Rng {
  std::mt19937_64 gen{20261226};
  int32_t any() { return static_cast<int32_t>(gen()); }
  int32_t within(int32_t limit) {  // uniform in (-limit, limit)
    return static_cast<int32_t>(static_cast<int64_t>(gen() % (2 * uint64_t(limit) - 1)) - (limit - 1));
  }
  ZVTransform transform(int32_t factorLimit, int32_t offsetLimit) {
    return raw(within(factorLimit), within(factorLimit), within(factorLimit), within(factorLimit),
               within(offsetLimit), within(offsetLimit));
  }
};

const int kRandomCases = 200000;

}  // namespace

TEST(FixedPointConstants, ExportedWordsAreTheRawValues) {
  EXPECT_EQ(ZVUnit1616_PI.raw, 0x3243F);
  EXPECT_EQ(ZVUnit1616_CM.raw, 0x1C58B1);
  EXPECT_EQ(ZVUnit1616_MM.raw, 0x11B76ED);
  EXPECT_EQ(ZVUnit1616_HALF.raw, 0x8000);
  EXPECT_EQ(ZVUnit1616_SIXTEENTH.raw, 0x1000);
  EXPECT_EQ(ZVUnit2408_BEZIER_K.raw, 141);
  EXPECT_EQ(static_cast<uint32_t>(ZVUnit2408_MIN_NEGATIVE.raw), 0x80000000u);
  EXPECT_EQ(ZVUnit2408_MAX_POSITIVE.raw, 0x7FFFFFFF);
  EXPECT_EQ(ZVUnit2408_HALF.raw, 128);
}

TEST(FixedPointConversion, TruncatesTowardZeroAndSaturatesOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32_t r8, r16;
  } cases[] = {
      {1.5, 384, 98304},
      {static_cast<double>(-0.7f), -179, -45875},
      {-0.001, 0, -65},
      {8388607.99, 2147483645, INT32_MAX},
      {-8388608.0, INT32_MIN, INT32_MIN},
      {1e20, INT32_MAX, INT32_MAX},
      {-1e20, INT32_MIN, INT32_MIN},
      {inf, INT32_MAX, INT32_MAX},
      {-inf, INT32_MIN, INT32_MIN},
      {std::nan(""), 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ZVUnit32<8>::fromDouble(c.v).raw, c.r8) << c.v;
    EXPECT_EQ(ZVUnit32<16>::fromDouble(c.v).raw, c.r16) << c.v;
  }
  EXPECT_EQ(ZVUnit4816::fromDouble(-2.5).raw, -163840);
  EXPECT_EQ(ZVUnit4816::fromDouble(1e300).raw, INT64_MAX);
  EXPECT_EQ(ZVUnit4816::fromDouble(-1e300).raw, INT64_MIN);
}

TEST(FixedPointConversion, WideUnitReadsTextThroughTheFloatReader) {
  struct Case {
    const char *text;
    int64_t raw;
    unsigned int consumed;
  } cases[] = {{"1.5", 98304, 3}, {"-2.5em", -163840, 4}, {"x", 0, 0}, {"1e5", 100000LL << 16, 3}};
  for (const Case &c : cases) {
    unsigned int consumed = 99;
    EXPECT_EQ(ZVUnit4816(ZVSubString(c.text), &consumed).raw, c.raw) << c.text;
    EXPECT_EQ(consumed, c.consumed) << c.text;
    EXPECT_EQ(ZVUnit4816(ZVSubString(c.text), nullptr).raw, c.raw);
  }
}

TEST(FixedPointArithmetic, ProductsShiftTheWideProductAndSumsWrap) {
  ZVUnit32<8> x(-3 * 256 - 1);                       // -3.00390625
  EXPECT_EQ((x * ZVUnit32<16>(0x8000)).raw, -385);   // arithmetic shift: toward -inf
  EXPECT_EQ((x * ZVUnit32<8>(512)).raw, -1538);
  EXPECT_EQ((ZVUnit32<8>(INT32_MAX) + ZVUnit32<8>(1)).raw, INT32_MIN);
  EXPECT_EQ((-ZVUnit32<8>(INT32_MIN)).raw, INT32_MIN);
  EXPECT_EQ((ZVUnit32<8>(1000) / ZVUnit32<8>(768)).raw, 333);  // (v << 8) / 768
  EXPECT_EQ((ZVUnit32<8>(-1000) / ZVUnit32<8>(768)).raw, -333);
  EXPECT_EQ((ZVUnit32<8>(5) / ZVUnit32<8>(0)).raw, INT32_MAX);
  EXPECT_EQ((ZVUnit32<8>(-5) / 0).raw, INT32_MIN);
  EXPECT_EQ(ZVUnit32<8>(-1).toInt(), -1);
  EXPECT_EQ(ZVUnit32<8>(384).toIntRound(), 2);
  EXPECT_EQ(ZVUnit32<8>(0x123).toFormat<16>().raw, 0x12300);
  EXPECT_EQ(ZVUnit32<16>(-0x12345).toFormat<8>().raw, -0x124);
  EXPECT_EQ(ZVUnit32<16>::fromInt(3).raw, 3 * 65536);
}

TEST(FixedPointArithmetic, NarrowingSaturatesAndWrappingKeepsTheLowWord) {
  const struct { int64_t wide; int32_t saturated, wrapped; } cases[] = {
      {0, 0, 0},
      {-1, -1, -1},
      {INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MIN},
      {int64_t(INT32_MAX) + 1, INT32_MAX, INT32_MIN},
      {int64_t(INT32_MIN) - 1, INT32_MIN, INT32_MAX},
      {INT64_MAX, INT32_MAX, -1},
      {INT64_MIN, INT32_MIN, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(zvSaturate32(c.wide), c.saturated) << c.wide;
    EXPECT_EQ(zvWrap32(c.wide), c.wrapped) << c.wide;
  }
}

TEST(FixedPointSqrt, RoundsToNearest) {
  struct Case {
    long long v, root;
  } cases[] = {
      {0, 0},
      {1, 256},             // sqrt(1/65536) = 1/256
      {65536, 65536},       // 1.0
      {131072, 92682},      // sqrt(2)
      {4 * 65536, 131072},  // 2.0
      {3, 443},             // sqrt(196608) = 443.405...
      {(1LL << 48) - 1, 4294967296LL},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ZVUnit4816::sqrt(c.v).raw, c.root) << c.v;
}

TEST(FixedPointSqrt, MatchesTheModelOnRandomAndWideArguments) {
  Rng rng;
  for (int i = 0; i < kRandomCases; ++i) {
    // Magnitudes spread over every bit length, beyond 2^48 included.
    int bits = 1 + static_cast<int>(rng.gen() % 64);
    uint64_t v = rng.gen() >> (64 - bits);
    unsigned __int128 x = static_cast<unsigned __int128>(v) << 16;
    ASSERT_EQ(static_cast<uint64_t>(ZVUnit4816::sqrt(static_cast<long long>(v)).raw),
              modelSqrtRounded(x))
        << v;
  }
}

TEST(FixedPointSqrt, EqualsTheLongHandRootEverywhere) {
  // Around every root where the estimate could land on the wrong side:
  // squares, midpoints (r^2 + r and one past it) for roots at each bit
  // length, the ends of the 48-bit range and of the 64-bit argument.
  std::vector<uint64_t> edges = {0, 1, 2, 3, (1ULL << 48) - 1, 1ULL << 48, (1ULL << 48) + 1,
                                 (1ULL << 63) - 1, 1ULL << 63, ~0ULL, ~0ULL - 1};
  for (int bits = 1; bits <= 40; ++bits) {
    for (uint64_t r : {(1ULL << bits) - 1, 1ULL << bits, (1ULL << bits) + 1}) {
      // x = v << 16 reaches r^2 + k only where the low 16 bits vanish, so
      // take the arguments whose product lies next to those bounds.
      unsigned __int128 sq = static_cast<unsigned __int128>(r) * r;
      for (unsigned __int128 b : {sq - r, sq, sq + r, sq + r + 1}) {
        uint64_t v = static_cast<uint64_t>(b >> 16);
        if ((b >> 16) >> 64)
          continue;
        for (uint64_t d : {0ULL, 1ULL, ~0ULL})
          edges.push_back(v + d);
      }
    }
  }
  for (uint64_t v : edges)
    ASSERT_EQ(static_cast<uint64_t>(ZVUnit4816::sqrt(static_cast<long long>(v)).raw),
              digitSqrtRounded(v))
        << v;
  Rng rng;
  for (int i = 0; i < kRandomCases; ++i) {
    uint64_t v = rng.gen();
    if (i & 1)
      v >>= rng.gen() % 64;  // every bit length, not only the widest
    ASSERT_EQ(static_cast<uint64_t>(ZVUnit4816::sqrt(static_cast<long long>(v)).raw),
              digitSqrtRounded(v))
        << v;
  }
}

TEST(PointLength, IsTheRoundedRootShiftedToPixels) {
  EXPECT_EQ(ZVPoint::fromRaw(768, 1024).calculateLength().raw, 1280);  // 3, 4 -> 5
  EXPECT_EQ(ZVPoint::fromRaw(-768, 1024).calculateLength().raw, 1280);
  EXPECT_EQ(ZVPoint::fromRaw(0, 0).calculateLength().raw, 0);
  // 65536 px and more: the squares no longer fit once shifted into 48.16.
  EXPECT_EQ(ZVPoint::fromRaw(70000 * 256, 0).calculateLength().raw, 70000 * 256);
  EXPECT_EQ(ZVPoint::fromRaw(3 * 30000 * 256, 4 * 30000 * 256).calculateLength().raw,
            5 * 30000 * 256);
  // sqrt(2) x 2^31 does not fit 24.8.
  EXPECT_EQ(ZVPoint::fromRaw(INT32_MIN, INT32_MIN).calculateLength().raw, INT32_MAX);

  Rng rng;
  for (int i = 0; i < kRandomCases; ++i) {
    int32_t x = rng.any() >> (rng.gen() % 31), y = rng.any() >> (rng.gen() % 31);
    unsigned __int128 s = static_cast<unsigned __int128>(Wide(x) * x + Wide(y) * y) << 16;
    uint64_t expect = modelSqrtRounded(s) >> 8;
    if (expect > INT32_MAX)
      expect = INT32_MAX;
    ASSERT_EQ(ZVPoint::fromRaw(x, y).calculateLength().raw, static_cast<int32_t>(expect))
        << x << "," << y;
  }
}

TEST(PointArithmetic, MidpointRoundsTowardZeroAndDivisionIsFixedPoint) {
  struct Case {
    int32_t p, q, mid;
  } cases[] = {{-3, 0, -1}, {3, 0, 1}, {INT32_MAX, INT32_MAX, INT32_MAX},
               {INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MAX, 0}};
  for (const Case &c : cases) {
    ZVPoint m = ZVPoint::midpoint(ZVPoint::fromRaw(c.p, c.q), ZVPoint::fromRaw(c.q, c.p));
    EXPECT_EQ(m.x.raw, c.mid);
    EXPECT_EQ(m.y.raw, c.mid);
  }
  ZVPoint third = ZVPoint::fromRaw(1000, -1000) / ZVUnit32<8>(768);
  EXPECT_EQ(third, ZVPoint::fromRaw(333, -333));
  EXPECT_EQ(ZVPoint(ZVPointF(1.5f, -0.7f)), ZVPoint::fromRaw(384, -179));
}

TEST(PointTransform, MatchesTheModelBitForBit) {
  Rng rng;
  for (int i = 0; i < kRandomCases; ++i) {
    ZVTransform t = raw(rng.any(), rng.any(), rng.any(), rng.any(), rng.any(), rng.any());
    int32_t x = rng.any(), y = rng.any();
    int32_t ex = wrap(Wide(t.e.raw) + wrap(Wide(prod(t.a.raw, x, 16)) + prod(t.c.raw, y, 16)));
    int32_t ey = wrap(Wide(t.f.raw) + wrap(Wide(prod(t.b.raw, x, 16)) + prod(t.d.raw, y, 16)));
    ZVPoint p = ZVPoint::fromRaw(x, y);
    ZVPoint q = t.transformPoint(p);
    p.transform(t);
    ASSERT_EQ(p, ZVPoint::fromRaw(ex, ey));
    ASSERT_EQ(q, p);
    ZVPoint v = ZVPoint::fromRaw(x, y);
    v.transformNoOffset(t);
    ASSERT_EQ(v, ZVPoint::fromRaw(wrap(Wide(ex) - t.e.raw), wrap(Wide(ey) - t.f.raw)));
  }
}

TEST(PointF, TransformsInFloatFromTheOldCoordinates) {
  ZVPointF p(2, 3);
  p.transform(ZVTransformF(0, 1, -1, 0, 10, 20));  // quarter turn, then offset
  EXPECT_EQ(p, ZVPointF(7, 22));
}

TEST(Rect, UniteAndIntersectWorkSideBySide) {
  struct Case {
    ZVRect<int> r, s, unite, intersect;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {0, 0, 20, 20}, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {20, 30, 25, 35}, {0, 0, 25, 35}, {20, 30, 10, 10}},  // disjoint: inverted
      {{0, 0, 10, 10}, {-5, 50, -5, 50}, {-5, 0, 10, 50}, {0, 50, -5, 10}},  // empty still stretches
      {{-10, -10, -1, -1}, {-20, -5, -2, 5}, {-20, -10, -1, 5}, {-10, -5, -2, -1}},
  };
  for (const Case &c : cases) {
    ZVRect<int> u = c.r, i = c.r;
    u.unite(c.s);
    i.intersect(c.s);
    EXPECT_EQ(u, c.unite);
    EXPECT_EQ(i, c.intersect);
  }
  ZVRect<int> disjoint(0, 0, 10, 10);
  disjoint.intersect(ZVRect<int>(20, 0, 30, 10));
  EXPECT_LT(disjoint.right, disjoint.left);
  EXPECT_TRUE(disjoint.isEmpty());
  EXPECT_FALSE(ZVRect<int>(0, 0, 1, 1).isEmpty());
}

TEST(Rect, ExtendFromTheInvertedStartGivesTheBoundsOfThePoints) {
  ZVRect<ZVUnit32<8>> box(ZVUnit2408_MAX_POSITIVE, ZVUnit2408_MAX_POSITIVE,
                          ZVUnit2408_MIN_NEGATIVE, ZVUnit2408_MIN_NEGATIVE);
  box.extend(ZVUnit32<8>(100), ZVUnit32<8>(-50));
  EXPECT_EQ(box, ZVRect<ZVUnit32<8>>(ZVUnit32<8>(100), ZVUnit32<8>(-50), ZVUnit32<8>(100),
                                     ZVUnit32<8>(-50)));
  box.extend(ZVUnit32<8>(-7), ZVUnit32<8>(300));
  EXPECT_EQ(box, ZVRect<ZVUnit32<8>>(ZVUnit32<8>(-7), ZVUnit32<8>(-50), ZVUnit32<8>(100),
                                     ZVUnit32<8>(300)));
}

TEST(TransformConversion, TruncatesEachValueThroughDouble) {
  ZVTransform t(ZVTransformF(1.5f, -0.25f, 1e9f, -1e9f, -0.7f, 12345.678f));
  expectRaw(t, 98304, -16384, INT32_MAX, INT32_MIN, -179, 3160493);
}

TEST(TransformOperations, TablesOfExactCases) {
  ZVTransform t;
  t.rotate(static_cast<float>(M_PI / 2));  // cos rounds to -4.4e-8, truncated to 0
  expectRaw(t, 0, 65536, -65536, 0, 0, 0);

  t = ZVTransform();
  t.translate(ZVUnit32<8>(256), ZVUnit32<8>(-512));
  t.matrix(ZVUnit32<16>(0x20000), ZVUnit32<16>(0), ZVUnit32<16>(0), ZVUnit32<16>(0x8000),
           ZVUnit32<8>(10), ZVUnit32<8>(-3));
  expectRaw(t, 0x20000, 0, 0, 0x8000, 266, -515);

  t = ZVTransform();
  t.skewX(static_cast<float>(M_PI / 4));
  expectRaw(t, 65536, 0, 65536, 65536, 0, 0);  // tan rounds to 1.0f
  t.skewY(static_cast<float>(-M_PI / 4));
  expectRaw(t, 0, -65536, 65536, 65536, 0, 0);
  t.skewX(0.1f);  // tan(0.1f) = 0.10033467f
  expectRaw(t, 0, -65536, 65536, 65536 - 6575, 0, 0);
}

// The Part's formulas written out plainly, for inputs where no 32-bit
// intermediate overflows (factors below 4.0, offsets below 2048 px).
TEST(TransformOperations, MatchTheModelOnRandomInRangeInputs) {
  Rng rng;
  for (int i = 0; i < kRandomCases / 4; ++i) {
    ZVTransform m = rng.transform(1 << 18, 1 << 19);
    ZVTransform n = rng.transform(1 << 18, 1 << 19);
    int32_t a = m.a.raw, b = m.b.raw, c = m.c.raw, d = m.d.raw, e = m.e.raw, f = m.f.raw;
    int32_t a2 = n.a.raw, b2 = n.b.raw, c2 = n.c.raw, d2 = n.d.raw, e2 = n.e.raw, f2 = n.f.raw;
    int32_t na = wrap(Wide(prod(a, a2, 16)) + prod(c, b2, 16));
    int32_t nb = wrap(Wide(prod(b, a2, 16)) + prod(d, b2, 16));
    int32_t nc = wrap(Wide(prod(a, c2, 16)) + prod(c, d2, 16));
    int32_t nd = wrap(Wide(prod(b, c2, 16)) + prod(d, d2, 16));

    ZVTransform mul = m;
    mul *= n;
    expectRaw(mul, na, nb, nc, nd,
              wrap(Wide(e) + (wrap(Wide(prod(a, e2, 8)) + prod(c, f2, 8)) >> 8)),
              wrap(Wide(f) + (wrap(Wide(prod(b, e2, 8)) + prod(d, f2, 8)) >> 8)));
    ZVTransform viaMatrix = m;
    viaMatrix.matrix(n.a, n.b, n.c, n.d, n.e, n.f);
    ASSERT_EQ(viaMatrix, mul);

    expectRaw(m * n, na, nb, nc, nd, wrap(Wide(e) + wrap((Wide(a) * e2 + Wide(c) * f2) >> 16)),
              wrap(Wide(f) + wrap((Wide(b) * e2 + Wide(d) * f2) >> 16)));

    ZVTransform tr = m;
    tr.translate(n.e, n.f);
    expectRaw(tr, a, b, c, d, wrap(Wide(e) + wrap((Wide(a) * e2 + Wide(c) * f2) >> 16)),
              wrap(Wide(f) + wrap((Wide(b) * e2 + Wide(d) * f2) >> 16)));

    float angle = static_cast<float>(static_cast<double>(rng.within(1 << 20)) / (1 << 17));
    int32_t C = static_cast<int32_t>(std::trunc(
        static_cast<double>(static_cast<float>(std::cos(static_cast<double>(angle)))) * 65536));
    int32_t S = static_cast<int32_t>(std::trunc(
        static_cast<double>(static_cast<float>(std::sin(static_cast<double>(angle)))) * 65536));
    ZVTransform rot = m;
    rot.rotate(angle);
    expectRaw(rot, wrap(Wide(prod(a, C, 16)) + prod(c, S, 16)),
              wrap(Wide(prod(b, C, 16)) + prod(d, S, 16)),
              wrap(Wide(prod(c, C, 16)) - prod(a, S, 16)),
              wrap(Wide(prod(d, C, 16)) - prod(b, S, 16)), e, f);
    if (HasFailure())
      return;
  }
}

TEST(TransformInvert, MatchesTheModelOnRandomInRangeInputs) {
  Rng rng;
  int inverted = 0;
  for (int i = 0; i < kRandomCases / 4; ++i) {
    ZVTransform m = rng.transform(1 << 18, 1 << 22);  // offsets below 16384 px
    int64_t a = m.a.raw, b = m.b.raw, c = m.c.raw, d = m.d.raw;
    int64_t det = ((a * d) >> 16) - ((b * c) >> 16);
    ZVTransform inv = m;
    if (det == 0) {
      ASSERT_FALSE(inv.invert());
      ASSERT_EQ(inv, m);
      continue;
    }
    int64_t E = wrap(Wide(m.e.raw) * 256), F = wrap(Wide(m.f.raw) * 256);
    int64_t ne = ((((c * F) >> 16) - ((d * E) >> 16)) * 65536 / det) >> 8;
    int64_t nf = ((((b * E) >> 16) - ((a * F) >> 16)) * 65536 / det) >> 8;
    int64_t na = d * 65536 / det, nd = a * 65536 / det;
    int64_t nb = -b * 65536 / det, nc = -c * 65536 / det;
    bool representable = true;
    for (int64_t v : {ne, nf, na, nb, nc, nd})
      representable = representable && v >= INT32_MIN && v <= INT32_MAX;
    ASSERT_EQ(inv.invert(), representable);
    if (!representable) {
      ASSERT_EQ(inv, m);
      continue;
    }
    ++inverted;
    expectRaw(inv, static_cast<int32_t>(na), static_cast<int32_t>(nb), static_cast<int32_t>(nc),
              static_cast<int32_t>(nd), static_cast<int32_t>(ne), static_cast<int32_t>(nf));
    if (HasFailure())
      return;
  }
  EXPECT_GT(inverted, kRandomCases / 8);
}

TEST(TransformInvert, IdentityZeroScaleAndUnrepresentableInverses) {
  ZVTransform id;
  EXPECT_TRUE(id.invert());
  EXPECT_EQ(id, ZVTransform());

  ZVTransform zero = raw(0, 0, 0, 0x10000, 5, 6);
  EXPECT_FALSE(zero.invert());
  expectRaw(zero, 0, 0, 0, 0x10000, 5, 6);

  ZVTransform tiny = raw(2, 0, 0, 2, 0, 0);  // determinant below 1/65536
  EXPECT_FALSE(tiny.invert());

  ZVTransform hugeFactor = raw(100 * 65536, 0, 0, 1, 0, 0);  // 1/d' needs 65536.0
  EXPECT_FALSE(hugeFactor.invert());
  expectRaw(hugeFactor, 100 * 65536, 0, 0, 1, 0, 0);

  // Scale 1/128 with 100000 px offset: the inverse offset is 12.8 million px.
  ZVTransform farOffset = raw(512, 0, 0, 512, 100000 * 256, 0);
  EXPECT_FALSE(farOffset.invert());

  ZVTransform quarter = raw(0, 0x10000, -0x10000, 0, 256, 512);
  EXPECT_TRUE(quarter.invert());
  expectRaw(quarter, 0, -0x10000, 0x10000, 0, -512, 256);
}

// From 32768 px on, e << 8 and the matrix offset products no longer fit 32
// bits; the operations still mean what they say.
TEST(TransformLargeTranslations, ComposeAndInvertWithoutWrapping) {
  const int32_t px = 256;
  ZVTransform t;
  t.matrix(ZVUnit32<16>(0x10000), ZVUnit32<16>(0), ZVUnit32<16>(0), ZVUnit32<16>(0x10000),
           ZVUnit32<8>(40000 * px), ZVUnit32<8>(-50000 * px));
  expectRaw(t, 0x10000, 0, 0, 0x10000, 40000 * px, -50000 * px);

  ZVTransform scaled = raw(0x20000, 0, 0, 0x20000, 0, 0);
  scaled *= raw(0x10000, 0, 0, 0x10000, 30000 * px, 20000 * px);
  expectRaw(scaled, 0x20000, 0, 0, 0x20000, 60000 * px, 40000 * px);

  ZVTransform inv = t;
  ASSERT_TRUE(inv.invert());
  expectRaw(inv, 0x10000, 0, 0, 0x10000, -40000 * px, 50000 * px);

  ZVTransform half = raw(0x8000, 0, 0, 0x8000, 30000 * px, -70000 * px);
  ASSERT_TRUE(half.invert());
  expectRaw(half, 0x20000, 0, 0, 0x20000, -60000 * px, 140000 * px);

  // Rotated and scaled with a far offset: the inverse agrees with the one
  // computed in double from the same raw words.
  ZVTransform m;
  m.translate(ZVUnit32<8>(1000000 * px), ZVUnit32<8>(-300000 * px));
  m.rotate(0.3f);
  m.matrix(ZVUnit32<16>(0x30000), ZVUnit32<16>(0), ZVUnit32<16>(0), ZVUnit32<16>(0x18000),
           ZVUnit32<8>(0), ZVUnit32<8>(0));
  ZVTransform mi = m;
  ASSERT_TRUE(mi.invert());
  double a = m.a.raw / 65536.0, b = m.b.raw / 65536.0, c = m.c.raw / 65536.0,
         d = m.d.raw / 65536.0, e = m.e.raw / 256.0, f = m.f.raw / 256.0;
  double det = a * d - b * c;
  EXPECT_NEAR(mi.a.raw / 65536.0, d / det, 4e-5);
  EXPECT_NEAR(mi.b.raw / 65536.0, -b / det, 4e-5);
  EXPECT_NEAR(mi.c.raw / 65536.0, -c / det, 4e-5);
  EXPECT_NEAR(mi.d.raw / 65536.0, a / det, 4e-5);
  EXPECT_NEAR(mi.e.raw / 256.0, (c * f - d * e) / det, 2.0);
  EXPECT_NEAR(mi.f.raw / 256.0, (b * e - a * f) / det, 2.0);
}

TEST(TransformText, IsTheMatrixFunctionWithGFormattedValues) {
  struct Case {
    ZVTransform t;
    const char *text;
  } cases[] = {
      {ZVTransform(), "matrix(1 0 0 1 0 0)"},
      {raw(0x18000, -0x4000, 1, 0x10000, -179, 256 * 1000000),
       "matrix(1.5 -0.25 1.52588e-05 1 -0.699219 1e+06)"},
      {raw(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN),
       "matrix(-32768 -32768 -32768 -32768 -8.38861e+06 -8.38861e+06)"},
  };
  for (const Case &c : cases) {
    ZVString s = c.t.toString();
    EXPECT_EQ(std::string(s.getChars(), s.getLength()), c.text);
  }
}

TEST(TransformText, FailedAllocationGivesTheNullString) {
  ZVMemoryTestSeam::failAfter(0);
  ZVString s = ZVTransform().toString();
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(s.getChars(), nullptr);
  EXPECT_EQ(s.getLength(), 0u);
}

TEST(TransformF, OperationsInFloat) {
  ZVTransformF t;
  t.scale(2, 3);
  t.translate(1, 1);
  EXPECT_EQ(t.e, 2);
  EXPECT_EQ(t.f, 3);
  ZVTransformF r;
  r.rotate(static_cast<float>(M_PI / 2));
  const float cs = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(M_PI / 2))));
  EXPECT_EQ(r.a, cs);
  EXPECT_EQ(r.b, 1);
  EXPECT_EQ(r.c, -1);
  EXPECT_EQ(r.d, cs);
  ZVTransformF p = t * ZVTransformF(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(p.a, 2);
  EXPECT_EQ(p.b, 6);
  EXPECT_EQ(p.c, 6);
  EXPECT_EQ(p.d, 12);
  EXPECT_EQ(p.e, 12);
  EXPECT_EQ(p.f, 21);
  t *= ZVTransformF(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(t.a, p.a);
  EXPECT_EQ(t.f, p.f);
}
