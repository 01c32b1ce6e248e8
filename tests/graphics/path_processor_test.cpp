// The path processor and stroker, read through their pixel-free sinks: the
// stroke outline (every polygon the stroker emits), bounding boxes and hit
// tests.  Exact cases come from the fixed-point rules; the rest pin the
// mended behaviours (device flatness, 64-bit mitre word, dashing at segment
// ends and around closed subpaths, non-zero stroke hits) and bad input; a
// few drawings into a small pixmap pin what is left out of a pass.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGPathProcessor.h"

#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGPath.h"
#include "tests/support/ZVHeapPixMap.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace zorva;

namespace {

constexpr int32_t px(double v) { return static_cast<int32_t>(v * 256); }
ZVPoint P(double x, double y) { return ZVPoint::fromRaw(px(x), px(y)); }

ZVGPath polyline(std::initializer_list<ZVPoint> points, bool close = false) {
  ZVGPath p;
  bool first = true;
  for (const ZVPoint &q : points) {
    EXPECT_TRUE(first ? p.moveTo(q) : p.lineTo(q));
    first = false;
  }
  if (close) {
    EXPECT_TRUE(p.closePath());
  }
  return p;
}

// Polygons (move ... close) and circles (move and lines only) of an outline.
struct Shapes {
  int polygons = 0, circles = 0;
};
Shapes shapesOf(const ZVGPath &out) {
  Shapes s;
  int moves = 0;
  for (unsigned i = 0; i < out.getNumOps(); ++i) {
    moves += out.getOp(i) == 0;
    s.polygons += out.getOp(i) == 4;
  }
  s.circles = moves - s.polygons;
  return s;
}

std::vector<ZVPoint> pointsOf(const ZVGPath &out) {
  std::vector<ZVPoint> v;
  for (unsigned i = 0; i < out.getNumPoints(); ++i)
    v.push_back(out.getPoint(i));
  return v;
}

// Whether the outline has a point within `slack` subpixels of p (mitre
// tips are intersections truncated toward zero).
bool contains(const ZVGPath &out, const ZVPoint &p, int slack = 0) {
  for (const ZVPoint &q : pointsOf(out))
    if (std::abs(q.x.raw - p.x.raw) <= slack && std::abs(q.y.raw - p.y.raw) <= slack)
      return true;
  return false;
}

ZVGPath outline(ZVGPathProcessor &proc) {
  ZVGPath out;
  EXPECT_TRUE(proc.processPath(out));
  return out;
}

ZVArray<ZVUnit32<8>, 1> dashes(std::initializer_list<double> lengths) {
  ZVArray<ZVUnit32<8>, 1> a;
  for (double l : lengths)
    EXPECT_TRUE(a.append(ZVUnit32<8>(px(l))));
  return a;
}

const ZVTransform kIdentity;

}  // namespace

// --- walker and entry points -------------------------------------------------

TEST(PathProcessor, EmptyPathSucceedsEverywhereAndHasTheEmptyBox) {
  ZVGPath empty;
  ZVGPathProcessor proc(empty, kIdentity);
  for (bool stroke : {false, true}) {
    ZVRect<int> box = proc.calculateBBox(stroke);
    EXPECT_EQ(box, ZVRect<int>(8388607, 8388607, -8388607, -8388607));
    EXPECT_FALSE(proc.isPointInside(0, 0, stroke));
  }
  ZVGPath out;
  EXPECT_TRUE(proc.processPath(out));
  EXPECT_EQ(out.getNumOps(), 0u);
}

TEST(PathProcessor, ZeroAndNegativeWidthsStrokeNothing) {
  ZVGPath line = polyline({P(0, 0), P(10, 0)});
  for (float width : {0.0f, -3.0f}) {
    ZVGPathProcessor proc(line, kIdentity, width, 4.0f, ZVGJoinMitre, ZVGCapRound);
    EXPECT_TRUE(proc.drawStroke(nullptr));  // answered before any pixmap work
    EXPECT_FALSE(proc.isPointInside(5, 0, true));
  }
}

TEST(PathProcessor, BoundingBoxesOfFillAndStroke) {
  ZVGPath line = polyline({P(0, 0), P(10, 0)});
  ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapSquare);
  EXPECT_EQ(proc.calculateBBox(false), ZVRect<int>(0, 0, 10, 0));
  // Square caps reach one half width beyond both ends: x -1 .. 11.
  EXPECT_EQ(proc.calculateBBox(true), ZVRect<int>(-1, -1, 11, 1));
}

TEST(PathProcessor, StraightLineStrokeIsOneClockwiseQuad) {
  ZVGPath line = polyline({P(0, 0), P(10, 0)});
  ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  ZVGPath out = outline(proc);
  ASSERT_EQ(out.getNumOps(), 5u);
  std::vector<ZVPoint> pts = pointsOf(out);
  EXPECT_EQ(pts[0], P(0, -1));
  EXPECT_EQ(pts[1], P(10, -1));
  EXPECT_EQ(pts[2], P(10, 1));
  EXPECT_EQ(pts[3], P(0, 1));
  EXPECT_EQ(pts[4], P(0, -1));
}

