// The drawing context: its state stack and clipping, paint set-up, the
// direct and indirect drawing roads, shadows, compositing, and what happens
// when pixmaps or memory run out.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/ZVMemory.h"
#include "core/ZVTransform.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerGradient.h"
#include "graphics/ZVGFilter.h"
#include "graphics/ZVGFilterComposite.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVGContextInternals.h"
#include "tests/graphics/ConvolveReference.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;
using zv_test::HeapPixMap;

namespace {

// Fails the n-th pixmap creation from now (0 the next).
class CountingPlatform : public ZVTestPlatform {
public:
  ZVPixMap *createPixMap(uint32_t w, uint32_t h, uint32_t bpp) override {
    ++created;
    if (uint64_t(w) * h > largest) largest = uint64_t(w) * h;
    if (failAt-- == 0) return nullptr;
    return ZVTestPlatform::createPixMap(w, h, bpp);
  }
  int failAt = -1;
  int created = 0;
  uint64_t largest = 0;  // [pixels] of the largest pixmap asked for
};

class Context : public ::testing::Test {
protected:
  void SetUp() override { platform.initialiseGlobals(); }
  void TearDown() override { platform.finalise(); }

  CountingPlatform platform;
  HeapPixMap target{40, 30};
};

ZVGPathF star() {
  // Five points around (20, 15); self-intersecting, so even-odd leaves the
  // centre empty.
  ZVGPathF p;
  const double pi = 3.14159265358979;
  for (int i = 0; i < 5; ++i) {
    const double a = -pi / 2 + i * 4 * pi / 5;
    const ZVPointF q(static_cast<float>(20 + 14 * std::cos(a)), static_cast<float>(15 + 14 * std::sin(a)));
    i == 0 ? p.moveTo(q) : p.lineTo(q);
  }
  p.closePath();
  return p;
}

ZVGPathF rect(float l, float t, float r, float b) {
  ZVGPathF p;
  p.rectangle(ZVRect<float>(l, t, r, b), 0, 0);
  return p;
}

}  // namespace

// --- state ----------------------------------------------------------------------

TEST_F(Context, ClipRectangleStartsFromThePixmapsClipMovedBackByItsOrigin) {
  HeapPixMap big(320, 240);
  big->setDrawingOrigin(10, 20);
  ZVGContext c(big);
  EXPECT_EQ(c.getClip(), ZVRect<int>(-10, -20, 310, 220));
  ZVGContext none(nullptr);
  EXPECT_TRUE(none.getClip().isEmpty());
  EXPECT_EQ(none.getBPP(), 0);
  EXPECT_FALSE(none.fillRect(ZVRect<int>(0, 0, 1, 1), false));
}

TEST_F(Context, ClipOnlyNarrowsAndRestoreBringsTheEarlierRectangleBack) {
  ZVGContext c(target);
  ASSERT_TRUE(c.save());
  c.setClip(ZVRect<int>(0, 0, 20, 20));
  c.setClip(ZVRect<int>(5, 5, 200, 200));
  EXPECT_EQ(c.getClip(), ZVRect<int>(5, 5, 20, 20));
  EXPECT_EQ(target->getClipRect(), ZVRect<int>(5, 5, 20, 20));
  c.restore();
  EXPECT_EQ(target->getClipRect(), ZVRect<int>(0, 0, 40, 30));
  c.restore();  // at the bottom: nothing
  EXPECT_EQ(c.getClip(), ZVRect<int>(0, 0, 40, 30));
}

TEST_F(Context, SaveCarriesEveryFieldIncludingTheGlobalAlpha) {
  ZVGContext c(target);
  c.setGlobalAlpha(77);
  c.setFillColour(0x80112233);
  c.setStrokeThickness(3.5f);
  c.setBlendMode(ZVG_COMP_XOR);
  c.setShadow(ZVPointF(1, 2), 3, 0xFF000000);
  const float dash[2] = {4, 2};
  c.setLineDash(dash, 2, 1);
  ASSERT_TRUE(c.save());
  EXPECT_EQ(c.getGlobalAlpha(), 77u);
  EXPECT_EQ(c.getFillColour(), 0x80112233u);
  EXPECT_EQ(c.getStrokeThickness(), 3.5f);
  EXPECT_EQ(c.getBlendMode(), ZVG_COMP_XOR);
  EXPECT_EQ(ZVGContextInternals::state(c)->shadowBlur, 3.0f);
  EXPECT_EQ(ZVGContextInternals::state(c)->dashCount, 2u);
  c.setGlobalAlpha(5);
  c.restore();
  EXPECT_EQ(c.getGlobalAlpha(), 77u);
}

TEST_F(Context, CreatePixMapChecksTheSizeAndExportIsPngInBase64) {
  EXPECT_EQ(ZVGContext::createPixMap(0, 10, 32, false), nullptr);
  EXPECT_EQ(ZVGContext::createPixMap(65536, 10, 32, false), nullptr);
  ZVGPixMapBase *p = ZVGContext::createPixMap(65535, 1, 32, true);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getWidth(), 65535u);
  ZVGContext::deletePixMap(p);
  ZVGContext::deletePixMap(nullptr);
  EXPECT_EQ(ZVGContext::createPixMapEncodingBase64(nullptr).getLength(), 0u);
  const ZVString png = ZVGContext::createPixMapEncodingBase64(target);
  ASSERT_GT(png.getLength(), 12u);
  EXPECT_EQ(std::string(png.getChars(), 11), "iVBORw0KGgo");  // "\x89PNG\r\n\x1a\n"
}

// --- paint set-up ---------------------------------------------------------------

TEST_F(Context, GradientsReplaceEachOtherAndAColourRemovesThem) {
  ZVGContext c(target);
  ZVGGradientF *radial = ZVGGradientF::create();
  ZVGGradientF *linear = ZVGGradientF::create();
  linear->setRadial(false);
  radial->addStop(0, 1, 0, 0, 1);
  c.setFillGradient(radial);
  ASSERT_NE(ZVGContextInternals::state(c)->fillServer, nullptr);
  EXPECT_EQ(ZVGContextInternals::state(c)->fillServer->getType(), ZVGPaintServer::TypeRadial);
  c.setFillGradient(linear);
  EXPECT_EQ(ZVGContextInternals::state(c)->fillServer->getType(), ZVGPaintServer::TypeLinear);
  ASSERT_TRUE(c.save());
  ASSERT_NE(ZVGContextInternals::state(c)->fillServer, nullptr);  // cloned
  c.restore();
  c.setFillColour(0xFF00FF00);
  EXPECT_EQ(ZVGContextInternals::state(c)->fillServer, nullptr);
  ZVGGradientF::destroy(radial);
  ZVGGradientF::destroy(linear);
}

