// Fixed-point paths: building, copying, the bounding box, the SVG text and
// measurement along the path.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGPath.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"

using namespace zorva;

namespace {

// Pixels to 24.8.
ZVPoint P(double x, double y) {
  return ZVPoint::fromRaw(int32_t(x * 256), int32_t(y * 256));
}
ZVUnit32<8> U(double v) { return ZVUnit32<8>(int32_t(v * 256)); }

struct Snapshot {
  std::vector<int> ops;
  std::vector<std::pair<int32_t, int32_t>> points;
  bool operator==(const Snapshot &o) const { return ops == o.ops && points == o.points; }
};

Snapshot snap(const ZVGPath &p) {
  Snapshot s;
  for (unsigned i = 0; i < p.getNumOps(); ++i)
    s.ops.push_back(p.getOp(i));
  for (unsigned i = 0; i < p.getNumPoints(); ++i)
    s.points.push_back({p.getPoint(i).x.raw, p.getPoint(i).y.raw});
  return s;
}

std::string text(const ZVGPath &p) {
  ZVString s = p.toString();
  return std::string(s.getChars() ? s.getChars() : "", s.getLength());
}

std::pair<int32_t, int32_t> raw(const ZVPoint &p) { return {p.x.raw, p.y.raw}; }

}  // namespace

TEST(PathBuilding, OperationsStoreTheirPointsInOrder) {
  ZVGPath p;
  EXPECT_TRUE(p.moveTo(P(1, 2)));
  EXPECT_TRUE(p.lineTo(P(3, 4)));
  EXPECT_TRUE(p.bezier3To(P(5, 6), P(7, 8)));
  EXPECT_TRUE(p.bezier4To(P(9, 10), P(11, 12), P(13, 14)));
  EXPECT_TRUE(p.closePath());
  Snapshot s = snap(p);
  EXPECT_EQ(s.ops, (std::vector<int>{0, 1, 2, 3, 4}));
  ASSERT_EQ(s.points.size(), 8u);
  EXPECT_EQ(s.points[7], raw(P(1, 2)));  // the close carries the subpath start
  EXPECT_EQ(p.getPointsIndex(3), 4);
  EXPECT_EQ(p.getNumNonMoveOps(), 4);
  const int perOp[] = {1, 1, 2, 3, 1};
  for (int op = 0; op <= 4; ++op)
    EXPECT_EQ(ZVGPath::getPointsPerOp(op), perOp[op]);
}

TEST(PathBuilding, RelativeFormsAddTheCurrentPointBeforeTheCall) {
  ZVGPath p;
  EXPECT_EQ(raw(p.lastPoint()), raw(P(0, 0)));
  p.moveTo(P(10, 10), true);  // from (0, 0)
  p.lineTo(P(1, 2), true);
  p.bezier4To(P(1, 0), P(2, 0), P(3, 3), true);  // all three from (11, 12)
  p.moveTo(P(-4, 0), true);
  Snapshot s = snap(p);
  EXPECT_EQ(s.points[1], raw(P(11, 12)));
  EXPECT_EQ(s.points[2], raw(P(12, 12)));
  EXPECT_EQ(s.points[3], raw(P(13, 12)));
  EXPECT_EQ(s.points[4], raw(P(14, 15)));
  EXPECT_EQ(s.points[5], raw(P(10, 15)));
  EXPECT_EQ(raw(p.getSubpathStart()), raw(P(10, 15)));
}