TEST(PathProcessor, ContextConstructorTakesTheStrokeFromTheState) {
  // Width 2.999 truncates to 767/256 (half width 383); limit 1.0 bevels the
  // right angle, the round cap puts a circle at both ends.
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 10)});
  ZVGContext context(nullptr);
  context.setStrokeThickness(2.999f);
  context.setMitreLimit(1.0f);
  context.setLineJoin(ZVGJoinMitre);
  context.setLineCap(ZVGCapRound);
  ZVGPathProcessor fromState(corner, &context, kIdentity);
  ZVGPathProcessor given(corner, kIdentity, 2.999f, 1.0f, ZVGJoinMitre, ZVGCapRound);
  ZVGPath a = outline(fromState), b = outline(given);
  EXPECT_EQ(pointsOf(a), pointsOf(b));
  EXPECT_EQ(pointsOf(a)[0], ZVPoint::fromRaw(0, -383));
  EXPECT_EQ(shapesOf(a).circles, 2);
  // Without a context it strokes as the glyph constructor does.
  ZVGPathProcessor glyph(corner, kIdentity), none(corner, nullptr, kIdentity);
  EXPECT_EQ(pointsOf(outline(none)), pointsOf(outline(glyph)));
}

TEST(PathProcessor, OutlinesAreInDeviceCoordinates) {
  ZVGPath line = polyline({P(0, 0), P(10, 0)});
  ZVTransform t;
  t.translate(ZVUnit32<8>(px(5)), ZVUnit32<8>(px(7)));
  ZVGPathProcessor proc(line, t, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  ZVGPath out = outline(proc);
  EXPECT_EQ(pointsOf(out)[0], P(5, 6));
}

// --- flattening ----------------------------------------------------------------

TEST(PathProcessor, CubicWithControlsOnItsChordIsOneLine) {
  ZVGPath p;
  p.moveTo(P(0, 0));
  p.bezier4To(P(10, 0), P(20, 0), P(30, 0));
  ZVGPathProcessor proc(p, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  EXPECT_EQ(shapesOf(outline(proc)).polygons, 1);
}

TEST(PathProcessor, CurvesAreSplitByExtentAndStopAtTheDepthLimit) {
  // A straight cubic wider than 0x2A000000 is split until each piece is
  // narrower: four lines, joined by bevels.
  ZVGPath wide;
  wide.moveTo(ZVPoint::fromRaw(-0x3F800000, 0));
  wide.bezier4To(ZVPoint::fromRaw(-355117739, 0), ZVPoint::fromRaw(355117738, 0),
                 ZVPoint::fromRaw(0x3F800000, 0));
  ZVGPathProcessor a(wide, kIdentity, 2.0f, 4.0f, ZVGJoinRound, ZVGCapButt);
  EXPECT_EQ(shapesOf(outline(a)).polygons, 4 + 3);
  // A curve still far from flat after seven splits stops there: 128 lines.
  ZVGPath deep;
  deep.moveTo(ZVPoint::fromRaw(0, 0));
  deep.bezier4To(ZVPoint::fromRaw(0, 1 << 29), ZVPoint::fromRaw(1 << 29, 1 << 29),
                 ZVPoint::fromRaw(1 << 29, 0));
  ZVGPathProcessor b(deep, kIdentity, 2.0f, 4.0f, ZVGJoinRound, ZVGCapButt);
  EXPECT_EQ(shapesOf(outline(b)).polygons, 128 + 127);
}

TEST(PathProcessor, FlatnessIsTwoDevicePixels) {
  ZVGPath p;
  struct Case {
    double scale;
    int32_t tolerance;
  } cases[] = {{1.0, 512}, {4.0, 128}, {0.5, 1024}, {-2.0, 256}};
  for (const Case &c : cases) {
    ZVTransform t(ZVUnit32<16>(int32_t(c.scale * 65536)), ZVUnit32<16>(0),
                  ZVUnit32<16>(0), ZVUnit32<16>(int32_t(c.scale * 65536)),
                  ZVUnit32<8>(0), ZVUnit32<8>(0));
    ZVGPathProcessor proc(p, t);
    EXPECT_EQ(proc.tolerance(), c.tolerance) << c.scale;
  }
  // A circle of radius 10 drawn 8x magnified flattens as finely as one of
  // radius 80 drawn as it is.
  ZVGPath small, large;
  small.ellipse(P(0, 0), ZVUnit32<8>(px(10)), ZVUnit32<8>(px(10)));
  large.ellipse(P(0, 0), ZVUnit32<8>(px(80)), ZVUnit32<8>(px(80)));
  ZVTransform t(ZVUnit32<16>(8 * 65536), ZVUnit32<16>(0), ZVUnit32<16>(0),
                ZVUnit32<16>(8 * 65536), ZVUnit32<8>(0), ZVUnit32<8>(0));
  ZVGPathProcessor magnified(small, t, 0.125f, 4.0f, ZVGJoinBevel, ZVGCapButt);
  ZVGPathProcessor plain(large, kIdentity, 1.0f, 4.0f, ZVGJoinBevel, ZVGCapButt);
  const int a = shapesOf(outline(magnified)).polygons;
  const int b = shapesOf(outline(plain)).polygons;
  EXPECT_NEAR(a, b, 8);
  EXPECT_GE(a, 2 * 32 - 1);  // at least 8 lines per quarter
}

TEST(PathProcessor, TimingCurveStopsWhenItHitsX) {
  EXPECT_EQ(ZVGPathProcessor::getBezierYFromX(ZVUnit32<16>(0x8000), P(0, 0), P(1, 1)).raw,
            0x8000);
  // An ease-in curve lies below the diagonal.
  EXPECT_LT(ZVGPathProcessor::getBezierYFromX(ZVUnit32<16>(0x4000), P(0.42, 0), P(1, 1)).raw,
            0x4000);
  // Eight bisection steps of the 16.16 Bernstein evaluation, worked by hand.
  EXPECT_EQ(ZVGPathProcessor::getBezierYFromX(ZVUnit32<16>(0x4000), P(0.42, 0), P(1, 1)).raw,
            0x188A);
  EXPECT_EQ(ZVGPathProcessor::getBezierYFromX(ZVUnit32<16>(0xC000), P(0.25, 0.1), P(0.25, 1)).raw,
            0xF569);
}

// --- joins and caps -------------------------------------------------------------

TEST(Stroker, RightAngleMitresFromLimitOnePointFive) {
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 10)});
  struct Case {
    float limit;
    bool mitred;
  } cases[] = {{1.0f, false}, {1.5f, true}, {4.0f, true}};
  for (const Case &c : cases) {
    ZVGPathProcessor proc(corner, kIdentity, 2.0f, c.limit, ZVGJoinMitre, ZVGCapButt);
    EXPECT_EQ(contains(outline(proc), P(11, -1)), c.mitred) << c.limit;
  }
}