TEST_F(Context, AnOvalRadialGradientPaintsNothingForThatPaintOnly) {
  ZVGContext c(target);
  ZVGGradientF *oval = ZVGGradientF::create();
  oval->setAspectRatio(0.5f);
  c.setStrokeThickness(4);
  c.setStrokeGradient(oval);
  EXPECT_EQ(c.getStrokeColour(), 0xFF000000u);  // the colour keeps its alpha
  c.setFillColour(0xFFFF0000);
  c.drawPath(rect(10, 10, 30, 20));
  EXPECT_EQ(target.at(20, 15), 0xFFFF0000u);  // fill drawn
  EXPECT_EQ(target.at(10, 5), 0u);            // stroke not
  c.setStrokeColour(0xFF0000FF);              // a later colour draws again
  c.strokePath(rect(10, 10, 30, 20));
  EXPECT_EQ(target.at(10, 15), 0xFF0000FFu);
  c.setFillGradient(oval);  // and the fill of a rectangle alike
  c.fillRect(ZVRect<int>(0, 0, 40, 30), false);
  EXPECT_EQ(target.at(5, 5), 0u);
  ZVGGradientF::destroy(oval);
}

TEST_F(Context, GradientsLandInPlaceOnTheIndirectRoad) {
  ZVGGradientF *g = ZVGGradientF::create();
  g->setRadial(false);
  g->setP0(4, 0);
  g->setP1(36, 0);
  g->addStop(0, 1, 0, 0, 1);
  g->addStop(1, 0, 0, 1, 1);
  HeapPixMap other(40, 30);
  for (HeapPixMap *into : {&target, &other}) {
    ZVGContext c(*into);
    c.setFillGradient(g);
    if (into == &other) c.setShadow(ZVPointF(0, 20), 0, 0x01000000);
    c.fillRect(ZVRect<float>(2.5f, 2, 38, 10), false);
  }
  for (int x = 0; x < 40; ++x) EXPECT_EQ(target.at(x, 5), other.at(x, 5)) << x;
  ZVGGradientF::destroy(g);
}

// --- drawing --------------------------------------------------------------------

TEST_F(Context, DrawPathFillsEvenOddAndFillPathByTheRuleGiven) {
  ZVGContext c(target);
  c.setStrokeStyle(ZVGContext::StrokeNone);  // drawPath then only fills
  c.setFillColour(0xFF00FF00);
  ASSERT_TRUE(c.drawPath(star()));
  EXPECT_EQ(target.at(20, 15), 0u);
  EXPECT_EQ(target.at(20, 7), 0xFF00FF00u);
  ASSERT_TRUE(c.fillPath(star(), ZVGFillNonZero));
  EXPECT_EQ(target.at(20, 15), 0xFF00FF00u);
}

TEST_F(Context, SolidColoursTakeTheGlobalAlphaByTruncatingDivision) {
  ZVGContext c(target);
  c.setFillColour(0x80FF0000);
  c.setGlobalAlpha(128);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(0, 0, 4, 4), false));
  EXPECT_EQ(target.at(1, 1), 0x40400000u);  // alpha 64, red premultiplied
}

TEST_F(Context, ClearingFillRectClearsOnWholeAndFractionalPixels) {
  target.fill(0xFF808080);
  ZVGContext c(target);
  c.setBlendMode(ZVG_COMP_SRC_IN);
  c.setShadow(ZVPointF(3, 3), 0, 0xFF000000);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(0, 0, 10, 10), true));
  EXPECT_EQ(target.at(5, 5), 0u);
  EXPECT_EQ(target.at(12, 12), 0xFF808080u);  // no shadow, no operator
  ASSERT_TRUE(c.fillRect(ZVRect<float>(20.5f, 0, 30, 10), true));
  EXPECT_EQ(target.at(25, 5), 0u);
  EXPECT_EQ(target.at(20, 5) >> 24, 0x7Fu);  // half covered: half cleared
  EXPECT_EQ(target.at(35, 5), 0xFF808080u);
}

TEST_F(Context, StrokeWidthsBeyondTheFixedRangeSaturate) {
  EXPECT_EQ(ZVGContextInternals::strokeWidthFixed(1.0f).raw, 256);
  EXPECT_EQ(ZVGContextInternals::strokeWidthFixed(1e12f).raw, INT32_MAX >> 8);
  EXPECT_EQ(ZVGContextInternals::strokeWidthFixed(-1e12f).raw, INT32_MIN >> 8);
  EXPECT_EQ(ZVGContextInternals::strokeWidthFixed(NAN).raw, 0);
}

// --- pixmaps ------------------------------------------------------------------

TEST_F(Context, PlottedPixMapsFollowTheStatesTransform) {
  HeapPixMap image(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) image.at(x, y) = 0xFF000000u | uint32_t(y << 8) | uint32_t(x + 1);
  const uint32_t s00 = image.at(0, 0), s30 = image.at(3, 0);
  struct Case {
    const char *what;
    ZVTransformF transform;
    ZVRect<float> target;
    int x, y;
    uint32_t expected;
  } cases[] = {
      {"unscaled at the truncated corner", ZVTransformF(), {5.7f, 2.2f, 9.7f, 5.2f}, 5, 2, s00},
      {"translated by (10.5, 0)", ZVTransformF(1, 0, 0, 1, 10.5f, 0), {0, 0, 4, 3}, 10, 0, s00},
      {"scaled twice, nearest", ZVTransformF(), {0, 0, 8, 6}, 1, 1, s00},
      {"scaled twice, next source column", ZVTransformF(), {0, 0, 8, 6}, 2, 1, image.at(1, 0)},
      {"mirrored: first column takes the last", ZVTransformF(-1, 0, 0, 1, 20, 0), {0, 0, 4, 3}, 16, 0, s30},
      {"mirrored: last column takes the first", ZVTransformF(-1, 0, 0, 1, 20, 0), {0, 0, 4, 3}, 19, 0, s00},
  };
  for (const Case &t : cases) {
    target.fill(0);
    ZVGContext c(target);
    c.setTransform(t.transform);
    c.plotPixMap(image.get(), ZVRect<float>(0, 0, 4, 3), t.target);
    EXPECT_EQ(target.at(t.x, t.y), t.expected) << t.what;
  }
}

TEST_F(Context, ScaledPlotsHonourTheClipPathAndTheGlobalAlpha) {
  HeapPixMap image(2, 2);
  image.fill(0xFFFFFFFF);
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 6, 30), ZVGFillNonZero));
  c.setGlobalAlpha(128);
  c.plotPixMap(image.get(), ZVRect<int>(0, 0, 2, 2), ZVRect<int>(0, 0, 10, 10), PLOT_FLIP_NONE);
  EXPECT_EQ(target.at(3, 3), 0x80808080u);
  EXPECT_EQ(target.at(8, 3), 0u);  // outside the clip path
  c.plotPixMap(image.get(), ZVRect<int>(0, 0, 2, 2), 0, 20);
  EXPECT_EQ(target.at(1, 21), 0x80808080u);
}