TEST(PathBuilding, HorizontalAndVerticalLinesAreAlwaysAbsoluteLines) {
  ZVGPath p;
  p.moveTo(P(5, 7));
  p.hLineTo(U(3), true);
  p.vLineTo(U(20), false);
  p.vLineTo(U(-2), true);
  Snapshot s = snap(p);
  EXPECT_EQ(s.ops, (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(s.points[1], raw(P(8, 7)));
  EXPECT_EQ(s.points[2], raw(P(8, 20)));
  EXPECT_EQ(s.points[3], raw(P(8, 18)));
}

TEST(PathBuilding, SmoothCurvesReflectOnlyAfterACurve) {
  {  // on an empty path and after a move or a line: the current point
    ZVGPath p;
    p.bezier3To(P(4, 4));
    EXPECT_EQ(snap(p).points[0], raw(P(0, 0)));
    p.moveTo(P(1, 1));
    p.bezier4To(P(5, 5), P(6, 6));
    EXPECT_EQ(snap(p).points[3], raw(P(1, 1)));
    p.lineTo(P(2, 3));
    p.bezier3To(P(9, 9));
    EXPECT_EQ(snap(p).points[7], raw(P(2, 3)));
  }
  {  // a smooth cubic after a quadratic, a smooth quadratic after a cubic
    ZVGPath p;
    p.moveTo(P(0, 0));
    p.bezier3To(P(2, 4), P(4, 4));
    p.bezier4To(P(7, 1), P(8, 0));  // control 1 = 2 * (4,4) - (2,4) = (6,4)
    EXPECT_EQ(snap(p).points[3], raw(P(6, 4)));
    p.bezier3To(P(1, 1), true);  // control = 2 * (8,0) - (7,1) = (9,-1); end (9,1)
    EXPECT_EQ(snap(p).points[6], raw(P(9, -1)));
    EXPECT_EQ(snap(p).points[7], raw(P(9, 1)));
  }
}

TEST(PathBuilding, RectangleWithoutRadiiIsFourLinesAndAClose) {
  ZVGPath p;
  EXPECT_TRUE(p.rectangle(ZVRect<ZVUnit32<8>>(U(1), U(2), U(11), U(7)), U(0), U(3)));
  Snapshot s = snap(p);
  EXPECT_EQ(s.ops, (std::vector<int>{0, 1, 1, 1, 4}));
  EXPECT_EQ(s.points[2], raw(P(11, 7)));
  ZVGPath none;
  EXPECT_TRUE(none.rectangle(ZVRect<ZVUnit32<8>>(U(5), U(0), U(5), U(9)), U(1), U(1)));
  EXPECT_TRUE(none.isEmpty());
}

TEST(PathBuilding, RoundedRectangleDropsSidesWhoseCornersMeet) {
  struct Case {
    double rx, ry;
    std::vector<int> ops;
  } cases[] = {
      {2, 1, {0, 1, 3, 1, 3, 1, 3, 1, 3, 4}},  // all four sides
      {5, 1, {0, 3, 1, 3, 3, 1, 3, 4}},        // rx = half width: no horizontal sides
      {2, 2, {0, 1, 3, 1, 3, 1, 3, 1, 3, 4}},  // ry = half height: zero-length vertical sides
      {9, 3, {0, 3, 3, 3, 3, 4}},              // both clamped
  };
  for (const Case &c : cases) {
    ZVGPath p;
    ASSERT_TRUE(p.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(10), U(4)), U(c.rx), U(c.ry)));
    EXPECT_EQ(snap(p).ops, c.ops) << c.rx << "," << c.ry;
  }
  // The first corner in full: kx = (512 * 141) >> 8 = 282, ky = 141.
  ZVGPath p;
  p.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(10), U(4)), U(2), U(1));
  Snapshot s = snap(p);
  EXPECT_EQ(s.points[0], raw(P(2, 0)));
  EXPECT_EQ(s.points[1], raw(P(8, 0)));
  EXPECT_EQ(s.points[2], std::make_pair(8 * 256 + 282, 0));
  EXPECT_EQ(s.points[3], std::make_pair(10 * 256, 256 - 141));
  EXPECT_EQ(s.points[4], raw(P(10, 1)));
  EXPECT_EQ(s.points[5], raw(P(10, 3)));
  // ry = half the height keeps a vertical side of zero length.
  ZVGPath q;
  q.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(10), U(4)), U(2), U(2));
  EXPECT_EQ(snap(q).points[4], snap(q).points[5]);
}

TEST(PathBuilding, EllipseIsFourCubicsAndDrawsZeroRadii) {
  ZVGPath p;
  EXPECT_TRUE(p.ellipse(P(10, 10), U(0), U(4)));
  EXPECT_EQ(snap(p).ops, (std::vector<int>{0, 3, 3, 3, 3, 4}));
  ZVGPath q;
  EXPECT_TRUE(q.ellipse(P(10, 10), U(2), U(1)));
  Snapshot s = snap(q);
  EXPECT_EQ(s.points[0], raw(P(12, 10)));
  EXPECT_EQ(s.points[1], std::make_pair(12 * 256, 10 * 256 + 141));
  EXPECT_EQ(s.points[2], std::make_pair(10 * 256 + 282, 11 * 256));
  EXPECT_EQ(s.points[12], raw(P(12, 10)));
  ZVGPath none;
  EXPECT_TRUE(none.ellipse(P(0, 0), U(-1), U(1)));
  EXPECT_TRUE(none.isEmpty());
}