TEST(Stroker, MitreWordIsSixtyFourBit) {
  // Width 64 with limit 128: (w·m / 2)² is exactly 2^32 in 24.8, which a
  // 32-bit word would wrap to 0 and so refuse every mitre.
  EXPECT_EQ(ZVGPathProcessor::mitreLimitWord(ZVUnit32<8>(px(64)), 128.0f),
            int64_t(1) << 32);
  EXPECT_EQ(ZVGPathProcessor::mitreLimitWord(ZVUnit32<8>(256), 4.0f), 1024);
  ZVGPath corner = polyline({P(0, 0), P(1000, 0), P(1000, 1000)});
  ZVGPathProcessor proc(corner, kIdentity, 64.0f, 128.0f, ZVGJoinMitre, ZVGCapButt);
  EXPECT_TRUE(contains(outline(proc), P(1032, -32)));
}

TEST(Stroker, CapAndJoinPolygonsPointForPoint) {
  // Half width 2 along +x: offsets (0, -2); the square caps are half squares
  // of depth 2 beyond each end, end cap first.
  ZVGPath line = polyline({P(0, 0), P(10, 0)});
  ZVGPathProcessor square(line, kIdentity, 4.0f, 4.0f, ZVGJoinMitre, ZVGCapSquare);
  const std::vector<ZVPoint> caps = {
      P(0, -2), P(10, -2), P(10, 2), P(0, 2), P(0, -2),
      P(12, -2), P(12, 2), P(10, 2), P(10, -2), P(12, -2),
      P(-2, 2), P(-2, -2), P(0, -2), P(0, 2), P(-2, 2)};
  EXPECT_EQ(pointsOf(outline(square)), caps);

  // A right turn: mitre quad {tip, V + b, V, V + a}; bevel {V, V + a, V + b}.
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 10)});
  ZVGPathProcessor mitre(corner, kIdentity, 2.0f, 1.5f, ZVGJoinMitre, ZVGCapButt);
  ZVGPathProcessor bevel(corner, kIdentity, 2.0f, 1.5f, ZVGJoinBevel, ZVGCapButt);
  const std::vector<ZVPoint> mitred = pointsOf(outline(mitre));
  const std::vector<ZVPoint> bevelled = pointsOf(outline(bevel));
  ASSERT_EQ(mitred.size(), 15u);
  ASSERT_EQ(bevelled.size(), 14u);
  EXPECT_EQ(std::vector<ZVPoint>(mitred.begin() + 5, mitred.begin() + 10),
            (std::vector<ZVPoint>{P(11, -1), P(11, 0), P(10, 0), P(10, -1), P(11, -1)}));
  EXPECT_EQ(std::vector<ZVPoint>(bevelled.begin() + 5, bevelled.begin() + 9),
            (std::vector<ZVPoint>{P(10, 0), P(10, -1), P(11, 0), P(10, 0)}));

  // A slanted segment's offset is (dy, -dx) scaled to h: (1280, -2560) to
  // 256 gives (114, -228), each truncated toward zero.
  ZVGPath slant = polyline({P(0, 0), P(10, 5)});
  ZVGPathProcessor slanted(slant, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  EXPECT_EQ(pointsOf(outline(slanted))[0], ZVPoint::fromRaw(114, -228));
}