// --- shadows --------------------------------------------------------------------

TEST_F(Context, ShadowKernelsAreOddNormalisedAndBounded) {
  float k[ZVGContextInternals::kMaxShadowKernel];
  struct Case {
    float blur, scale;
    unsigned n;
  } cases[] = {
      {0, 1, 1},   {2, 1, 7},     {2, -1, 7},       {100, 1, 129}, {42.666666f, 1, 129},
      {2, 0, 1},   {NAN, 1, 1},   {-3, 1, 1},       {0.001f, 1, 1}, {42, 1000, 129},
  };
  for (const Case &t : cases) {
    const unsigned n = ZVGContextInternals::shadowKernel(t.blur, t.scale, k);
    EXPECT_EQ(n, t.n) << "blur " << t.blur << " scale " << t.scale;
    float sum = 0;
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_FALSE(std::isnan(k[i]));
      sum += k[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  // Blur 100 is blur 42.666666666666664.
  float a[ZVGContextInternals::kMaxShadowKernel], b[ZVGContextInternals::kMaxShadowKernel];
  ZVGContextInternals::shadowKernel(100, 1, a);
  ZVGContextInternals::shadowKernel(42.666666666666664f, 1, b);
  for (unsigned i = 0; i < 129; ++i) EXPECT_EQ(a[i], b[i]);
}

TEST_F(Context, SharpShadowIsTheDrawingsAlphaOffsetByTruncatedOffsets) {
  ZVGContext c(target);
  c.setFillColour(0xFFFF0000);
  c.setShadow(ZVPointF(2.9f, -1.5f), 0, 0x800000FF);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(10, 10, 20, 20), false));
  EXPECT_EQ(target.at(15, 15), 0xFFFF0000u);
  EXPECT_EQ(target.at(21, 9), 0x80000080u);  // (2, -1) away, premultiplied blue
  EXPECT_EQ(target.at(22, 9), 0u);
  EXPECT_EQ(target.at(21, 18), 0x80000080u);
  EXPECT_EQ(target.at(21, 19), 0u);
}

TEST_F(Context, BlurredShadowKeepsItsTotalOpacity) {
  HeapPixMap big(80, 80);
  ZVGContext c(big);
  c.setFillColour(0xFFFF0000);
  c.setShadow(ZVPointF(0, 40), 4, 0xFF000000);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(20, 0, 40, 20), false));
  long total = 0;
  for (int y = 30; y < 80; ++y)
    for (int x = 0; x < 80; ++x) total += big.at(x, y) >> 24;
  EXPECT_NEAR(total, 400 * 255, 400 * 255 / 50);  // within 2 %
  EXPECT_LT(big.at(20, 40) >> 24, 255u);           // soft edge
  EXPECT_GT(big.at(19, 40) >> 24, 0u);
}

TEST_F(Context, ShadowIsTheSeparableBlurOfTheDrawingsAlphaBitForBit) {
  // The shadow falls 200 pixels below the drawing onto a transparent target,
  // so the two never meet: the top rows hold the drawing alone, the bottom
  // rows the shadow alone, which must equal the drawing's alpha blurred tap
  // by tap with the kernel's row and then its column, and coloured.
  const int width = 260, height = 400, split = 130, drop = 200;
  const uint32_t colour = 0xA0305070;
  const struct {
    float blur, scale;
    uint32_t fill;
  } cases[] = {
      {0, 1, 0xFF2E6FB8}, {2, 1, 0xFF2E6FB8},  {10, 1, 0xC02E6FB8}, {10, 2, 0xFF2E6FB8},
      {7.3f, 0.5f, 0xFF2E6FB8}, {100, 1, 0x80FFFFFF}, {4, -1, 0xFF2E6FB8},
  };
  for (const auto &t : cases) {
    SCOPED_TRACE(::testing::Message() << "blur " << t.blur << " scale " << t.scale);
    HeapPixMap canvas(width, height);
    canvas.fill(0);
    ZVGContext c(canvas);
    c.setTransform(ZVTransformF(t.scale, 0, 0, t.scale, t.scale > 0 ? 70 : 190, 70));
    c.setFillColour(t.fill);
    c.setShadow(ZVPointF(0, drop), t.blur, colour);
    ASSERT_TRUE(c.fillPath(star(), ZVGFillNonZero));

    std::vector<float> k(ZVGContextInternals::kMaxShadowKernel);
    k.resize(ZVGContextInternals::shadowKernel(t.blur, t.scale, k.data()));
    const int n = static_cast<int>(k.size());
    HeapPixMap alpha(width, height), mid(width, height), blurred(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) alpha.at(x, y) = y < split ? canvas.at(x, y) & 0xFF000000u : 0;
    const ZVRect<int> all(0, 0, width, height);
    zv_test::referenceConvolve(alpha, mid, all, n, 1, k, 0, 0);
    zv_test::referenceConvolve(mid, blurred, all, 1, n, k, 0, 0);
    long painted = 0;
    for (int y = split; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t a = static_cast<uint8_t>(((y < drop ? 0 : blurred.at(x, y - drop) >> 24) * (colour >> 24)) / 255);
        uint8_t r = colour >> 16 & 255, g = colour >> 8 & 255, b = colour & 255;
        ZVGFilter::premultiply(r, g, b, a);
        const uint32_t expected = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        ASSERT_EQ(canvas.at(x, y), a ? expected : 0u) << "at " << x << "," << y;
        painted += a != 0;
      }
    EXPECT_GT(painted, 250);
  }
}

// --- compositing ----------------------------------------------------------------

TEST_F(Context, OperatorsActOnTheWholeClipRectangleAndNoFurther) {
  target.fill(0xFF0000FF);
  ZVGContext c(target);
  c.setClip(ZVRect<int>(0, 0, 30, 30));
  c.setBlendMode(ZVG_COMP_SRC_IN);
  c.setFillColour(0xFFFF0000);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(5, 5, 10, 10), false));
  EXPECT_EQ(target.at(7, 7), 0xFFFF0000u);   // source in an opaque destination
  EXPECT_EQ(target.at(20, 20), 0u);          // no source: source-in clears
  EXPECT_EQ(target.at(35, 20), 0xFF0000FFu); // outside the clip
}