TEST(PathBuilding, AppendingAPathTakesItsSubpathStart) {
  ZVGPath a, b;
  a.moveTo(P(1, 1));
  a.lineTo(P(2, 2));
  b.moveTo(P(5, 5));
  b.lineTo(P(6, 6));
  EXPECT_TRUE(a.path(b));
  EXPECT_EQ(snap(a).ops, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(raw(a.getSubpathStart()), raw(P(5, 5)));
  EXPECT_TRUE(a.path(a));  // onto itself
  EXPECT_EQ(a.getNumOps(), 8u);
  EXPECT_EQ(snap(a).points[7], raw(P(6, 6)));
}

TEST(PathBuilding, TransformAndTranslateMoveTheSubpathStartToo) {
  ZVGPath p;
  p.moveTo(P(1, 2));
  p.lineTo(P(3, 2));
  ZVTransform scale2(ZVUnit32<16>(0x20000), ZVUnit32<16>(0), ZVUnit32<16>(0),
                     ZVUnit32<16>(0x20000), U(10), U(0));
  ZVGPath copy(p, scale2);
  EXPECT_TRUE(copy.closePath());
  Snapshot s = snap(copy);
  EXPECT_EQ(s.points[1], raw(P(16, 4)));
  EXPECT_EQ(s.points[2], raw(P(12, 4)));  // back to the mapped start
  p.translate(P(-1, 1));
  p.closePath();
  EXPECT_EQ(snap(p).points[2], raw(P(0, 3)));
  p.transform(scale2);
  EXPECT_EQ(snap(p).points[1], raw(P(14, 6)));
}

TEST(PathBuilding, CopiesAreDeepAndCompatibilityComparesCodesOnly) {
  ZVGPath a;
  a.moveTo(P(1, 1));
  a.lineTo(P(2, 2));
  ZVGPath b(a);
  ZVGPath c;
  c = a;
  a.lineTo(P(3, 3));
  EXPECT_EQ(b.getNumOps(), 2u);
  EXPECT_EQ(c.getNumOps(), 2u);
  EXPECT_FALSE(a.isCompatible(b));
  c.translate(P(7, 7));
  EXPECT_TRUE(b.isCompatible(c));
  c = c;  // self-assignment keeps the path
  EXPECT_EQ(c.getNumOps(), 2u);
  a.empty();
  EXPECT_TRUE(a.isEmpty());
  EXPECT_EQ(a.getNumPoints(), 0u);
  EXPECT_EQ(raw(a.getSubpathStart()), raw(P(1, 1)));
}

TEST(PathBuilding, BoundingBoxHoldsControlPointsAndStartsInverted) {
  ZVGPath p;
  ZVRect<ZVUnit32<8>> empty = p.calculateBBox();
  EXPECT_EQ(empty.left.raw, 0x7FFFFFFF);
  EXPECT_EQ(empty.top.raw, 0x7FFFFFFF);
  EXPECT_EQ(uint32_t(empty.right.raw), 0x80000000u);
  EXPECT_EQ(uint32_t(empty.bottom.raw), 0x80000000u);
  p.moveTo(P(1, 5));
  p.bezier3To(P(-3, 9), P(4, 6));
  ZVRect<ZVUnit32<8>> box = p.calculateBBox();
  EXPECT_EQ(box.left, U(-3));
  EXPECT_EQ(box.top, U(5));
  EXPECT_EQ(box.right, U(4));
  EXPECT_EQ(box.bottom, U(9));
}

// Every builder, made to fail at each of its allocations, answers false and
// leaves the path exactly as it was; copies that fail leave an empty path.
TEST(PathBuilding, FailedAllocationsLeaveThePathUnchanged) {
  using Builder = bool (*)(ZVGPath &);
  Builder builders[] = {
      [](ZVGPath &p) { return p.lineTo(P(1, 1)); },
      [](ZVGPath &p) { return p.bezier4To(P(1, 1), P(2, 2), P(3, 3)); },
      [](ZVGPath &p) { return p.closePath(); },
      [](ZVGPath &p) {
        return p.rectangle(ZVRect<ZVUnit32<8>>(U(0), U(0), U(9), U(9)), U(2), U(2));
      },
      [](ZVGPath &p) { return p.ellipse(P(4, 4), U(3), U(2)); },
      [](ZVGPath &p) {
        ZVGPath other;
        other.moveTo(P(7, 7));
        other.lineTo(P(8, 8));
        return p.path(other);
      },
  };
  for (Builder build : builders) {
    for (long fail = 0;; ++fail) {
      ASSERT_LT(fail, 20) << "builder never succeeds";
      long live = ZVMemoryTestSeam::liveBlocks();
      bool ok;
      {
        ZVGPath p;
        p.moveTo(P(1, 2));
        Snapshot before = snap(p);
        ZVMemoryTestSeam::failAfter(fail);
        ok = build(p);
        ZVMemoryTestSeam::disarm();
        if (!ok) {
          EXPECT_TRUE(snap(p) == before) << "failure " << fail;
        }
      }
      EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
      if (ok)
        break;
    }
  }
  ZVGPath source;
  source.moveTo(P(1, 1));
  source.lineTo(P(2, 2));
  for (long fail = 0; fail < 2; ++fail) {
    ZVMemoryTestSeam::failAfter(fail);
    ZVGPath copy(source, ZVTransform());
    ZVMemoryTestSeam::disarm();
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.getNumPoints(), 0u);
  }
}