TEST(Stroker, CollinearSegmentsBevelFlat) {
  ZVGPath straight = polyline({P(0, 0), P(5, 0), P(10, 0)});
  ZVGPathProcessor proc(straight, kIdentity, 2.0f, 10.0f, ZVGJoinMitre, ZVGCapButt);
  // Two quads and the flat bevel triangle that stands in for the mitre.
  EXPECT_EQ(shapesOf(outline(proc)).polygons, 3);
}

TEST(Stroker, ClosedRectangleHasFourCornersAndNoCaps) {
  ZVGPath rect = polyline({P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, true);
  ZVGPathProcessor proc(rect, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapRound);
  ZVGPath out = outline(proc);
  Shapes s = shapesOf(out);
  EXPECT_EQ(s.circles, 0);
  EXPECT_EQ(s.polygons, 4 + 4);  // four sides, four mitres
  for (ZVPoint tip : {P(-1, -1), P(11, -1), P(11, 11), P(-1, 11)})
    EXPECT_TRUE(contains(out, tip, 1)) << tip.x.raw << "," << tip.y.raw;
}

TEST(Stroker, IsolatedPointsFollowTheCap) {
  ZVGPath dot = polyline({P(10, 10), P(10, 10)});
  struct Case {
    ZVGLineCap cap;
    ZVRect<int> box;
    bool hit;
  } cases[] = {
      {ZVGCapButt, ZVRect<int>(9, 9, 10, 10), false},
      {ZVGCapRound, ZVRect<int>(7, 7, 13, 13), true},
      {ZVGCapSquare, ZVRect<int>(7, 7, 12, 12), true},
  };
  for (const Case &c : cases) {
    ZVGPathProcessor proc(dot, kIdentity, 4.0f, 4.0f, ZVGJoinMitre, c.cap);
    ZVRect<int> box = proc.calculateBBox(true);
    if (c.cap == ZVGCapRound) {  // flattened: within a pixel of the disc
      EXPECT_NEAR(box.left, c.box.left, 1);
      EXPECT_NEAR(box.right, c.box.right, 1);
    } else {
      EXPECT_EQ(box, c.box) << c.cap;
    }
    EXPECT_EQ(proc.isPointInside(10, 10, true), c.hit) << c.cap;
    EXPECT_EQ(proc.isPointInside(9, 9, true), c.hit) << c.cap;
  }
}

TEST(Stroker, UnknownJoinAndCapValuesKeepThePreviousOperations) {
  // Round caps kept through an unknown cap value draw the same true circles
  // as round caps set plainly; a square cap kept that way squares the dot.
  ZVGPath dot = polyline({P(10, 10), P(10, 10)});
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 10)});
  for (ZVGLineCap kept : {ZVGCapRound, ZVGCapSquare}) {
    ZVGPathProcessor plain(dot, kIdentity, 40.0f, 4.0f, ZVGJoinMitre, kept);
    ZVGPathProcessor unknown(dot, kIdentity, 40.0f, 4.0f, ZVGJoinMitre, kept);
    unknown.setLineCap(7);
    EXPECT_EQ(pointsOf(outline(unknown)), pointsOf(outline(plain))) << kept;
  }
  ZVGPathProcessor plain(corner, kIdentity, 40.0f, 4.0f, ZVGJoinRound, ZVGCapButt);
  ZVGPathProcessor unknown(corner, kIdentity, 40.0f, 4.0f, ZVGJoinRound, ZVGCapButt);
  unknown.setLineJoin(9);
  EXPECT_EQ(pointsOf(outline(unknown)), pointsOf(outline(plain)));
}