TEST_F(Context, OperatorResultsMixWithTheTargetByTheClipPathsCoverage) {
  // Column 10 is half inside the clip path (coverage 128): each channel is
  // the operator's result scaled by 128 plus the target scaled by 127.
  target.fill(0xFF0000FF);
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 10.5f, 30), ZVGFillNonZero));
  c.setBlendMode(ZVG_COMP_SRC_IN);
  c.setFillColour(0xFFFF0000);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(5, 5, 15, 15), false));
  EXPECT_EQ(target.at(7, 7), 0xFFFF0000u);
  EXPECT_EQ(target.at(10, 7), 0xFF80007Fu);   // red 255 -> 128, blue 255 -> 127
  EXPECT_EQ(target.at(10, 20), 0x7F00007Fu);  // source-in cleared it: only the target's share
  EXPECT_EQ(target.at(7, 20), 0u);
  EXPECT_EQ(target.at(11, 7), 0xFF0000FFu);   // outside the clip path
}

TEST_F(Context, EveryOperatorCompositesTheWholeClipRectangleByItsFormula) {
  // The reference: the drawing's and the shadow's plotted pixels, taken from
  // a transparent pixmap where the shadow falls 64 pixels further right
  // than in the scene; then per layer, shadow first, every pixel of the clip
  // rectangle becomes the operator's result on (layer pixel, target pixel),
  // mixed with the target by the clip path's coverage where there is one.
  // The targets hold any words, transparent ones with colour too.
  const int width = 64, height = 48, apart = 64;
  HeapPixMap layers(width + apart, height);
  layers.fill(0);
  {
    ZVGContext c(layers);
    c.setShadow(ZVPointF(9 + apart, 7), 3, 0xC0102030);
    c.setFillColour(0xB0FF2000);
    ASSERT_TRUE(c.fillPath(star(), ZVGFillNonZero));
  }
  std::mt19937 rng(12);
  for (int op = 0; op <= 26; ++op)
    for (bool shadowed : {false, true})
      for (bool masked : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "op " << op << (shadowed ? " shadowed" : "") << (masked ? " masked" : ""));
        HeapPixMap canvas(width, height), expected(width, height);
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) {
            const uint32_t v = rng() % 8 == 0 ? rng() & 0x00FFFFFF : rng() % 2 ? rng() : zv_test::randomPremultiplied(rng);
            canvas.at(x, y) = expected.at(x, y) = v;
          }
        ZVGContext c(canvas);
        c.setClip(ZVRect<int>(10, 8, 56, 40));
        if (masked) {
          ASSERT_TRUE(c.setClipPath(rect(8.5f, 5.25f, 50.5f, 38.75f), ZVGFillNonZero));
        }
        c.setBlendMode(static_cast<ZVGCompOp>(op));
        if (shadowed) c.setShadow(ZVPointF(9, 7), 3, 0xC0102030);
        c.setFillColour(0xB0FF2000);

        const int applied = (op >= 3 && op <= 11) || op == 16 || op == 17 ? op : 3;
        bool swap = false;
        const ZVGFilterComposite::RowOperator row = ZVGFilterComposite::rowOperator(applied, &swap);
        ASSERT_NE(row, nullptr);
        const ZVRect<int> clip = canvas->getClipRect();
        const ZVGClipRegion *mask = canvas->getClipMask();
        const ZVGFilterComposite::ArithmeticFactors none = {0, 0, 0, 0};
        for (int layer = shadowed ? 0 : 1; layer < 2; ++layer)
          for (int y = clip.top; y < clip.bottom; ++y)
            for (int x = clip.left; x < clip.right; ++x) {
              const uint32_t s = layers.at(layer == 0 ? x + apart : x, y), d = expected.at(x, y);
              uint32_t r;
              swap ? row(&d, &s, &r, 1, none) : row(&s, &d, &r, 1, none);
              int coverage = 255;
              if (mask != nullptr) {
                coverage = 0;
                for (const ZVGSpan *span = mask->row(y); span && span->coverage; ++span)
                  if (x >= span->x && x < span->x + span->length) coverage = span->coverage;
              }
              if (op == ZVG_COMP_SRC_OVER) {
                // Plotted: the layer scaled by the coverage, then stored when
                // opaque, laid over when partly transparent.
                const uint32_t sc = (ZVColour(s) * static_cast<unsigned char>(coverage)).value;
                if (coverage != 0 && sc >> 24 != 0) {
                  uint32_t over = d;
                  ZVColour(sc).blendOnto(over);
                  expected.at(x, y) = sc >> 24 == 255 ? sc : over;
                }
              } else if (coverage == 255)
                expected.at(x, y) = r;
              else if (coverage > 0)
                expected.at(x, y) = (ZVColour(r) * static_cast<unsigned char>(coverage) +
                                     ZVColour(d) * static_cast<unsigned char>(255 - coverage)).value;
            }
        ASSERT_TRUE(c.fillPath(star(), ZVGFillNonZero));
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < width; ++x) ASSERT_EQ(canvas.at(x, y), expected.at(x, y)) << "at " << x << "," << y;
      }
}

TEST_F(Context, UnappliedOperatorsCompositeAsSourceOver) {
  for (ZVGCompOp op : {ZVG_COMP_CLEAR, ZVG_COMP_PLUS, ZVG_COMP_SCREEN, ZVG_COMP_COPY}) {
    target.fill(0xFF0000FF);
    ZVGContext c(target);
    c.setBlendMode(op);
    c.setFillColour(0x80FF0000);
    ASSERT_TRUE(c.fillPath(rect(5, 5, 10, 10), ZVGFillNonZero));
    EXPECT_EQ(target.at(7, 7), 0xFF80007Fu) << "op " << op;
    EXPECT_EQ(target.at(20, 20), 0xFF0000FFu) << "op " << op;
  }
}

TEST_F(Context, ClipPathLimitsCompositesAndFailsClosed) {
  target.fill(0xFF0000FF);
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 20, 30), ZVGFillNonZero));
  EXPECT_TRUE(c.isPathClipped());
  c.setBlendMode(ZVG_COMP_DST_OUT);
  c.setFillColour(0xFF000000);
  ASSERT_TRUE(c.fillRect(ZVRect<int>(10, 10, 30, 20), false));
  EXPECT_EQ(target.at(15, 15), 0u);
  EXPECT_EQ(target.at(25, 15), 0xFF0000FFu);  // outside the mask
  // A clip path that cannot be built lets nothing through.
  c.setBlendMode(ZVG_COMP_SRC_OVER);
  c.setFillColour(0xFFFFFFFF);
  ASSERT_TRUE(c.save());
  const ZVGPathF whole = rect(0, 0, 40, 30);
  ZVMemoryTestSeam::failAfter(0, true);
  EXPECT_FALSE(c.setClipPath(whole, ZVGFillNonZero));
  ZVMemoryTestSeam::disarm();
  c.fillPath(rect(0, 0, 40, 30), ZVGFillNonZero);
  EXPECT_EQ(target.at(25, 25), 0xFF0000FFu);
  c.restore();
  EXPECT_TRUE(c.isPathClipped());
}