TEST(PathText, WritesSvgPathData) {
  ZVGPath p;
  EXPECT_EQ(text(p), "");
  p.moveTo(P(10, 20));
  p.lineTo(P(30.5, 40));
  p.closePath();
  p.moveTo(P(0, 0));
  p.lineTo(P(1, 1));
  EXPECT_EQ(text(p), "M10,20 L30.5,40 ZM0,0 L1,1");
  ZVGPath curves;
  curves.moveTo(ZVPoint::fromRaw(1, -1));
  curves.bezier3To(P(1, 2), P(3, 4));
  curves.bezier4To(P(-1, 2), P(3, 4), P(5, 6));
  curves.closePath();
  // 1/256 is "0.00390625" in "%g", kept to its first 8 bytes.
  EXPECT_EQ(text(curves), "M0.003906,-0.00390 Q1,2 3,4 C-1,2 3,4 5,6 Z");
}

TEST(PathText, IsEmptyWhenItsStringCannotBeMade) {
  ZVGPath p;
  p.moveTo(P(1, 2));
  p.lineTo(P(3, 4));
  ZVMemoryTestSeam::failAfter(0);
  ZVString s = p.toString();
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(s.getLength(), 0u);
  EXPECT_EQ(text(p), "M1,2 L3,4");
}

TEST(PathText, LargeCoordinatesStayNumbers) {
  ZVGPath p;
  p.moveTo(P(1000000, -999999.5));
  p.lineTo(ZVPoint::fromRaw(INT32_MAX, INT32_MIN));
  p.lineTo(P(1234567.5, 1500000));
  // "%g" where its text fits the field, the nearest integer where the
  // exponent form would be cut into no number.
  EXPECT_EQ(text(p), "M1e+06,-1e+06 L8388608,-8388608 L1234568,1.5e+06");
}

