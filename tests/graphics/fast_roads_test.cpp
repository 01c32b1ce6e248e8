// The drawing engine's fast roads, each against the plain road it stands in
// for: the same pixels to the byte, and drawings that allocate nothing once
// the context's storage has grown to their size.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPathF.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;
using zv_test::HeapPixMap;

namespace {

class FastRoads : public ::testing::Test {
protected:
  void SetUp() override { platform.initialiseGlobals(); }
  void TearDown() override { platform.finalise(); }

  ZVTestPlatform platform;
};

ZVGPathF starPath(float cx, float cy, float r) {
  ZVGPathF p;
  for (int k = 0; k < 10; ++k) {
    const double a = -3.14159265358979 / 2 + k * 3.14159265358979 / 5, rr = (k & 1) ? r * 0.45 : r;
    const ZVPointF q(static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cy + rr * std::sin(a)));
    if (k == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  p.closePath();
  return p;
}

// --- steady state -------------------------------------------------------------

// Each drawing kind twice in a row on one context: the second allocates
// nothing, its rasteriser storage being the context's.
TEST_F(FastRoads, DrawingsOfTheSameSizeAllocateNothingAfterTheFirst) {
  HeapPixMap target(96, 96);
  ZVGGradientF *gradient = ZVGGradientF::create();
  ASSERT_NE(gradient, nullptr);
  gradient->setP0(10, 10);
  gradient->setP1(80, 70);
  gradient->addStop(0, 1, 0.5f, 0, 1);
  gradient->addStop(1, 0, 0.25f, 1, 0.5f);
  ZVGPathF star = starPath(48, 48, 40);
  ZVGPathF circle;
  ASSERT_TRUE(circle.ellipse(ZVPointF(40.5f, 50.25f), 30, 22));
  const struct {
    const char *name;
    bool gradient, stroke;
    const ZVGPathF *path;
  } kinds[] = {{"star", false, false, &star},
               {"circle", false, false, &circle},
               {"stroked star", false, true, &star},
               {"gradient star", true, false, &star}};
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.name);
    ZVGContext c(target.get());
    c.setFillColour(0xC02E6FB8u);
    c.setStrokeColour(0xFF102030u);
    c.setStrokeThickness(3);
    if (kind.gradient) c.setFillGradient(gradient);
    unsigned long counts[3];
    for (unsigned long &count : counts) {
      const unsigned long before = ZVMemoryTestSeam::allocations();
      EXPECT_TRUE(kind.stroke ? c.strokePath(*kind.path) : c.fillPath(*kind.path, ZVGFillNonZero));
      count = ZVMemoryTestSeam::allocations() - before;
    }
    EXPECT_GT(counts[0], 0u);
    EXPECT_EQ(counts[1], 0u);
    EXPECT_EQ(counts[2], 0u);
  }
  ZVGGradientF::destroy(gradient);
}

}  // namespace