TEST_F(Context, TemporaryPixMapsCoverOnlyWhatCanReachTheClip) {
  ZVGContext c(target);
  c.setClip(ZVRect<int>(10, 10, 20, 20));
  c.setBlendMode(ZVG_COMP_XOR);
  c.setShadow(ZVPointF(3, 0), 2, 0xFF000000);  // kernel of 7: margin 4
  c.setFillColour(0xFFFF0000);
  ASSERT_TRUE(c.fillPath(rect(-1e6f, -1e6f, 1e6f, 1e6f), ZVGFillNonZero));
  // The drawing: the clip and, for the shadow, the clip moved back by the
  // offset and grown by the margin: (3, 6, 21, 24); its shadow map adds the
  // margin on every side.
  EXPECT_EQ(platform.largest, uint64_t(18 + 8) * (18 + 8));
  EXPECT_EQ(target.at(15, 15) >> 24, 0u);   // xor of two opaque layers
  EXPECT_EQ(target.at(25, 15), 0u);         // outside the clip
}

TEST_F(Context, ShadowedDrawingsUnderASmallClipMatchTheSceneDrawnUnclipped) {
  // However tightly the clip cuts the temporary layers, the pixels inside
  // it are those of the same scene drawn with the whole target as its clip,
  // and nothing outside it changes: for drawings entering and leaving the
  // clip, shadows falling into it from outside and out of it from inside,
  // under every kind of operator, with and without a clip path.
  const int width = 160, height = 120;
  HeapPixMap source(50, 40);
  std::mt19937 rng(21);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 50; ++x) source.at(x, y) = zv_test::randomPremultiplied(rng);
  ZVGPathF bigStar;
  for (int i = 0; i < 5; ++i) {
    const double a = -3.14159265358979 / 2 + i * 4 * 3.14159265358979 / 5;
    const ZVPointF q(static_cast<float>(80 + 45 * std::cos(a)), static_cast<float>(60 + 45 * std::sin(a)));
    i == 0 ? bigStar.moveTo(q) : bigStar.lineTo(q);
  }
  bigStar.closePath();
  const struct {
    float dx, dy, blur;
  } shadows[] = {{0, 0, -1}, {3, -2, 0}, {-30, 25, 4}, {70, 10, 2}, {-90, -60, 10}, {0, 130, 3}, {0, 45, 2}, {-40, -30, 3}, {1e6f, 0, 2}};
  const ZVRect<int> clips[] = {{50, 40, 90, 80}, {0, 0, 24, 24}, {100, 60, 160, 120}, {5, 70, 155, 76}};
  std::vector<uint32_t> background(width * height);
  for (uint32_t &v : background) v = zv_test::randomPremultiplied(rng);
  for (int drawing = 0; drawing < 4; ++drawing)
    for (ZVGCompOp op : {ZVG_COMP_SRC_OVER, ZVG_COMP_XOR, ZVG_COMP_SRC_IN, ZVG_COMP_DST_OVER})
      for (const auto &s : shadows)
        for (size_t k = 0; k < sizeof clips / sizeof clips[0]; ++k) {
          if (op == ZVG_COMP_SRC_OVER && s.blur < 0) continue;  // the direct road
          const ZVRect<int> &clip = clips[k];
          const bool masked = k == 0;
          SCOPED_TRACE(::testing::Message() << "drawing " << drawing << " op " << op << " shadow " << s.dx << ","
                                            << s.dy << " blur " << s.blur << " clip " << k);
          HeapPixMap whole(width, height), cut(width, height);
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) whole.at(x, y) = cut.at(x, y) = background[y * width + x];
          for (HeapPixMap *into : {&whole, &cut}) {
            ZVGContext c(*into);
            if (into == &cut) c.setClip(clip);
            if (masked) {
              ASSERT_TRUE(c.setClipPath(rect(20.5f, 10.25f, 140.5f, 100.75f), ZVGFillNonZero));
            }
            c.setBlendMode(op);
            if (s.blur >= 0) c.setShadow(ZVPointF(s.dx, s.dy), s.blur, 0xC0102030);
            c.setFillColour(0xB0FF2000);
            c.setStrokeColour(0xFF20A040);
            c.setStrokeThickness(5);
            switch (drawing) {
              case 0: ASSERT_TRUE(c.fillPath(bigStar, ZVGFillNonZero)); break;
              case 1: ASSERT_TRUE(c.drawPath(bigStar)); break;
              case 2: ASSERT_TRUE(c.fillRect(ZVRect<int>(30, 20, 110, 70), false)); break;
              case 3: c.plotPixMap(source.get(), ZVRect<int>(0, 0, 50, 40), 60, 50); break;
            }
          }
          for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
              const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
              ASSERT_EQ(cut.at(x, y), inside ? whole.at(x, y) : background[y * width + x]) << "at " << x << "," << y;
            }
        }
}

TEST_F(Context, AFarShadowCostsLittleAndDrawsAsItsVisiblePartAlone) {
  // On a small target a shadow thousands of pixels away is made only from
  // the part of the drawing whose shadow reaches the clip, and the drawing
  // only of its part inside the clip: the pixels equal those of a scene
  // whose shadow shows the same or nothing at all.
  const ZVRect<int> clip(1, 2, 22, 23);
  const ZVGPathF small = rect(3, 4, 15, 12), huge = rect(-4e6f, -4e6f, 4e6f, 4e6f);
  const float noShadow = -1;
  const struct {
    const ZVGPathF *path;
    float dx, dy;
    float referenceDx, referenceDy;  // noShadow: the reference draws none
  } cases[] = {
      {&small, 16000, -16000, noShadow, 0}, {&small, 1e6f, 0, noShadow, 0},
      {&small, 3e9f, 3e9f, noShadow, 0},    {&small, -3e9f, 5, noShadow, 0},
      {&huge, 16000, 16000, 0, 0},          {&huge, 1e6f, -1e6f, 0, 0},
      {&huge, 0, -1e6f, 0, 0},              {&huge, 3e9f, -3e9f, noShadow, 0},
  };
  for (const auto &t : cases)
    for (ZVGCompOp op : {ZVG_COMP_SRC_OVER, ZVG_COMP_XOR, ZVG_COMP_DST_ATOP})
      for (float blur : {0.0f, 10.0f}) {
        SCOPED_TRACE(::testing::Message() << "offset " << t.dx << "," << t.dy << " op " << op << " blur " << blur
                                          << (t.path == &huge ? " huge" : " small"));
        HeapPixMap far(24, 24), reference(24, 24);
        far.fill(0x80402010);
        reference.fill(0x80402010);
        for (int k = 0; k < 2; ++k) {
          ZVGContext c(k == 0 ? far : reference);
          c.setClip(clip);
          c.setBlendMode(op);
          c.setFillColour(0xB0FF2000);
          if (k == 0) {
            c.setShadow(ZVPointF(t.dx, t.dy), blur, 0xC0102030);
          } else if (t.referenceDx != noShadow) {
            c.setShadow(ZVPointF(t.referenceDx, t.referenceDy), blur, 0xC0102030);
          } else {
            // A shadow out of sight still composites as a transparent
            // layer, as a drawing outside the clip does.
            ASSERT_TRUE(c.fillPath(rect(100, 100, 101, 101), ZVGFillNonZero));
          }
          platform.largest = 0;
          platform.created = 0;
          const unsigned long allocations = ZVMemoryTestSeam::allocations();
          ASSERT_TRUE(c.fillPath(*t.path, ZVGFillNonZero));
          if (k == 0) {
            // The drawing's layer is the clip at most; the shadow's the
            // clip grown by a kernel (31 taps at blur 10) and its map by
            // another.  A handful of pixmaps and their storage, a few
            // blocks for the path.
            EXPECT_LE(platform.largest, uint64_t(21 + 64) * (21 + 64));
            EXPECT_LE(platform.created, 8);
            EXPECT_LE(ZVMemoryTestSeam::allocations() - allocations, 100u);
          }
        }
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 24; ++x) ASSERT_EQ(far.at(x, y), reference.at(x, y)) << "at " << x << "," << y;
      }
}