TEST(PathText, IgnoresTheProcessLocale) {
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  const char *found = nullptr;
  for (const char *n : names)
    if (setlocale(LC_NUMERIC, n) != nullptr) {
      found = n;
      break;
    }
  if (found == nullptr) {  // make a decimal-comma locale beside the test
    if (std::system("mkdir -p locales && localedef -i de_DE -f UTF-8 "
                    "locales/de_DE.UTF-8 >/dev/null 2>&1") == 0) {
      setenv("LOCPATH", "locales", 1);
      if (setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr)
        found = "de_DE.UTF-8";
    }
  }
  if (found == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma available";
  char probe[16];
  snprintf(probe, sizeof probe, "%g", 1.5);
  ASSERT_STREQ(probe, "1,5");
  ZVGPath p;
  p.moveTo(P(1.5, -0.25));
  std::string t = text(p);
  setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(t, "M1.5,-0.25");
}

TEST(PathLength, SumsStraightLengthsAndSixteenChordsPerCurve) {
  ZVGPath p;
  p.lineTo(P(3, 4));  // measured from (0, 0)
  p.moveTo(P(10, 0));
  p.lineTo(P(10, 2));
  p.closePath();
  p.bezier4To(P(10, 0), P(10, 0), P(10, 8));  // a straight cubic along x = 10
  ZVArray<ZVUnit32<8>, 1> lengths;
  ZVUnit32<8> total = p.calculateLength(lengths);
  ASSERT_EQ(lengths.getCount(), 5u);  // grown to one entry per operation
  EXPECT_EQ(lengths[0], U(5));
  EXPECT_EQ(lengths[1], U(0));
  EXPECT_EQ(lengths[2], U(2));
  EXPECT_EQ(lengths[3], U(2));
  // The chords of a straight curve add up to its length, up to rounding.
  EXPECT_NEAR(lengths[4].raw, 8 * 256, 16);
  EXPECT_EQ(total.raw, 5 * 256 + 4 * 256 + lengths[4].raw);
}

TEST(PathLength, NeverWritesPastAnArrayItCannotGrow) {
  ZVGPath p;
  p.moveTo(P(0, 0));
  p.lineTo(P(0, 3));
  p.lineTo(P(4, 3));
  ZVArray<ZVUnit32<8>, 1> lengths;
  lengths.append(U(99));
  ZVMemoryTestSeam::failAfter(0, true);
  ZVUnit32<8> total = p.calculateLength(lengths);
  ZVMemoryTestSeam::disarm();
  EXPECT_EQ(total, U(7));
  ASSERT_EQ(lengths.getCount(), 1u);
  EXPECT_EQ(lengths[0], U(0));
  ZVGPath none;
  EXPECT_EQ(none.calculateLength(lengths), U(0));
}

TEST(PathPosition, FindsThePointAndTangentAtADistance) {
  ZVGPath p;
  p.moveTo(P(0, 0));
  p.lineTo(P(10, 0));
  p.moveTo(P(20, 0));  // a gap of no length
  p.lineTo(P(20, 10));
  struct Case {
    double distance;
    std::pair<int32_t, int32_t> point, tangent;
  } cases[] = {
      {0, raw(P(0, 0)), raw(P(10, 0))},
      {2.5, raw(P(2.5, 0)), raw(P(10, 0))},
      {10, raw(P(20, 0)), raw(P(0, 10))},  // a boundary belongs to the next operation
      // The fraction keeps 8 bits: (1024 << 8) / 2560 = 102, so 102/256 of 10.
      {14, std::make_pair(20 * 256, 1020), raw(P(0, 10))},
      {20, raw(P(20, 10)), raw(P(0, 0))},  // at the end: the end, no tangent
      {99, raw(P(20, 10)), raw(P(0, 0))},
      {-3, raw(P(0, 0)), raw(P(10, 0))},
  };
  for (const Case &c : cases) {
    ZVPoint tangent;
    ZVPoint at = p.calculatePosition(U(c.distance), tangent);
    EXPECT_EQ(raw(at), c.point) << c.distance;
    EXPECT_EQ(raw(tangent), c.tangent) << c.distance;
  }
}

TEST(PathPosition, DegeneratePathsGiveTheirEndWithoutTangent) {
  ZVPoint tangent = P(1, 1);
  EXPECT_EQ(raw(ZVGPath().calculatePosition(U(5), tangent)), raw(P(0, 0)));
  EXPECT_EQ(raw(tangent), raw(P(0, 0)));
  ZVGPath moves;
  moves.moveTo(P(3, 3));
  moves.moveTo(P(4, 4));
  EXPECT_EQ(raw(moves.calculatePosition(U(0), tangent)), raw(P(4, 4)));
  ZVGPath line;  // no leading move: measured from (0, 0)
  line.lineTo(P(0, 8));
  EXPECT_EQ(raw(line.calculatePosition(U(2), tangent)), raw(P(0, 2)));
}

TEST(PathPosition, CurvesArePlacedByLengthAndTangentByParameter) {
  ZVGPath p;
  p.moveTo(P(0, 0));
  p.bezier3To(P(50, 0), P(100, 0));  // straight, uniform speed
  ZVPoint tangent;
  ZVPoint mid = p.calculatePosition(1, 1, ZVUnit32<16>(0x8000), tangent);
  EXPECT_NEAR(mid.x.raw, 50 * 256, 2);
  EXPECT_EQ(mid.y.raw, 0);
  EXPECT_EQ(raw(tangent), raw(P(50, 0)));
  ZVPoint start = p.calculatePosition(1, 1, ZVUnit32<16>(0), tangent);
  EXPECT_EQ(raw(start), raw(P(0, 0)));
  ZVPoint end = p.calculatePosition(1, 1, ZVUnit32<16>(0x10000), tangent);
  EXPECT_EQ(raw(end), raw(P(100, 0)));

  // A cubic whose control points bunch near the start: the parameter
  // midpoint is not the length midpoint, the position follows length.
  ZVGPath c;
  c.moveTo(P(0, 0));
  c.bezier4To(P(0, 0), P(0, 0), P(64, 0));
  ZVPoint cmid = c.calculatePosition(1, 1, ZVUnit32<16>(0x8000), tangent);
  EXPECT_NEAR(cmid.x.raw, 32 * 256, 64);
  EXPECT_EQ(raw(tangent), std::make_pair(int32_t(64 * 256 / 4), 0));  // B2 - B1 at t = 1/2
}

// Coordinates at the ends of 24.8 wrap as fixed point does; nothing here may
// overflow a signed integer (the sanitizer build checks) or divide by zero.
TEST(PathEdges, HugeCoordinatesAndDegeneratePaths) {
  const ZVPoint lo = ZVPoint::fromRaw(INT32_MIN, INT32_MIN), hi = ZVPoint::fromRaw(INT32_MAX, INT32_MAX);
  ZVGPath p;
  EXPECT_TRUE(p.moveTo(lo));
  EXPECT_TRUE(p.lineTo(hi));
  EXPECT_TRUE(p.lineTo(hi, true));
  EXPECT_TRUE(p.bezier3To(lo, hi));
  EXPECT_TRUE(p.bezier4To(hi, lo));
  EXPECT_TRUE(p.bezier4To(lo, hi, lo, true));
  EXPECT_TRUE(p.rectangle(ZVRect<ZVUnit32<8>>(lo.x, lo.y, hi.x, hi.y), hi.x, hi.y));
  EXPECT_TRUE(p.ellipse(hi, hi.x, hi.y));
  EXPECT_TRUE(p.closePath());
  p.translate(hi);
  p.transform(ZVTransform(ZVUnit32<16>(INT32_MAX), ZVUnit32<16>(INT32_MIN), ZVUnit32<16>(INT32_MAX),
                          ZVUnit32<16>(INT32_MIN), hi.x, lo.y));
  ZVArray<ZVUnit32<8>, 1> lengths;
  ZVUnit32<8> total = p.calculateLength(lengths);
  EXPECT_EQ(lengths.getCount(), p.getNumOps());
  ZVPoint tangent;
  for (int32_t d : {0, 1, 1 << 20, INT32_MAX, -1, INT32_MIN, total.raw})
    p.calculatePosition(ZVUnit32<8>(d), tangent);
  for (unsigned op = 0; op < p.getNumOps(); ++op)
    for (int32_t t : {0, 0x8000, 0x10000})
      p.calculatePosition(int(op), p.getPointsIndex(int(op)), ZVUnit32<16>(t), tangent);
  EXPECT_FALSE(text(p).empty());

  ZVGPath moves;  // only moves: no length, the last move's point
  moves.moveTo(P(1, 1));
  moves.moveTo(P(2, 3));
  EXPECT_EQ(moves.calculateLength(lengths), U(0));
  EXPECT_EQ(raw(moves.calculatePosition(U(1), tangent)), raw(P(2, 3)));
  EXPECT_EQ(text(moves), "M1,1 M2,3");
  EXPECT_EQ(moves.getNumNonMoveOps(), 0);
}