TEST(Stroker, StrokeHitsUseNonZeroWhateverTheFillRule) {
  // The corner pixel lies under two side quads (winding 2).
  ZVGPath rect = polyline({P(10, 10), P(30, 10), P(30, 30), P(10, 30)}, true);
  ZVGPathProcessor proc(rect, kIdentity, 4.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  proc.setFillRule(ZVGFillEvenOdd);
  EXPECT_TRUE(proc.isPointInside(10, 10, true));
  EXPECT_TRUE(proc.isPointInside(20, 10, true));
  EXPECT_FALSE(proc.isPointInside(20, 20, true));
  EXPECT_TRUE(proc.isPointInside(20, 20, false));
}

// --- dashing -------------------------------------------------------------------

TEST(Dashing, PatternsAndPhases) {
  ZVGPath line = polyline({P(0, 0), P(40, 0)});
  struct Case {
    const char *name;
    std::initializer_list<double> lengths;
    double offset;
    int quads;
    double firstStart;
  } cases[] = {
      {"solid: empty", {}, 0, 1, 0},
      {"solid: negative entry", {10, -1}, 0, 1, 0},
      {"solid: zero sum", {0, 0}, 0, 1, 0},
      {"even", {10, 10}, 0, 2, 0},
      // [10, 5, 5] repeats as 10 on, 5 off, 5 on, 10 off, 5 on, 5 off.
      {"odd list doubles", {10, 5, 5}, 0, 3, 0},
      {"negative offset wraps", {10, 10}, -5, 2, 5},
      {"offset past the pattern", {10, 10}, 45, 3, 0},
      {"offset past the pattern into a gap", {10, 10}, 55, 2, 5},
  };
  for (const Case &c : cases) {
    ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
    EXPECT_TRUE(proc.setDash(dashes(c.lengths), ZVUnit32<8>(px(c.offset))));
    ZVGPath out = outline(proc);
    EXPECT_EQ(shapesOf(out).polygons, c.quads) << c.name;
    ASSERT_GT(out.getNumPoints(), 0u);
    EXPECT_EQ(out.getPoint(0), P(c.firstStart, -1)) << c.name;
  }
}

TEST(Dashing, GapEndingAtTheSegmentEndAddsNoPiece) {
  // 100 px in [10, 10]: five dashes, the last gap ends exactly at the end.
  ZVGPath line = polyline({P(0, 0), P(100, 0)});
  ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapRound);
  proc.setDash(dashes({10, 10}), ZVUnit32<8>(0));
  Shapes s = shapesOf(outline(proc));
  EXPECT_EQ(s.polygons, 5);
  EXPECT_EQ(s.circles, 10);  // two caps per dash, none at x = 100
  // Ending inside the last gap (90 to 95) adds no end caps either.
  ZVGPath shorter = polyline({P(0, 0), P(95, 0)});
  ZVGPathProcessor inGap(shorter, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapRound);
  inGap.setDash(dashes({10, 10}), ZVUnit32<8>(0));
  s = shapesOf(outline(inGap));
  EXPECT_EQ(s.polygons, 5);
  EXPECT_EQ(s.circles, 10);
}

TEST(Dashing, BoundaryAtAJoinKeepsTheSegmentsOwnKind) {
  // The dash ends exactly at the corner: no join there, the next segment
  // starts in its gap.
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 20)});
  ZVGPathProcessor proc(corner, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  proc.setDash(dashes({10, 5}), ZVUnit32<8>(0));
  ZVGPath out = outline(proc);
  EXPECT_FALSE(contains(out, P(11, -1)));
  EXPECT_EQ(shapesOf(out).polygons, 2);  // [0,10] and [15,25] along the path
}

TEST(Dashing, ClosedSubpathStartingInAGapCapsItsLastDash) {
  // A 40 px square (160 px round) dashed [10, 10] from phase 10: every dash
  // lies between corners, the last one ends exactly at the start.
  ZVGPath square = polyline({P(0, 0), P(40, 0), P(40, 40), P(0, 40)}, true);
  ZVGPathProcessor proc(square, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapRound);
  proc.setDash(dashes({10, 10}), ZVUnit32<8>(px(10)));
  Shapes s = shapesOf(outline(proc));
  EXPECT_EQ(s.polygons, 8);   // eight dashes, no closing join
  EXPECT_EQ(s.circles, 16);   // each with both caps
}