TEST_F(Context, DrawingsAtTheCornerOfTheCoordinateRangeReachTheTarget) {
  // A transformed plot limited to the whole coordinate range, whose shadow
  // is thrown as far as offsets go: the drawing lands as without shadow.
  HeapPixMap image(4, 4);
  std::mt19937 rng(8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) image.at(x, y) = 0xFF000000u | rng();
  const ZVRect<int> everything(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  for (ZVGCompOp op : {ZVG_COMP_SRC_OVER, ZVG_COMP_XOR}) {
    HeapPixMap shadowed(24, 24), plain(24, 24);
    shadowed.fill(0x80402010);
    plain.fill(0x80402010);
    for (int k = 0; k < 2; ++k) {
      ZVGContext c(k == 0 ? shadowed : plain);
      c.setBlendMode(op);
      if (k == 0) c.setShadow(ZVPointF(3e9f, 3e9f), 2, 0xFF000000);
      c.plotPixMap(image.get(), everything, ZVTransformF(1, 0, 0, 1, 3, 5));
    }
    if (op == ZVG_COMP_SRC_OVER) {
      EXPECT_EQ(shadowed.at(3, 5), image.at(0, 0));
    }
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) ASSERT_EQ(shadowed.at(x, y), plain.at(x, y)) << "op " << op << " at " << x << "," << y;
  }
  // A target whose drawing origin shows the least coordinates that a
  // pixmap origin can express: a plot starting at INT32_MIN shows from its
  // second column and row at the target's corner, its shadow thrown in
  // from beyond the range's edge with it.  Only the shadow of the very first
  // column and row, at INT32_MIN itself, has no layer that can hold it.
  HeapPixMap corner(24, 24);
  corner.fill(0);
  corner->setDrawingOrigin(INT32_MAX, INT32_MAX);
  {
    ZVGContext c(corner);
    c.setShadow(ZVPointF(5, 5), 0, 0xFF000000);
    c.plotPixMap(image.get(), ZVRect<int>(0, 0, 4, 4), INT32_MIN, INT32_MIN);
  }
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      uint32_t expected = 0;
      if (x < 3 && y < 3)
        expected = image.at(x + 1, y + 1);
      else if (x >= 5 && x < 8 && y >= 5 && y < 8)
        expected = 0xFF000000u;
      ASSERT_EQ(corner.at(x, y), expected) << "at " << x << "," << y;
    }
}

TEST_F(Context, WholePixelRectanglesUnderAClipPathPaintAsTheirPaths) {
  // fillRect under a clip path against the fill of the same rectangle's
  // path: the same pixels, over any target, at any global alpha, with clip
  // rectangles and drawing origins cutting both.
  const struct {
    ZVRect<int> rect, clip;
    uint32_t colour;
    uint8_t alpha;
    int originX, originY;
  } cases[] = {
      {{0, 0, 40, 30}, {0, 0, 40, 30}, 0xFF7A3FA0, 255, 0, 0},
      {{-100, -50, 400, 300}, {0, 0, 40, 30}, 0x807A3FA0, 255, 0, 0},
      {{3, 4, 37, 25}, {5, 2, 30, 28}, 0xFF7A3FA0, 100, 0, 0},
      {{3, 4, 37, 25}, {-2, -1, 36, 27}, 0xC0102030, 255, 2, 1},
      {{12, 10, 13, 11}, {0, 0, 40, 30}, 0xFFFFFFFF, 255, 0, 0},
      {{20, 20, 10, 10}, {0, 0, 40, 30}, 0xFFFFFFFF, 255, 0, 0},  // empty
  };
  std::mt19937 rng(3);
  for (const auto &t : cases)
    for (ZVGFillRule rule : {ZVGFillNonZero, ZVGFillEvenOdd}) {
      SCOPED_TRACE(::testing::Message() << "rect " << t.rect.left << "," << t.rect.top << " colour " << std::hex
                                        << t.colour);
      HeapPixMap ours(40, 30), theirs(40, 30);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ours.at(x, y) = theirs.at(x, y) = zv_test::randomPremultiplied(rng);
      for (int k = 0; k < 2; ++k) {
        HeapPixMap &into = k == 0 ? ours : theirs;
        into->setDrawingOrigin(t.originX, t.originY);
        ZVGContext c(into);
        c.setClip(t.clip);
        ASSERT_TRUE(c.setClipPath(star(), rule));
        c.setGlobalAlpha(t.alpha);
        c.setFillColour(t.colour);
        if (k == 0)
          ASSERT_TRUE(c.fillRect(t.rect, false));
        else
          ASSERT_TRUE(c.fillPath(rect(float(t.rect.left), float(t.rect.top), float(t.rect.right), float(t.rect.bottom)),
                                 ZVGFillNonZero));
      }
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(ours.at(x, y), theirs.at(x, y)) << "at " << x << "," << y;
    }
}

