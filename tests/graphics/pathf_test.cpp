// Float paths: conversions to and from 24.8 around the fixed-point record,
// and paths left without a record.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGPathF.h"

#include <gtest/gtest.h>

#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"

using namespace zorva;

namespace {

const ZVGPath &fixed(const ZVGPathF &p) { return *p.getPrivates(); }

std::pair<int32_t, int32_t> raw(const ZVPoint &p) { return {p.x.raw, p.y.raw}; }

}  // namespace

TEST(FloatPath, FloatsAreTruncatedTo24Dot8) {
  ZVGPathF p;
  ASSERT_NE(p.getPrivates(), nullptr);
  EXPECT_TRUE(p.isEmpty());
  p.moveTo(ZVPointF(1.999f, -1.999f));
  p.hLineTo(2.5f, true);
  p.vLineTo(0.00390625f);
  EXPECT_EQ(raw(fixed(p).getPoint(0)), std::make_pair(511, -511));
  EXPECT_EQ(raw(fixed(p).getPoint(1)), std::make_pair(511 + 640, -511));
  EXPECT_EQ(raw(fixed(p).getPoint(2)), std::make_pair(511 + 640, 1));
  ZVPointF last = p.lastPoint();
  EXPECT_EQ(last.x, 1151 * 0.00390625f);
  EXPECT_EQ(last.y, 0.00390625f);
}

TEST(FloatPath, BuildersReachTheFixedPointOperations) {
  ZVGPathF p;
  EXPECT_TRUE(p.moveTo(ZVPointF(1, 1)));
  EXPECT_TRUE(p.lineTo(ZVPointF(1, 1), true));
  EXPECT_TRUE(p.bezier3To(ZVPointF(3, 0), ZVPointF(4, 2)));
  EXPECT_TRUE(p.bezier3To(ZVPointF(6, 2)));
  EXPECT_TRUE(p.bezier4To(ZVPointF(7, 0), ZVPointF(8, 0), ZVPointF(9, 2)));
  EXPECT_TRUE(p.bezier4To(ZVPointF(10, 0), ZVPointF(11, 2)));
  EXPECT_TRUE(p.closePath());
  EXPECT_TRUE(p.rectangle(ZVRect<float>(0, 0, 10, 4), 2, 1));
  EXPECT_TRUE(p.ellipse(ZVPointF(5, 5), 1, 2));
  ZVGPathF other;
  other.moveTo(ZVPointF(-1, -1));
  EXPECT_TRUE(p.path(other));
  const int ops[] = {0, 1, 2, 2, 3, 3, 4, 0, 1, 3, 1, 3, 1, 3, 1, 3, 4, 0, 3, 3, 3, 3, 4, 0};
  ASSERT_EQ(fixed(p).getNumOps(), sizeof ops / sizeof ops[0]);
  for (unsigned i = 0; i < fixed(p).getNumOps(); ++i)
    EXPECT_EQ(fixed(p).getOp(i), ops[i]) << i;
  // The smooth quadratic reflects (3, 0) about (4, 2).
  EXPECT_EQ(raw(fixed(p).getPoint(4)), std::make_pair(5 * 256, 4 * 256));
  p.empty();
  EXPECT_TRUE(p.isEmpty());
}

TEST(FloatPath, BoundingBoxConvertsEachSide) {
  ZVGPathF p;
  ZVRect<float> empty = p.boundingBox();
  EXPECT_EQ(empty.left, 8388608.0f);
  EXPECT_EQ(empty.top, 8388608.0f);
  EXPECT_EQ(empty.right, -8388608.0f);
  EXPECT_EQ(empty.bottom, -8388608.0f);
  p.moveTo(ZVPointF(-2.5f, 3));
  p.lineTo(ZVPointF(4, 0.25f));
  ZVRect<float> box = p.boundingBox();
  EXPECT_EQ(box.left, -2.5f);
  EXPECT_EQ(box.top, 0.25f);
  EXPECT_EQ(box.right, 4.0f);
  EXPECT_EQ(box.bottom, 3.0f);
}

TEST(FloatPath, TransformsConvertToFixedPoint) {
  ZVGPathF p;
  p.moveTo(ZVPointF(1, 2));
  p.lineTo(ZVPointF(3, 2));
  ZVTransformF t(2, 0, 0, 2, 10, 0.5f);
  ZVGPathF copy(p, t);
  ASSERT_NE(copy.getPrivates(), nullptr);
  copy.closePath();  // returns to the mapped start
  EXPECT_EQ(raw(fixed(copy).getPoint(2)), std::make_pair(12 * 256, 4 * 256 + 128));
  p.translate(ZVPointF(0.5f, -1));
  EXPECT_EQ(raw(fixed(p).getPoint(1)), std::make_pair(3 * 256 + 128, 256));
  p.transform(ZVTransformF(1, 0, 0, -1, 0, 0));
  EXPECT_EQ(raw(fixed(p).getPoint(1)), std::make_pair(3 * 256 + 128, -256));
}

TEST(FloatPath, CopiesAreDeep) {
  ZVGPathF a;
  a.moveTo(ZVPointF(1, 1));
  ZVGPathF b(a);
  ZVGPathF c;
  c = a;
  a.lineTo(ZVPointF(2, 2));
  EXPECT_EQ(fixed(b).getNumOps(), 1u);
  EXPECT_EQ(fixed(c).getNumOps(), 1u);
  EXPECT_NE(b.getPrivates(), a.getPrivates());
}

TEST(FloatPath, APathWithoutStorageDrawsNothingAndRecovers) {
  long live = ZVMemoryTestSeam::liveBlocks();
  {
    ZVMemoryTestSeam::failAfter(0);
    ZVGPathF none;
    ZVMemoryTestSeam::disarm();
    ASSERT_EQ(none.getPrivates(), nullptr);
    EXPECT_FALSE(none.moveTo(ZVPointF(1, 1)));
    EXPECT_FALSE(none.closePath());
    EXPECT_FALSE(none.rectangle(ZVRect<float>(0, 0, 1, 1), 0, 0));
    none.transform(ZVTransformF());
    none.translate(ZVPointF(1, 1));
    none.empty();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.lastPoint().x, 0.0f);
    EXPECT_EQ(none.boundingBox().left, 8388608.0f);
    ZVGPathF mapped(none, ZVTransformF());
    EXPECT_EQ(mapped.getPrivates(), nullptr);
    ZVGPathF some;
    some.moveTo(ZVPointF(3, 3));
    EXPECT_TRUE(some.path(none));
    none = some;  // gets a record again
    ASSERT_NE(none.getPrivates(), nullptr);
    EXPECT_EQ(fixed(none).getNumOps(), 1u);
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}