TEST(Dashing, ClosedSubpathStartingInADashJoinsAtTheClose) {
  ZVGPath square = polyline({P(0, 0), P(40, 0), P(40, 40), P(0, 40)}, true);
  ZVGPathProcessor proc(square, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  proc.setDash(dashes({50, 10}), ZVUnit32<8>(0));
  ZVGPath out = outline(proc);
  EXPECT_TRUE(contains(out, P(-1, -1)));  // the closing mitre at the start
}

TEST(Dashing, SubpathsStartAfreshAndDoNotShareFirstSegments) {
  ZVGPath two = polyline({P(0, 0), P(30, 0)});
  two.moveTo(P(0, 10));
  two.lineTo(P(30, 10));
  ZVGPathProcessor proc(two, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  proc.setDash(dashes({20, 5}), ZVUnit32<8>(0));
  ZVGPath out = outline(proc);
  EXPECT_EQ(shapesOf(out).polygons, 4);
  EXPECT_TRUE(contains(out, P(0, 9)));  // the second subpath restarts the pattern
}

TEST(Dashing, ThePatternIsCopied) {
  ZVGPath line = polyline({P(0, 0), P(40, 0)});
  ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  {
    ZVArray<ZVUnit32<8>, 1> pattern = dashes({10, 10});
    proc.setDash(pattern, ZVUnit32<8>(0));
  }  // gone
  EXPECT_EQ(shapesOf(outline(proc)).polygons, 2);
}

TEST(Dashing, BoundingBoxIgnoresDashes) {
  ZVGPath line = polyline({P(0, 0), P(40, 0)});
  ZVGPathProcessor proc(line, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  proc.setDash(dashes({1, 100}), ZVUnit32<8>(0));
  EXPECT_EQ(proc.calculateBBox(true), ZVRect<int>(0, -1, 40, 1));
}

TEST(Dashing, PiecesStayInsideTheUndashedStroke) {
  // Dashes of an eighth of a pixel leave remainders of a subpixel or two at
  // every vertex; each piece must still be offset across its own line, so
  // that the bounding box, which ignores dashes, covers the dashed stroke.
  ZVGPath loop;  // a cubic with a cusp, where the flattened lines are short
  loop.moveTo(ZVPoint::fromRaw(-2301, -4096));
  loop.bezier4To(ZVPoint::fromRaw(8261, 8304), ZVPoint::fromRaw(8304, -4089),
                 ZVPoint::fromRaw(768, 8261));
  ZVGPath spike = polyline({P(0, 0), P(40, 0.3), P(0, 3), P(35, 9)});
  const struct {
    const ZVGPath *path;
    float width, mitre;
    ZVGLineJoin join;
  } cases[] = {
      {&loop, 15.9375f, 16.9375f, ZVGJoinMitre},
      {&loop, 6.0f, 4.0f, ZVGJoinRound},
      {&spike, 8.0f, 30.0f, ZVGJoinMitre},
      {&spike, 8.0f, 4.0f, ZVGJoinBevel},
  };
  for (const auto &c : cases) {
    for (double dash : {0.125, 0.3, 1.7}) {
      ZVGPathProcessor proc(*c.path, kIdentity, c.width, c.mitre, c.join, ZVGCapButt);
      const ZVRect<int> box = proc.calculateBBox(true);
      ZVArray<ZVUnit32<8>, 1> pattern = dashes({dash});
      proc.setDash(pattern, ZVUnit32<8>(0));
      // Piece ends are rounded to the subpixel.
      const int slack = 2;
      for (const ZVPoint &q : pointsOf(outline(proc))) {
        EXPECT_GE(q.x.raw, box.left * 256 - slack) << c.width << " " << dash;
        EXPECT_LE(q.x.raw, box.right * 256 + slack) << c.width << " " << dash;
        EXPECT_GE(q.y.raw, box.top * 256 - slack) << c.width << " " << dash;
        EXPECT_LE(q.y.raw, box.bottom * 256 + slack) << c.width << " " << dash;
      }
    }
  }
}

TEST(Dashing, BoundingBoxCoversCapsAtSharpCorners) {
  // The first dash ends at the spike's tip, where the undashed stroke has
  // only its bevel: a round or square cap there reaches h further.
  ZVGPath spike = polyline({P(0, 0), P(40, 0.3), P(0, 3)});
  for (ZVGLineCap cap : {ZVGCapRound, ZVGCapSquare}) {
    ZVGPathProcessor proc(spike, kIdentity, 8.0f, 4.0f, ZVGJoinBevel, cap);
    ZVArray<ZVUnit32<8>, 1> pattern = dashes({40, 5});
    proc.setDash(pattern, ZVUnit32<8>(0));
    const ZVRect<int> box = proc.calculateBBox(true);
    for (const ZVPoint &q : pointsOf(outline(proc))) {
      EXPECT_LE(q.x.raw, box.right * 256) << cap;
      EXPECT_GE(q.y.raw, box.top * 256) << cap;
      EXPECT_LE(q.y.raw, box.bottom * 256) << cap;
    }
  }
}

// --- failures and bad input ----------------------------------------------------

TEST(PathProcessor, OutlineSurvivesEveryFailedAllocation) {
  ZVGPath corner = polyline({P(0, 0), P(10, 0), P(10, 10)});
  ZVGPathProcessor proc(corner, kIdentity, 2.0f, 4.0f, ZVGJoinRound, ZVGCapSquare);
  bool succeeded = false;
  for (long n = 0; n < 200 && !succeeded; ++n) {
    const long live = ZVMemoryTestSeam::liveBlocks();
    {
      ZVGPath out;
      ZVMemoryTestSeam::failAfter(n);
      succeeded = proc.processPath(out);
      ZVMemoryTestSeam::disarm();
    }
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << n;
  }
  EXPECT_TRUE(succeeded);
  // A pattern that cannot be copied fails strokes instead of drawing solid.
  ZVArray<ZVUnit32<8>, 1> pattern = dashes({4, 4});
  ZVMemoryTestSeam::failAfter(0);
  EXPECT_FALSE(proc.setDash(pattern, ZVUnit32<8>(0)));
  ZVMemoryTestSeam::disarm();
  ZVGPath out;
  EXPECT_FALSE(proc.processPath(out));
  EXPECT_TRUE(proc.setDash(pattern, ZVUnit32<8>(0)));
  EXPECT_TRUE(proc.processPath(out));
}

TEST(PathProcessor, BadInputEndsInBoundedWork) {
  // Huge coordinates, zero-length segments, degenerate curves.
  ZVGPath wild;
  wild.moveTo(ZVPoint::fromRaw(INT32_MIN, INT32_MIN));
  wild.lineTo(ZVPoint::fromRaw(INT32_MAX, INT32_MAX));
  wild.lineTo(ZVPoint::fromRaw(INT32_MAX, INT32_MAX));
  wild.bezier4To(P(5, 5), P(5, 5), P(5, 5));
  wild.bezier3To(ZVPoint::fromRaw(INT32_MIN, 0), ZVPoint::fromRaw(0, INT32_MAX));
  wild.lineTo(ZVPoint::fromRaw(INT32_MIN, INT32_MAX));
  wild.closePath();
  for (ZVGLineJoin join : {ZVGJoinMitre, ZVGJoinRound, ZVGJoinBevel}) {
    for (ZVGLineCap cap : {ZVGCapButt, ZVGCapRound, ZVGCapSquare}) {
      ZVGPathProcessor proc(wild, kIdentity, 3.0f, 1e30f, join, cap);
      ZVGPath out;
      proc.processPath(out);
      proc.calculateBBox(true);
      proc.isPointInside(5, 5, true);
      proc.isPointInside(5, 5, false);
    }
  }

  // Dash patterns of zeros and very long patterns: solid, or a pass that
  // ends at the dash budget instead of running on.
  ZVGPath line = polyline({P(0, 0), P(30000, 0)});
  ZVGPathProcessor proc(line, kIdentity, 1.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  ZVArray<ZVUnit32<8>, 1> zeros = dashes({0, 0, 0});
  EXPECT_TRUE(proc.setDash(zeros, ZVUnit32<8>(5)));
  EXPECT_TRUE(proc.isPointInside(100, 0, true));
  ZVArray<ZVUnit32<8>, 1> longPattern;
  ASSERT_TRUE(longPattern.setSize(200000));
  for (unsigned i = 0; i < 200000; ++i)
    longPattern[i] = ZVUnit32<8>(i % 3 == 0 ? 1 : 0);
  EXPECT_TRUE(proc.setDash(longPattern, ZVUnit32<8>(-7)));
  EXPECT_FALSE(proc.isPointInside(100, 0, true));  // millions of pieces: refused
  EXPECT_EQ(proc.calculateBBox(true), ZVRect<int>(0, -1, 30000, 1));
}

TEST(PathProcessor, PathWithoutALeadingMoveStartsAtTheOrigin) {
  ZVGPath p;
  p.lineTo(P(10, 0));
  ZVGPathProcessor proc(p, kIdentity, 2.0f, 4.0f, ZVGJoinMitre, ZVGCapButt);
  EXPECT_EQ(proc.calculateBBox(true), ZVRect<int>(0, -1, 10, 1));
}

TEST(PathProcessor, LineAfterACloseStartsAtTheSubpathStart) {
  // Close, then a line with no move: the second triangle hangs from the
  // subpath start in the hit test as in drawing.
  ZVGPath p = polyline({P(0, 0), P(20, 0), P(20, 20)}, true);
  p.lineTo(P(0, 40));
  p.lineTo(P(-20, 40));
  ZVGPathProcessor proc(p, kIdentity);
  EXPECT_TRUE(proc.isPointInside(14, 5, false));
  EXPECT_TRUE(proc.isPointInside(-8, 30, false));   // inside (0,0)-(0,40)-(-20,40)
  EXPECT_FALSE(proc.isPointInside(5, 30, false));  // it would be, from (20, 20)
}

// --- geometry outside the drawn rows -------------------------------------------

namespace {

struct PixMapDeleter {
  void operator()(ZVPixMap *p) const { delete p; }
};
using PixMapPtr = std::unique_ptr<ZVHeapPixMap, PixMapDeleter>;

// The pixels of a fine round-capped dashed stroke of path drawn into a fresh
// 40 x 40 pixmap with the given drawing origin; empty when the drawing fails.
std::vector<uint32_t> fineDashPixels(const ZVGPath &path, int originY = 0) {
  PixMapPtr pm(ZVHeapPixMap::create(40, 40, 32));
  EXPECT_TRUE(pm != nullptr);
  pm->clear(0);
  pm->setDrawingOrigin(0, originY);
  ZVGPathProcessor proc(path, kIdentity, 6.0f, 4.0f, ZVGJoinRound, ZVGCapRound);
  proc.setDash(dashes({0.125}), ZVUnit32<8>(0));
  std::vector<uint32_t> pixels;
  if (!proc.drawStroke(pm.get()))
    return pixels;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      pixels.push_back(pm->getPixel(x, y));
  return pixels;
}

}  // namespace

TEST(Dashing, PiecesOutsideTheDrawnRowsLeaveThePixelsAsTheyWere) {
  // One dashed line across the pixmap, then the same with long runs of
  // dashes far above and below it (tens of thousands of round caps).
  ZVGPath across = polyline({P(2, 20), P(38, 21)});
  ZVGPath far = polyline({P(2, 20), P(38, 21)});
  far.moveTo(P(-500, -3000));
  far.lineTo(P(4000, -3000));
  far.moveTo(P(0, 3000));
  far.lineTo(P(4000, 2990));
  const std::vector<uint32_t> expected = fineDashPixels(across);
  ASSERT_EQ(expected.size(), 1600u);
  EXPECT_NE(expected[20 * 40 + 20], 0u);
  EXPECT_EQ(fineDashPixels(far), expected);

  // Hit tests see one row: caps off it change no answer.
  for (int y : {17, 18, 20, 23, 24}) {
    for (int x : {1, 2, 20, 38, 41}) {
      ZVGPathProcessor a(across, kIdentity, 6.0f, 4.0f, ZVGJoinRound, ZVGCapRound);
      ZVGPathProcessor b(far, kIdentity, 6.0f, 4.0f, ZVGJoinRound, ZVGCapRound);
      a.setDash(dashes({0.125}), ZVUnit32<8>(0));
      b.setDash(dashes({0.125}), ZVUnit32<8>(0));
      EXPECT_EQ(a.isPointInside(x, y, true), b.isPointInside(x, y, true)) << x << "," << y;
    }
  }

  // The drawing origin brings a far line into the drawn rows: it is drawn
  // exactly as the same line placed there.
  EXPECT_EQ(fineDashPixels(polyline({P(2, 3020), P(38, 3020)}), -3000),
            fineDashPixels(polyline({P(2, 20), P(38, 20)})));
}

TEST(Dashing, FineRoundDashesDownTheEdgeOfTheRangeEndAtTheBudget) {
  // A line from the left end of the range whose x difference wraps to -1:
  // it runs straight down, millions of 1/8 px dashes with round caps, all
  // but the first few far below the pixmap.  The pass ends at the dash
  // budget and paints nothing.
  ZVGPath path;
  path.moveTo(ZVPoint::fromRaw(INT32_MIN, 5000));
  path.lineTo(ZVPoint::fromRaw(INT32_MAX, INT32_MAX));
  path.lineTo(P(10, 10));
  PixMapPtr pm(ZVHeapPixMap::create(32, 32, 32));
  ASSERT_TRUE(pm != nullptr);
  pm->clear(0);
  ZVGPathProcessor proc(path, kIdentity, 255 / 16.0f, 1 + 255 / 16.0f, ZVGJoinMitre,
                        ZVGCapRound);
  ASSERT_TRUE(proc.setDash(dashes({0.125}), ZVUnit32<8>(0)));
  EXPECT_FALSE(proc.drawStroke(pm.get()));
  EXPECT_FALSE(proc.isPointInside(10, 10, true));
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(pm->getPixel(x, y), 0u);
}

TEST(Dashing, RoundCapsWrappingTheRangeFailThePassAtTheirBudget) {
  // Caps within a half width of the bottom of the range wrap to its top:
  // where their points fall cannot be told.  2000 px of 1/8 px dashes is
  // well inside the dash budget but has thousands of such caps: a hit test
  // fails at their budget, and a drawing (whose rows the wrapped caps
  // cross) at the cell budget or theirs, painting nothing.
  ZVTestPlatform platform;
  const int32_t y = INT32_MAX - 300;
  ZVGPath path;
  path.moveTo(ZVPoint::fromRaw(0, y));
  path.lineTo(ZVPoint::fromRaw(px(2000), y));
  ZVGPathProcessor proc(path, kIdentity, 16.0f, 4.0f, ZVGJoinRound, ZVGCapRound);
  ASSERT_TRUE(proc.setDash(dashes({0.125}), ZVUnit32<8>(0)));
  EXPECT_FALSE(proc.isPointInside(10, 10, true));
  EXPECT_NE(platform.output(LOG_ERROR).find("Drawing failed: 4096 round caps and joins wrap"),
            std::string::npos);
  platform.clearOutput();
  PixMapPtr pm(ZVHeapPixMap::create(32, 32, 32));
  ASSERT_TRUE(pm != nullptr);
  pm->clear(0);
  EXPECT_FALSE(proc.drawStroke(pm.get()));
  EXPECT_NE(platform.output(LOG_ERROR).find("Drawing failed"), std::string::npos);
  for (int py = 0; py < 32; ++py)
    for (int px = 0; px < 32; ++px)
      ASSERT_EQ(pm->getPixel(px, py), 0u);
}