TEST_F(Context, WholePixelRectanglesOnTheIndirectRoadPaintAsTheirPaths) {
  std::mt19937 rng(4);
  for (ZVGCompOp op : {ZVG_COMP_SRC_OVER, ZVG_COMP_XOR, ZVG_COMP_SRC_IN, ZVG_COMP_SRC})
    for (uint32_t colour : {0x80FF8000u, 0xFF2040A0u})
      for (float blur : {-1.0f, 0.0f, 2.0f}) {
        // Without a shadow, source-over and source rectangles go straight
        // into the target (the latter stored, unlike its path).
        if ((op == ZVG_COMP_SRC_OVER || op == ZVG_COMP_SRC) && blur < 0) continue;
        SCOPED_TRACE(::testing::Message() << "op " << op << " colour " << std::hex << colour << " blur " << blur);
        HeapPixMap ours(40, 30), theirs(40, 30);
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) ours.at(x, y) = theirs.at(x, y) = zv_test::randomPremultiplied(rng);
        for (int k = 0; k < 2; ++k) {
          ZVGContext c(k == 0 ? ours : theirs);
          c.setClip(ZVRect<int>(2, 3, 38, 27));
          c.setBlendMode(op);
          c.setShadow(ZVPointF(3, 2), blur, blur < 0 ? 0 : 0xA0000000);
          c.setFillColour(colour);
          if (k == 0)
            ASSERT_TRUE(c.fillRect(ZVRect<int>(-4, 6, 30, 20), false));
          else
            ASSERT_TRUE(c.fillPath(rect(-4, 6, 30, 20), ZVGFillNonZero));
        }
        for (int y = 0; y < 30; ++y)
          for (int x = 0; x < 40; ++x) ASSERT_EQ(ours.at(x, y), theirs.at(x, y)) << "at " << x << "," << y;
      }
}

TEST_F(Context, ALaterClipPathReplacesTheEarlierOne) {
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 10, 30), ZVGFillNonZero));
  ASSERT_TRUE(c.setClipPath(rect(20, 0, 30, 30), ZVGFillNonZero));
  c.setFillColour(0xFFFFFFFF);
  c.fillPath(rect(0, 0, 40, 30), ZVGFillNonZero);
  EXPECT_EQ(target.at(5, 5), 0u);
  EXPECT_EQ(target.at(25, 5), 0xFFFFFFFFu);
  EXPECT_EQ(target->getClipMask(), c.getClipPath());
}

TEST_F(Context, BothRoadsHonourTheTargetsDrawingOrigin) {
  // Drawing at (x, y) into a pixmap with origin (3, 2) lands where drawing
  // at (x + 3, y + 2) lands without one, on every road.
  for (ZVGCompOp op : {ZVG_COMP_SRC_OVER, ZVG_COMP_XOR, ZVG_COMP_SRC_ATOP}) {
    for (float blur : {-1.0f, 0.0f, 3.0f}) {  // -1: no shadow
      HeapPixMap moved(40, 30), plain(40, 30);
      moved.fill(0x80402010);
      plain.fill(0x80402010);
      moved->setDrawingOrigin(3, 2);
      moved->setClipRect(ZVRect<int>(-3, -2, 37, 28));
      for (int k = 0; k < 2; ++k) {
        ZVGContext c(k == 0 ? moved : plain);
        c.setBlendMode(op);
        c.setShadow(ZVPointF(2, 3), blur, blur < 0 ? 0 : 0xC0000000);
        c.setFillColour(0xC0FF8000);
        c.fillPath(star(), ZVGFillNonZero);
      }
      int differing = 0;
      for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 37; ++x) differing += moved.at(x + 3, y + 2) != plain.at(x, y);
      EXPECT_EQ(differing, 0) << "op " << op << " blur " << blur;
    }
  }
}

TEST_F(Context, ClipPathsFollowTheTargetsDrawingOrigin) {
  target->setDrawingOrigin(3, 2);
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 10, 10), ZVGFillNonZero));
  c.setFillColour(0xFFFFFFFF);
  c.fillPath(rect(-3, -2, 37, 28), ZVGFillNonZero);
  EXPECT_EQ(target.at(3, 2), 0xFFFFFFFFu);  // user (0, 0)
  EXPECT_EQ(target.at(12, 11), 0xFFFFFFFFu);
  EXPECT_EQ(target.at(13, 5), 0u);
  EXPECT_EQ(target.at(1, 5), 0u);
}

// --- running out ----------------------------------------------------------------

TEST_F(Context, EachMissingPixmapIsLoggedAndLeaksNothing) {
  struct Case {
    ZVGCompOp op;
    int failAt;
    const char *message;
    bool result;
  } cases[] = {
      {ZVG_COMP_SRC_OVER, 0, "Couldn't allocate drawmap for composite/shadow\n", false},
      {ZVG_COMP_SRC_OVER, 1, "Couldn't allocate shadow alpha map\n", true},
      {ZVG_COMP_SRC_OVER, 2, "Couldn't allocate shadow alpha map\n", true},
      {ZVG_COMP_XOR, 3, "Couldn't create temporary shadow composite map", false},
      {ZVG_COMP_XOR, 4, "Couldn't create temporary source composite map", false},
      {ZVG_COMP_XOR, 5, "Couldn't create temporary blend composite map", false},
      {ZVG_COMP_XOR, 6, "Couldn't create temporary blend composite map", false},
  };
  for (const Case &t : cases) {
    target.fill(0xFF0000FF);
    platform.clearOutput();
    const long live = ZVMemoryTestSeam::liveBlocks();
    {
      ZVGContext c(target);
      c.setBlendMode(t.op);
      c.setShadow(ZVPointF(2, 2), 2, 0xFF000000);
      c.setFillColour(0xFFFF0000);
      platform.failAt = t.failAt;
      EXPECT_EQ(c.fillRect(ZVRect<int>(5, 5, 15, 15), false), t.result) << t.failAt;
      platform.failAt = -1;
    }
    EXPECT_EQ(platform.output(LOG_ERROR), t.message) << t.failAt;
    EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live) << t.failAt;
  }
}

TEST_F(Context, SaveIsAllOrNothingWhenMemoryRunsOut) {
  ZVGContext c(target);
  ASSERT_TRUE(c.setClipPath(rect(0, 0, 20, 20), ZVGFillNonZero));
  ZVGGradientF *g = ZVGGradientF::create();
  g->setRadial(false);
  g->addStop(0, 1, 0, 0, 1);
  c.setFillGradient(g);
  c.setStrokeGradient(g);
  zv_test::sweepAllocations([&] {
    const ZVGContextState *before = ZVGContextInternals::state(c);
    if (c.save()) {
      EXPECT_NE(ZVGContextInternals::state(c)->clipRegion, nullptr);
      EXPECT_NE(ZVGContextInternals::state(c)->fillServer, nullptr);
      EXPECT_NE(ZVGContextInternals::state(c)->strokeServer, nullptr);
      c.restore();
    } else {
      EXPECT_EQ(ZVGContextInternals::state(c), before);
      EXPECT_EQ(target->getClipMask(), before->clipRegion);
    }
  });
  ZVGGradientF::destroy(g);
}

TEST_F(Context, ADrawingTheProcessorCannotFinishAnswersFalse) {
  // Straight into the target: where the processor reports running out of
  // memory, for the fill or the stroke, the drawing answers false.
  const ZVGPathF path = star();
  int refused = 0;
  zv_test::sweepAllocations([&] {
    ZVGContext c(target);
    c.setStrokeThickness(3);
    c.setStrokeColour(0xC0E08000);
    refused += !c.drawPath(path);
  });
  EXPECT_GT(refused, 0);
}

TEST_F(Context, DrawingUnderAllocationFailureLeaksNothing) {
  zv_test::sweepAllocations([&] {
    ZVGContext c(target);
    c.setShadow(ZVPointF(1, 1), 2, 0xFF000000);
    c.setBlendMode(ZVG_COMP_SRC_ATOP);
    c.setClipPath(star(), ZVGFillEvenOdd);
    c.save();
    c.drawPath(star());
  });
}

// --- faults found with hostile values -------------------------------------------

TEST_F(Context, ClipPathsThatCannotBeBuiltAnswerFalseAndFailClosed) {
  auto failsClosed = [](ZVGContext &c, ZVPixMap *p, const ZVGPathF &path) {
    ASSERT_TRUE(c.save());
    EXPECT_FALSE(c.setClipPath(path, ZVGFillNonZero));
    EXPECT_TRUE(c.getClip().isEmpty());
    c.setFillColour(0xFFFFFFFF);
    c.fillRect(ZVRect<int>(0, 0, 40, 30), false);
    EXPECT_EQ(p->getPixel(5, 0), 0u);
    c.restore();
  };
  {
    // Over the rasteriser's cell budget: a zigzag of 600 lines, each
    // crossing 2000 pixels.
    ZVGPathF many;
    many.moveTo(ZVPointF(0, 0));
    for (int i = 0; i < 300; ++i) {
      many.lineTo(ZVPointF(2000, i + 0.25f));
      many.lineTo(ZVPointF(0, i + 0.5f));
    }
    many.closePath();
    target.fill(0);
    ZVGContext c(target);
    failsClosed(c, target, many);
  }
  {
    // A region's columns are 16-bit: a pixmap wider than that cannot be clipped by one.
    HeapPixMap wide(40000, 1);
    wide.fill(0);
    ZVGContext c(wide);
    failsClosed(c, wide, rect(0, 0, 10, 1));
  }
  // An allocation failing anywhere inside the clip's fill.
  const ZVGPathF shape = star();
  zv_test::sweepAllocations([&] {
    ZVGContext c(target);
    const bool built = c.setClipPath(shape, ZVGFillNonZero);
    EXPECT_EQ(built, !c.getClip().isEmpty());
    if (built) {
      ASSERT_NE(c.getClipPath(), nullptr);
      EXPECT_TRUE(c.getClipPath()->hasSpans());
    }
  });
}

TEST_F(Context, DrawingsThatCannotReachTheirTargetAnswerFalseOnEveryRoad) {
  HeapPixMap sixteen(40, 30, 16), twentyFour(40, 30, 24), refusing(40, 30);
  refusing->refuseLocks = true;
  struct Road {
    const char *what;
    ZVGCompOp op;
    bool shadow, clipPath;
  } roads[] = {
      {"direct", ZVG_COMP_SRC_OVER, false, false},
      {"shadow", ZVG_COMP_SRC_OVER, true, false},
      {"operator", ZVG_COMP_XOR, false, false},
      {"source", ZVG_COMP_SRC, false, false},
      {"shadow and operator", ZVG_COMP_SRC_IN, true, false},
      {"clip path", ZVG_COMP_SRC_OVER, false, true},
  };
  for (ZVPixMap *p : {static_cast<ZVPixMap *>(sixteen), static_cast<ZVPixMap *>(twentyFour),
                      static_cast<ZVPixMap *>(refusing)})
    for (const Road &r : roads) {
      SCOPED_TRACE(::testing::Message() << p->getBitsPerPixel() << " bits, " << r.what);
      ZVGContext c(p);
      c.setBlendMode(r.op);
      if (r.shadow) c.setShadow(ZVPointF(2, 2), 0, 0xFF000000);
      if (r.clipPath) {
        ASSERT_TRUE(c.setClipPath(rect(0, 0, 20, 20), ZVGFillNonZero));
      }
      c.setFillColour(0xFF00FF00);
      EXPECT_FALSE(c.fillPath(star(), ZVGFillNonZero));
      EXPECT_FALSE(c.fillRect(ZVRect<int>(2, 2, 12, 12), false));
      EXPECT_FALSE(c.fillRect(ZVRect<float>(2.5f, 2, 12, 12), false));
      EXPECT_FALSE(c.fillRect(ZVRect<int>(2, 2, 12, 12), true));
    }
}

TEST_F(Context, RotatedAndSkewedPlotsBringEverySourcePixel) {
  // Each turn, skew and rotation lands exactly as the transformed plot of
  // the same mapping without an area; under right-angle turns that is every
  // source pixel once.
  HeapPixMap image(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) image.at(x, y) = 0xFF000000u | uint32_t(y << 8) | uint32_t(x + 1);
  const float c30 = std::cos(0.5236f), s30 = std::sin(0.5236f);
  struct Case {
    const char *what;
    ZVTransformF transform;
    bool rightAngle;
  } cases[] = {
      {"quarter turn", ZVTransformF(0, 1, -1, 0, 20, 5), true},
      {"three quarters", ZVTransformF(0, -1, 1, 0, 5, 20), true},
      {"quarter turn, mirrored", ZVTransformF(0, 1, 1, 0, 5, 5), true},
      {"skew", ZVTransformF(1, 0, 0.5f, 1, 5, 5), false},
      {"thirty degrees", ZVTransformF(c30, s30, -s30, c30, 15, 3), false},
      {"thirty degrees, doubled", ZVTransformF(2 * c30, 2 * s30, -2 * s30, 2 * c30, 15, 3), false},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.what);
    const ZVRect<float> where(2, 3, 7, 6);
    target.fill(0);
    {
      ZVGContext c(target);
      c.setTransform(t.transform);
      c.plotPixMap(image.get(), ZVRect<float>(0, 0, 5, 3), where);
    }
    ZVTransformF mapping = t.transform, move;
    move.translate(where.left, where.top);
    mapping *= move;
    HeapPixMap reference(40, 30);
    reference.fill(0);
    reference->plot(image, ZVRect<int>(-1000, -1000, 1000, 1000), ZVTransform(mapping), ZVPixMap::QUALITY_NEAREST, 255);
    std::vector<int> seen(15, 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(target.at(x, y), reference.at(x, y)) << "at " << x << "," << y;
        const uint32_t v = target.at(x, y);
        if (v != 0) ++seen[((v >> 8) & 255) * 5 + (v & 255) - 1];
      }
    if (t.rightAngle) {
      for (int i = 0; i < 15; ++i) EXPECT_EQ(seen[i], 1) << "source pixel " << i;
    }
  }
}
