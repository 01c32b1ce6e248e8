// The filter factory and the filter primitives: their own rules, bad input,
// and rsvg-convert as the oracle on small SVG filter documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "tests/support/AllocationSweep.h"
#include "RsvgOracle.h"
#include "tests/graphics/ConvolveReference.h"
#include "core/ZVArray.h"
#include "graphics/ZVGContext.h"
#include "graphics/ZVGFilterColourMatrix.h"
#include "graphics/ZVGFilterComponentTransfer.h"
#include "graphics/ZVGFilterConvolveMatrix.h"
#include "graphics/ZVGFilterDisplacementMap.h"
#include "graphics/ZVGFilterFactory.h"
#include "graphics/ZVGFilterFlood.h"
#include "graphics/ZVGFilterLighting.h"
#include "graphics/ZVGFilterMerge.h"
#include "graphics/ZVGFilterMorphology.h"
#include "graphics/ZVGFilterPlot.h"
#include "graphics/internal/ZVGContextInternals.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;
using zv_test::HeapPixMap;
using zv_test::channelDistance;
using zv_test::fillExactRandom;
using zv_test::premultipliedOf;
using zv_test::referenceConvolve;
using zv_test::rsvgRender;
using zv_test::straightOf;

namespace {

// --- host-side doubles ----------------------------------------------------------

class DistantLight : public ZVGFilterLight {
public:
  DistantLight(double azimuth, double elevation) {
    const double az = azimuth * M_PI / 180, el = elevation * M_PI / 180;
    l[0] = static_cast<float>(std::cos(az) * std::cos(el));
    l[1] = static_cast<float>(std::sin(az) * std::cos(el));
    l[2] = static_cast<float>(std::sin(el));
    kind = Distant;
  }
  void lightVector(float v[3]) override { v[0] = l[0], v[1] = l[1], v[2] = l[2]; }
  float l[3];
};

class PointLight : public ZVGFilterLight {
public:
  PointLight(float x, float y, float z) : p{x, y, z} { kind = Point; }
  void lightVector(float v[3]) override {
    v[0] = p[0] - v[0], v[1] = p[1] - v[1], v[2] = p[2] - v[2];
    ZVGFilter::normalise(v);
  }
  float p[3];
};

// Counts its deletions, to check who owns it.
class CountedLight : public DistantLight {
public:
  explicit CountedLight(int *deleted) : DistantLight(0, 90), m_deleted(deleted) {}
  ~CountedLight() override { ++*m_deleted; }

private:
  int *m_deleted;
};

class GammaFunction : public ZVGFilterTransferFunction {
public:
  GammaFunction(double amplitude, double exponent, double offset) : a(amplitude), e(exponent), o(offset) {}
  float transfer(float v) override { return static_cast<float>(a * std::pow(v, e) + o); }
  double a, e, o;
};

class LinearFunction : public ZVGFilterTransferFunction {
public:
  LinearFunction(double slope, double intercept) : s(slope), i(intercept) {}
  float transfer(float v) override { return static_cast<float>(s * v + i); }
  double s, i;
};

// 1 from its argument 1.0 up, else 0: tells a full channel from one a
// rounding short of it.
class StepAtOne : public ZVGFilterTransferFunction {
public:
  float transfer(float v) override { return v >= 1.0f ? 1.0f : 0.0f; }
};

// --- comparisons ----------------------------------------------------------------

// Pixels whose straight form differs from rsvg's.
template <class Skip>
int straightMismatches(const HeapPixMap &ours, const std::vector<uint32_t> &theirs, std::string *first, Skip skip) {
  int n = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x) {
      if (skip(x, y)) continue;
      const uint32_t a = straightOf(ours.at(x, y)), b = theirs[static_cast<size_t>(y) * ours.width() + x];
      if (a != b) {
        if (n++ == 0 && first) {
          std::ostringstream s;
          s << std::hex << "at " << std::dec << x << "," << y << std::hex << " ours " << ours.at(x, y) << " (straight "
            << a << ") rsvg " << b;
          *first = s.str();
        }
      }
    }
  return n;
}

int worstPremultiplied(const HeapPixMap &ours, const std::vector<uint32_t> &theirs) {
  int worst = 0;
  for (int y = 0; y < ours.height(); ++y)
    for (int x = 0; x < ours.width(); ++x)
      worst = std::max(worst, channelDistance(ours.at(x, y), premultipliedOf(theirs[static_cast<size_t>(y) * ours.width() + x])));
  return worst;
}

ZVArray<ZVPixMap *, 1> inputsOf(std::initializer_list<ZVPixMap *> list) {
  ZVArray<ZVPixMap *, 1> a;
  for (ZVPixMap *p : list) a.append(p);
  return a;
}

bool setKernel(ZVGFilterConvolveMatrix &f, int columns, int rows, const std::vector<float> &values) {
  if (!f.getKernel().resize(columns, rows, 0.0f)) return false;
  for (size_t i = 0; i < values.size(); ++i) f.getKernel().values[static_cast<unsigned>(i)] = values[i];
  return true;
}

class Filters : public ::testing::Test {
protected:
  Filters() : src(12, 10), dst(12, 10) {
    std::mt19937 rng(21);
    fillExactRandom(src, rng);
    dst.fill(0x5A5A5A5A);
  }

  // The region and the clear rectangle are the whole pixmap.
  template <class F> void wholePixmap(F &f) {
    f.setRegion(ZVRect<int>(0, 0, src.width(), src.height()));
    f.setClearRect(ZVRect<int>(0, 0, src.width(), src.height()));
  }

  ZVTestPlatform platform;
  HeapPixMap src, dst;
  ZVGFilterFactory factory;
};

// --- factory ----------------------------------------------------------------------

TEST_F(Filters, FactoryMakesEachTypeAndNothingElse) {
  for (int type = 1; type <= 11; ++type) {
    ZVGFilter *f = factory.create(type);
    ASSERT_NE(f, nullptr) << type;
    EXPECT_EQ(f->getType(), type);
    if (type == ZVGFilter::ConvolveMatrix) {
      const ZVGFilterMatrix &k = static_cast<ZVGFilterConvolveMatrix *>(f)->getKernel();
      EXPECT_EQ(k.columns, 1);
      EXPECT_EQ(k.rows, 1);
      EXPECT_EQ(k.values[0], 0.0f);
    }
    factory.destroy(f);
  }
  for (int type : {0, 12, -1, 1000}) EXPECT_EQ(factory.create(type), nullptr) << type;
  factory.destroy(nullptr);
}

TEST_F(Filters, FactoryCreationSurvivesEveryAllocationFailure) {
  for (int type = 1; type <= 11; ++type)
    zv_test::sweepAllocations([&] {
      ZVGFilter *f = factory.create(type);
      if (f) {
        EXPECT_EQ(f->getType(), type);
      }
      factory.destroy(f);
    });
}

TEST_F(Filters, PlatformOwnsOneFactory) {
  // initialiseGlobals makes it, finalise deletes it (the test platform's
  // other services may be missing: only the factory is looked at).
  platform.initialiseGlobals();
  EXPECT_NE(platform.getFilterFactory(), nullptr);
  platform.finalise();
  EXPECT_EQ(platform.getFilterFactory(), nullptr);
}

// --- convolution --------------------------------------------------------------------

TEST_F(Filters, ConvolutionOfOnesOverWhiteClampsAtWhite) {
  HeapPixMap white(5, 5), out(5, 5);
  white.fill(0xFFFFFFFF);
  ZVGFilterConvolveMatrix f;
  f.setRegion(ZVRect<int>(0, 0, 5, 5));
  ASSERT_TRUE(f.getKernel().resize(3, 3, 1.0f));
  ASSERT_TRUE(f.apply(white, out, 0, 0));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(out.at(x, y), 0xFFFFFFFFu);
}

TEST_F(Filters, ConvolutionWindowWhollyOutsideLeavesThePixel) {
  ZVGFilterConvolveMatrix f;
  wholePixmap(f);
  ASSERT_TRUE(setKernel(f, 1, 1, {1.0f}));
  ASSERT_TRUE(f.apply(src, dst, 5, 0));
  // Columns whose window (x + 5) lies outside keep their old value.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(dst.at(x, y), x + 5 < 12 ? src.at(x + 5, y) : 0x5A5A5A5Au);
}

TEST_F(Filters, ConvolutionNegativeWeightsGiveValidPixels) {
  ZVGFilterConvolveMatrix f;
  wholePixmap(f);
  ASSERT_TRUE(setKernel(f, 3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}));
  ASSERT_TRUE(f.apply(src, dst, 0, 0));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_LE(zv_test::channelOf(dst.at(x, y), c), zv_test::channelOf(dst.at(x, y), 3));
}

TEST_F(Filters, ConvolutionRefusals) {
  ZVGFilterConvolveMatrix f;
  wholePixmap(f);
  HeapPixMap other(3, 3);
  EXPECT_FALSE(f.apply(src, other, 0, 0)) << "incompatible";
  EXPECT_FALSE(f.apply(src, src, 0, 0)) << "in place";
  EXPECT_FALSE(f.apply(src, dst, 0, 0)) << "empty kernel";
  ASSERT_TRUE(f.getKernel().resize(65, 65, 0.01f));
  EXPECT_FALSE(f.apply(src, dst, 0, 0)) << "above the cap";
  ASSERT_TRUE(f.getKernel().resize(1, ZVGFilterConvolveMatrix::kMaxKernelEntries, 0.0f));
  EXPECT_TRUE(f.apply(src, dst, 0, 0)) << "at the cap";
  f.getKernel().values.removeAt(0);
  EXPECT_FALSE(f.apply(src, dst, 0, 0)) << "values and size disagree";
  ASSERT_TRUE(f.getKernel().resize(1, 1, 1.0f));
  HeapPixMap unlockable(12, 10);
  unlockable->refuseLocks = true;
  EXPECT_FALSE(f.apply(src, unlockable, 0, 0)) << "no lock";
  EXPECT_FALSE(f.getKernel().resize(-1, 3, 0.0f));
  EXPECT_FALSE(f.getKernel().resize(0x10000, 0x10000, 0.0f));
}

TEST_F(Filters, ConvolutionIsTheSeparableShadowBlur) {
  // A row kernel then a column kernel equals their outer product.
  const std::vector<float> g = {0.25f, 0.5f, 0.25f};
  HeapPixMap mid(12, 10), twoPass(12, 10), onePass(12, 10);
  ZVGFilterConvolveMatrix f;
  wholePixmap(f);
  ASSERT_TRUE(setKernel(f, 3, 1, g));
  ASSERT_TRUE(f.apply(src, mid, 0, 0));
  ASSERT_TRUE(setKernel(f, 1, 3, g));
  ASSERT_TRUE(f.apply(mid, twoPass, 0, 0));
  std::vector<float> outer;
  for (float a : g)
    for (float b : g) outer.push_back(a * b);
  ASSERT_TRUE(setKernel(f, 3, 3, outer));
  ASSERT_TRUE(f.apply(src, onePass, 0, 0));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_LE(channelDistance(twoPass.at(x, y), onePass.at(x, y)), 1);
}

std::vector<float> gaussianOf(float blur) {
  std::vector<float> k(ZVGContextInternals::kMaxShadowKernel);
  k.resize(ZVGContextInternals::shadowKernel(blur, 1, k.data()));
  return k;
}

TEST_F(Filters, ConvolutionMatchesTheDefinitionBitForBit) {
  const std::vector<float> sharpen = {-1, -1, -1, -1, 9, -1, -1, -1, -1};
  std::vector<float> wide(7 * 5);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = 0.01f * float(i % 9) - 0.02f;
  const float inf = INFINITY, nan = NAN;
  const struct {
    int width, height;
    bool alphaOnly;
    int columns, rows;
    std::vector<float> kernel;
    int ox, oy;
    ZVRect<int> region;  // empty: the whole pixmap
  } cases[] = {
      // The shadow's passes: alpha maps, Gaussian rows and columns.
      {40, 30, true, 31, 1, gaussianOf(10), 0, 0, {}},
      {40, 30, true, 1, 31, gaussianOf(10), 0, 0, {}},
      {17, 50, true, 7, 1, gaussianOf(2), 0, 0, {}},
      {17, 50, true, 1, 7, gaussianOf(2), 0, 0, {}},
      {5, 3, true, 129, 1, gaussianOf(42.7f), 0, 0, {}},     // kernel wider than the map
      {3, 140, true, 1, 129, gaussianOf(42.7f), 0, 0, {}},
      {61, 9, true, 19, 1, gaussianOf(6.3f), 0, 0, {}},
      // Colour, two dimensions, offsets, partial regions.
      {40, 30, false, 31, 1, gaussianOf(10), 0, 0, {}},
      {23, 21, false, 3, 3, sharpen, 0, 0, {}},
      {23, 21, false, 7, 5, wide, 2, -3, {}},
      {23, 21, false, 7, 5, wide, -30, 1, {}},  // some windows wholly outside
      {23, 21, false, 4, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.4f, 0.3f, 0.2f, 0.1f}, 1, 1, {3, 2, 19, 20}},
      {23, 21, false, 7, 5, wide, 0, 0, {-5, 7, 100, 12}},
      {23, 21, false, 3, 3, sharpen, 40000, 0, {}},  // every window outside
      // Non-finite weights.
      {23, 21, false, 3, 1, {0.5f, inf, 0.5f}, 0, 0, {}},
      {23, 21, true, 1, 3, {0.5f, nan, 0.5f}, 0, 0, {}},
  };
  std::mt19937 rng(5);
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " kernel " << c.columns << "x" << c.rows
                                      << " offset " << c.ox << "," << c.oy);
    HeapPixMap in(c.width, c.height), ours(c.width, c.height), expected(c.width, c.height);
    fillExactRandom(in, rng);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        if (c.alphaOnly) in.at(x, y) &= 0xFF000000u;
        ours.at(x, y) = expected.at(x, y) = 0x5A5A5A5A;
      }
    const ZVRect<int> region = c.region.isEmpty() ? ZVRect<int>(0, 0, c.width, c.height) : c.region;
    ZVGFilterConvolveMatrix f;
    f.setRegion(region);
    ASSERT_TRUE(setKernel(f, c.columns, c.rows, c.kernel));
    ASSERT_TRUE(f.apply(in, ours, c.ox, c.oy));
    referenceConvolve(in, expected, region, c.columns, c.rows, c.kernel, c.ox, c.oy);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(ours.at(x, y), expected.at(x, y)) << "at " << x << "," << y;
  }
}

TEST_F(Filters, ConvolutionWithoutWorkingMemoryGivesTheSamePixels) {
  HeapPixMap in(40, 30), expected(40, 30), ours(40, 30);
  std::mt19937 rng(8);
  fillExactRandom(in, rng);
  const std::vector<float> k = gaussianOf(4);
  ZVGFilterConvolveMatrix f;
  f.setRegion(ZVRect<int>(0, 0, 40, 30));
  ASSERT_TRUE(setKernel(f, static_cast<int>(k.size()), 1, k));
  referenceConvolve(in, expected, ZVRect<int>(0, 0, 40, 30), static_cast<int>(k.size()), 1, k, 0, 0);
  zv_test::sweepAllocations([&] {
    ours.fill(0);
    EXPECT_TRUE(f.apply(in, ours, 0, 0));
    EXPECT_EQ(std::memcmp(ours.bytes(), expected.bytes(), 40 * 30 * 4), 0);
  });
}

// --- morphology ---------------------------------------------------------------------

TEST_F(Filters, MorphologyOfOnePixelCopiesTheRegionAndClearsTheRest) {
  ZVGFilterMorphology f;
  f.setRegion(ZVRect<int>(2, 2, 8, 6));
  f.setClearRect(ZVRect<int>(0, 0, 12, 10));
  for (int w : {0, 1}) {
    ASSERT_TRUE(f.apply(src, dst, static_cast<uint16_t>(w), 1, true));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(dst.at(x, y), x >= 2 && x < 8 && y >= 2 && y < 6 ? src.at(x, y) : 0u) << w;
  }
}

TEST_F(Filters, MorphologyFoldsEachChannelOverTheWindow) {
  HeapPixMap in(5, 1), out(5, 1);
  const uint32_t row[5] = {0xFF102030, 0x80804000, 0xFF00FF00, 0x00000000, 0xFFFFFFFF};
  for (int x = 0; x < 5; ++x) in.at(x, 0) = row[x];
  ZVGFilterMorphology f;
  f.setRegion(ZVRect<int>(0, 0, 5, 1));
  ASSERT_TRUE(f.apply(in, out, 3, 1, false));
  EXPECT_EQ(out.at(0, 0), 0xFF804030u);  // columns 0-1
  EXPECT_EQ(out.at(1, 0), 0xFF80FF30u);  // columns 0-2
  EXPECT_EQ(out.at(4, 0), 0xFFFFFFFFu);
  ASSERT_TRUE(f.apply(in, out, 3, 1, true));
  EXPECT_EQ(out.at(1, 0), 0x80002000u);  // columns 0-2: minima per channel
  EXPECT_EQ(out.at(3, 0), 0u);
  // An even window reaches one further left than right: columns x - 1 .. x.
  ASSERT_TRUE(f.apply(in, out, 2, 1, false));
  EXPECT_EQ(out.at(1, 0), 0xFF804030u);
}

TEST_F(Filters, MorphologyMatchesThePlainReference) {
  std::mt19937 rng(23);
  for (int n = 0; n < 60; ++n) {
    const int w = static_cast<int>(rng() % 8), h = static_cast<int>(rng() % 8);
    const bool erode = rng() & 1;
    const ZVRect<int> region(static_cast<int>(rng() % 5) - 2, static_cast<int>(rng() % 5) - 2,
                             8 + static_cast<int>(rng() % 6), 6 + static_cast<int>(rng() % 6));
    ZVGFilterMorphology f;
    f.setRegion(region);
    ASSERT_TRUE(f.apply(src, dst, static_cast<uint16_t>(w), static_cast<uint16_t>(h), erode));
    for (int y = std::max(0, region.top); y < std::min(10, region.bottom); ++y)
      for (int x = std::max(0, region.left); x < std::min(12, region.right); ++x) {
        uint32_t expected = 0;
        for (int c = 0; c < 32; c += 8) {
          uint32_t v = (src.at(x, y) >> c) & 255;
          for (int yy = y - h / 2; yy < y - h / 2 + h; ++yy)
            for (int xx = x - w / 2; xx < x - w / 2 + w; ++xx)
              if (xx >= 0 && xx < 12 && yy >= 0 && yy < 10) {
                const uint32_t u = (src.at(xx, yy) >> c) & 255;
                v = erode ? std::min(v, u) : std::max(v, u);
              }
          expected |= v << c;
        }
        ASSERT_EQ(dst.at(x, y), expected) << "case " << n << " at " << x << "," << y;
      }
  }
}

TEST_F(Filters, MorphologyRefusalsAndCap) {
  ZVGFilterMorphology f;
  wholePixmap(f);
  HeapPixMap other(3, 3);
  EXPECT_FALSE(f.apply(src, other, 3, 3, true));
  EXPECT_FALSE(f.apply(src, src, 3, 3, true));
  EXPECT_EQ(dst.at(0, 0), 0x5A5A5A5Au) << "refused before clearing";
  // A window beyond the cap behaves as the cap.
  HeapPixMap capped(12, 10);
  ASSERT_TRUE(f.apply(src, dst, 65535, 65535, false));
  ASSERT_TRUE(f.apply(src, capped, ZVGFilterMorphology::kMaxWindow, ZVGFilterMorphology::kMaxWindow, false));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(dst.at(x, y), capped.at(x, y));
  zv_test::sweepAllocations([&] {
    HeapPixMap out(12, 10);
    if (out.get()) f.apply(src, out, 5, 5, true);
  });
}

// --- component transfer and colour matrix -----------------------------------------

TEST_F(Filters, ComponentTransferWithoutFunctionsKeepsPremultipliedPixels) {
  // Every pixel that is the premultiplication of some straight colour.
  HeapPixMap in(256, 256), out(256, 256);
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      uint8_t r = static_cast<uint8_t>(c), g = static_cast<uint8_t>(255 - c), b = static_cast<uint8_t>(c / 2);
      ZVGFilter::premultiply(r, g, b, static_cast<uint8_t>(a));
      in.at(c, a) = (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    }
  ZVGFilterComponentTransfer f;
  f.setRegion(ZVRect<int>(0, 0, 256, 256));
  ASSERT_TRUE(f.apply(in, out));
  int differing = 0;
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      EXPECT_LE(channelDistance(out.at(c, a), in.at(c, a)), 1);
      differing += out.at(c, a) != in.at(c, a);
    }
  EXPECT_EQ(out.at(5, 0), 0u) << "alpha 0 gives transparent black";
  RecordProperty("ComponentTransferRoundTripDiffering", differing);
}

TEST_F(Filters, ComponentTransferOwnsItsFunctions) {
  ZVGFilterComponentTransfer *f =
      static_cast<ZVGFilterComponentTransfer *>(factory.create(ZVGFilter::ComponentTransfer));
  ASSERT_NE(f, nullptr);
  f->setFunction(ZVGFilterComponentTransfer::Red, new LinearFunction(0, 1));
  f->setFunction(ZVGFilterComponentTransfer::Red, new LinearFunction(0, 0.5));  // replaces, deleting
  f->setFunction(ZVGFilterComponentTransfer::Alpha, new LinearFunction(-1, -1));
  wholePixmap(*f);
  ASSERT_TRUE(f->apply(src, dst));
  EXPECT_EQ(dst.at(0, 0), 0u) << "alpha mapped below 0 clamps to 0";
  factory.destroy(f);  // deletes the two functions: AddressSanitizer checks the leak
}

TEST_F(Filters, ColourMatrixIdentityAndWrongShapes) {
  ZVGFilterColourMatrix f;
  wholePixmap(f);
  ZVGFilterMatrix identity;
  ASSERT_TRUE(identity.resize(5, 4, 0.0f));
  for (int i = 0; i < 4; ++i) identity.values[static_cast<unsigned>(i * 5 + i)] = 1.0f;
  ASSERT_TRUE(f.apply(src, dst, identity));
  // Unpremultiplying and premultiplying again truncates once each way: at
  // most one apart.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_LE(channelDistance(dst.at(x, y), src.at(x, y)), 1);
  ZVGFilterMatrix four;
  ASSERT_TRUE(four.resize(4, 4, 1.0f));
  ASSERT_TRUE(f.apply(src, dst, four));
  EXPECT_EQ(dst.at(3, 3), 0u) << "not 5 columns: all 0";
  EXPECT_FALSE(f.apply(src, src, identity));
}

// --- displacement -------------------------------------------------------------------

TEST_F(Filters, DisplacementByAHalfGreyMap) {
  HeapPixMap map(12, 10);
  map.fill(0xFF808080);
  ZVGFilterDisplacementMap f;
  wholePixmap(f);
  // (128 / 255 - 0.5) * 100 = 0.196 truncates to 0: a copy.
  ASSERT_TRUE(f.apply(inputsOf({src, map}), dst, 'R', 'G', 100, 100));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(dst.at(x, y), src.at(x, y));
  // At 1000 every pixel comes from one to the right and one below.
  ASSERT_TRUE(f.apply(inputsOf({src, map}), dst, 'B', 'A', 1000, 0));
  EXPECT_EQ(dst.at(3, 4), src.at(4, 4));
  EXPECT_EQ(dst.at(11, 4), 0u) << "outside the image: stays cleared";
}

TEST_F(Filters, AColourEqualToItsAlphaIsAFullChannel) {
  // White at alpha 41 is (41 / 255) / (41 / 255) = 1 in every straight
  // channel; through 41 times the reciprocal of 41 it would be 0.99999994.
  HeapPixMap white(12, 10), out(12, 10);
  white.fill(0x29292929);
  ZVGFilterComponentTransfer t;
  t.setRegion(ZVRect<int>(0, 0, 12, 10));
  t.setFunction(ZVGFilterComponentTransfer::Red, new StepAtOne);
  ASSERT_TRUE(t.apply(white, out));
  EXPECT_EQ(out.at(2, 2), 0x29292929u);
  // Displacement: (1 - 0.5) x 2 = 1 column to the right.
  ZVGFilterDisplacementMap d;
  wholePixmap(d);
  ASSERT_TRUE(d.apply(inputsOf({src, white}), dst, 'R', 'A', 2, 0));
  EXPECT_EQ(dst.at(3, 4), src.at(4, 4));
  EXPECT_EQ(dst.at(11, 4), 0u);
}

TEST_F(Filters, DisplacementBadInput) {
  HeapPixMap map(12, 10), small(3, 3);
  map.fill(0xFFFFFFFF);
  ZVGFilterDisplacementMap f;
  wholePixmap(f);
  EXPECT_FALSE(f.apply(inputsOf({src}), dst, 'R', 'G', 1, 1));
  EXPECT_FALSE(f.apply(inputsOf({src, small}), dst, 'R', 'G', 1, 1));
  EXPECT_EQ(dst.at(0, 0), 0x5A5A5A5Au) << "refused before clearing";
  EXPECT_FALSE(f.apply(inputsOf({src, map}), dst, 'X', 'G', 1, 1));
  EXPECT_EQ(dst.at(0, 0), 0u) << "a bad channel is found after clearing";
  // Scales that would overflow an int, and NaN, are defined.
  EXPECT_TRUE(f.apply(inputsOf({src, map}), dst, 'R', 'G', 1e30f, -1e30f));
  EXPECT_TRUE(f.apply(inputsOf({src, map}), dst, 'R', 'G', std::nanf(""), std::nanf("")));
  EXPECT_EQ(dst.at(5, 5), src.at(5, 5));
  HeapPixMap unlockable(12, 10);
  unlockable->refuseLocks = true;
  EXPECT_FALSE(f.apply(inputsOf({src, unlockable}), dst, 'R', 'G', 1, 1));
}

// --- lighting -----------------------------------------------------------------------

TEST_F(Filters, LightingNeedsALightAndPositiveUnitLengths) {
  ZVGFilterDiffuseLighting f;
  wholePixmap(f);
  EXPECT_FALSE(f.apply(src, dst, 1, 1, ZVColour(0xFFFFFFFF)));
  EXPECT_EQ(dst.at(0, 0), 0x5A5A5A5Au);
  for (float unit : {0.0f, -1.0f, std::nanf("")}) {
    DistantLight *light = new DistantLight(0, 45);
    light->kernelUnitLengthY = unit;
    f.setLight(light);
    EXPECT_FALSE(f.apply(src, dst, 1, 1, ZVColour(0xFFFFFFFF))) << unit;
  }
  f.setLight(new DistantLight(0, 45));
  EXPECT_FALSE(f.apply(src, src, 1, 1, ZVColour(0xFFFFFFFF)));
  EXPECT_TRUE(f.apply(src, dst, 1, 1, ZVColour(0xFFFFFFFF)));
  EXPECT_TRUE(f.apply(src, dst, 1, 1, ZVColour(0xFFFFFFFF))) << "the light stays for the next apply";
}

TEST_F(Filters, LightingFilterOwnsItsLight) {
  int deleted = 0;
  {
    ZVGFilterSpecularLighting f;
    f.setLight(new CountedLight(&deleted));
    f.setLight(new CountedLight(&deleted));
    EXPECT_EQ(deleted, 1);
    wholePixmap(f);
    EXPECT_TRUE(f.apply(src, dst, 1, 1, 1, ZVColour(0xFFFFFFFF)));
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 2);
}

TEST_F(Filters, DiffuseLightBehindTheSurfaceIsBlack) {
  HeapPixMap flat(4, 4), out(4, 4);
  flat.fill(0xFF000000);
  ZVGFilterDiffuseLighting f;
  f.setRegion(ZVRect<int>(0, 0, 4, 4));
  f.setLight(new DistantLight(0, -30));
  ASSERT_TRUE(f.apply(flat, out, 5, 1, ZVColour(0xFFFFFFFF)));
  EXPECT_EQ(out.at(1, 1), 0xFF000000u);
  // Straight above a flat surface: N.L = 1, the lighting colour itself.
  f.setLight(new DistantLight(0, 90));
  ASSERT_TRUE(f.apply(flat, out, 5, 1, ZVColour(0xFF804020)));
  EXPECT_EQ(out.at(2, 2), 0xFF804020u);
  // The byte scale comes last: (1.05 x 180 / 255) x 255 is 188.99998 in
  // floats, truncated to 188 (scaling kd by 255 first would give 189).
  ASSERT_TRUE(f.apply(flat, out, 5, 1.05f, ZVColour(0xFFB4B4B4)));
  EXPECT_EQ(out.at(2, 2), 0xFFBCBCBCu);
}

TEST_F(Filters, KernelUnitLengthTwoSamplesTwoPixelsAway) {
  // Alpha rises by one step every four columns: neighbours one pixel away
  // see the step only next to it, neighbours two away see it further out.
  HeapPixMap ramp(12, 3), near(12, 3), far(12, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) ramp.at(x, y) = static_cast<uint32_t>((x / 4) * 40) << 24;
  ZVGFilterDiffuseLighting f;
  f.setRegion(ZVRect<int>(0, 0, 12, 3));
  f.setLight(new DistantLight(0, 90));
  ASSERT_TRUE(f.apply(ramp, near, 4, 1, ZVColour(0xFFFFFFFF)));
  DistantLight *light = new DistantLight(0, 90);
  light->kernelUnitLengthX = 2;
  f.setLight(light);
  ASSERT_TRUE(f.apply(ramp, far, 4, 1, ZVColour(0xFFFFFFFF)));
  EXPECT_LT(near.at(4, 1) & 255, 255u) << "next to the step: a slope";
  EXPECT_EQ(near.at(5, 1), 0xFFFFFFFFu) << "one pixel away from it: flat";
  EXPECT_LT(far.at(5, 1) & 255, 255u) << "two pixels away: still the slope";
  EXPECT_EQ(far.at(5, 1), far.at(6, 1));
}

// --- flood, merge, plot -------------------------------------------------------------

TEST_F(Filters, FloodMergeAndPlot) {
  ZVGFilterFlood flood;
  ASSERT_TRUE(flood.apply(ZVColour(0x80400000), dst, ZVRect<int>(1, 1, 3, 3)));
  EXPECT_EQ(dst.at(1, 1), 0x80400000u);
  EXPECT_EQ(dst.at(3, 3), 0x5A5A5A5Au);

  ZVGFilterMerge merge;
  wholePixmap(merge);
  EXPECT_FALSE(merge.apply(inputsOf({}), dst));
  EXPECT_FALSE(merge.apply(inputsOf({src, dst}), dst));
  HeapPixMap top(12, 10);
  top.at(2, 2) = 0xFF00FF00;
  ASSERT_TRUE(merge.apply(inputsOf({src, top}), dst));
  EXPECT_EQ(dst.at(2, 2), 0xFF00FF00u);
  EXPECT_EQ(dst.at(3, 3), src.at(3, 3));

  ZVGFilterPlot plot;
  plot.setRegion(ZVRect<int>(0, 0, 6, 5));
  plot.setClearRect(ZVRect<int>(0, 0, 12, 10));
  ASSERT_TRUE(plot.apply(src, dst, ZVRect<int>(6, 5, 12, 10)));
  EXPECT_EQ(dst.at(6, 5), src.at(0, 0));
  EXPECT_EQ(dst.at(11, 9), src.at(5, 4));
  EXPECT_EQ(dst.at(0, 0), 0u);
}

// --- rsvg-convert as the oracle -----------------------------------------------------

class FiltersAgainstRsvg : public Filters {
protected:
  void SetUp() override {
    if (!zv_test::haveRsvg()) GTEST_SKIP() << "rsvg-convert is not installed";
  }

  // Every pixel for which skip(x, y) is false is the same as rsvg's.
  template <class Skip>
  void expectExact(const std::vector<uint32_t> &theirs, const char *what, Skip skip) {
    ASSERT_EQ(theirs.size(), static_cast<size_t>(dst.width() * dst.height())) << what << ": rsvg-convert failed";
    std::string first;
    EXPECT_EQ(straightMismatches(dst, theirs, &first, skip), 0) << what << ": first " << first;
  }
  void expectExact(const std::vector<uint32_t> &theirs, const char *what) {
    expectExact(theirs, what, [](int, int) { return false; });
  }
  void expectWithin(const std::vector<uint32_t> &theirs, int tolerance, const char *what) {
    ASSERT_EQ(theirs.size(), static_cast<size_t>(dst.width() * dst.height())) << what << ": rsvg-convert failed";
    EXPECT_LE(worstPremultiplied(dst, theirs), tolerance) << what;
  }
};

TEST_F(FiltersAgainstRsvg, Morphology) {
  const struct {
    int rx, ry;
    bool erode;
  } cases[] = {{1, 1, true}, {1, 1, false}, {2, 1, true}, {0, 2, false}, {3, 2, false}};
  for (const auto &c : cases) {
    ZVGFilterMorphology f;
    wholePixmap(f);
    ASSERT_TRUE(f.apply(src, dst, static_cast<uint16_t>(2 * c.rx + 1), static_cast<uint16_t>(2 * c.ry + 1), c.erode));
    std::string doc = "<feMorphology operator='" + std::string(c.erode ? "erode" : "dilate") + "' radius='" +
                      std::to_string(c.rx) + " " + std::to_string(c.ry) + "'/>";
    if (c.rx == 0 || c.ry == 0) continue;  // SVG disables a zero radius
    // rsvg-convert 2.54 lets an eroding window reach past the right edge
    // and take a transparent pixel there; the windows are cut to the source
    // here, so an erosion differs in the last rx columns; some pixels of the
    // other edges' bands take a transparent pixel from outside as well.
    const int w = dst.width(), h = dst.height(), rx = c.rx, ry = c.ry;
    const bool erode = c.erode;
    expectExact(rsvgRender(src, doc), doc.c_str(), [=](int x, int y) {
      return erode && (x >= w - rx || x < rx || y >= h - ry || y < ry);
    });
  }
}

TEST_F(FiltersAgainstRsvg, DisplacementMap) {
  // rsvg-convert samples the image between pixels at fractional offsets and
  // floors them where the primitive truncates, so the map's channels are 0
  // or 255 and the scales even: every offset is a whole +-scale/2 in both.
  // rsvg-convert 2.54 also reads a wrong pixel when a sample lands in the
  // image's last column or row; those pixels are left out.
  std::mt19937 rng(31);
  HeapPixMap map(12, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      map.at(x, y) = 0xFF000000u | (rng() & 1 ? 0xFF0000u : 0) | (rng() & 1 ? 0xFF00u : 0) | (rng() & 1 ? 0xFFu : 0);
  for (float scale : {2.0f, 4.0f, 6.0f}) {
    ZVGFilterDisplacementMap f;
    wholePixmap(f);
    ASSERT_TRUE(f.apply(inputsOf({src, map}), dst, 'R', 'B', scale, scale));
    const std::string doc = zv_test::feImage(map, "map") +
                            "<feDisplacementMap in='SourceGraphic' in2='map' scale='" + std::to_string(scale) +
                            "' xChannelSelector='R' yChannelSelector='B'/>";
    const int half = static_cast<int>(scale) / 2;
    auto offset = [&](int x, int y, int shift) { return ((map.at(x, y) >> shift) & 255) ? half : -half; };
    expectExact(rsvgRender(src, doc), "displacement", [&](int x, int y) {
      return x + offset(x, y, 16) == 11 || y + offset(x, y, 0) == 9;
    });
  }
}

TEST_F(FiltersAgainstRsvg, FloodMergeAndOffset) {
  ZVGFilterFlood flood;
  dst.fill(0);
  // #ff0000 at opacity 0.4: alpha 102, red 102 either way.
  ASSERT_TRUE(flood.apply(ZVColour(0x66660000), dst, ZVRect<int>(0, 0, 12, 10)));
  expectExact(rsvgRender(src, "<feFlood flood-color='#ff0000' flood-opacity='0.4'/>"), "flood");

  std::mt19937 rng(32);
  HeapPixMap second(12, 10);
  fillExactRandom(second, rng);
  ZVGFilterMerge merge;
  wholePixmap(merge);
  ASSERT_TRUE(merge.apply(inputsOf({src, second}), dst));
  expectExact(rsvgRender(src, zv_test::feImage(second, "second") +
                                  "<feMerge><feMergeNode in='SourceGraphic'/><feMergeNode in='second'/></feMerge>"),
              "merge");

  ZVGFilterPlot offset;
  wholePixmap(offset);
  ASSERT_TRUE(offset.apply(src, dst, ZVRect<int>(3, -2, 15, 8)));
  expectExact(rsvgRender(src, "<feOffset dx='3' dy='-2'/>"), "offset");
}

TEST_F(FiltersAgainstRsvg, Convolution) {
  const struct {
    int columns, rows;
    std::vector<float> k;
  } cases[] = {
      {3, 3, {0.0625f, 0.125f, 0.0625f, 0.125f, 0.25f, 0.125f, 0.0625f, 0.125f, 0.0625f}},
      {3, 3, {0, 0.5f, 0, 0, 0, 0, 0, 0.25f, 0.25f}},
      {5, 5, std::vector<float>(25, 0.04f)},
      {3, 3, {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
  };
  for (const auto &c : cases) {
    ZVGFilterConvolveMatrix f;
    wholePixmap(f);
    ASSERT_TRUE(setKernel(f, c.columns, c.rows, c.k));
    ASSERT_TRUE(f.apply(src, dst, 0, 0));
    // SVG turns its kernel half a turn, and rsvg-convert 2.54 reads the
    // matrix by columns where SVG lists it by rows: hand it ours reversed
    // and transposed.
    std::string values;
    for (int j = c.columns; j-- > 0;)
      for (int i = c.rows; i-- > 0;) values += std::to_string(c.k[static_cast<size_t>(i * c.columns + j)]) + " ";
    const std::string doc = "<feConvolveMatrix order='" + std::to_string(c.columns) + " " + std::to_string(c.rows) +
                            "' kernelMatrix='" + values + "' divisor='1' bias='0' edgeMode='none' preserveAlpha='false'/>";
    expectWithin(rsvgRender(src, doc), 2, doc.c_str());
  }
}

TEST_F(FiltersAgainstRsvg, ColourMatrixAndComponentTransfer) {
  const float m[20] = {0.3f, 0.5f, 0.2f, 0, 0.1f, 0.2f, 0.3f, 0.5f, 0, 0, 0.9f, 0.1f, 0, 0, 0.05f, 0, 0, 0, 0.8f, 0.1f};
  ZVGFilterMatrix matrix;
  ASSERT_TRUE(matrix.resize(5, 4, 0.0f));
  std::string values;
  for (int i = 0; i < 20; ++i) {
    matrix.values[static_cast<unsigned>(i)] = m[i];
    values += std::to_string(m[i]) + " ";
  }
  ZVGFilterColourMatrix cm;
  wholePixmap(cm);
  ASSERT_TRUE(cm.apply(src, dst, matrix));
  expectWithin(rsvgRender(src, "<feColorMatrix type='matrix' values='" + values + "'/>"), 2, "colour matrix");

  ZVGFilterComponentTransfer ct;
  wholePixmap(ct);
  ct.setFunction(ZVGFilterComponentTransfer::Red, new GammaFunction(0.8, 2.0, 0.1));
  ct.setFunction(ZVGFilterComponentTransfer::Blue, new LinearFunction(-1.0, 1.0));
  ct.setFunction(ZVGFilterComponentTransfer::Alpha, new LinearFunction(0.5, 0.25));
  ASSERT_TRUE(ct.apply(src, dst));
  expectWithin(rsvgRender(src, "<feComponentTransfer>"
                               "<feFuncR type='gamma' amplitude='0.8' exponent='2' offset='0.1'/>"
                               "<feFuncB type='linear' slope='-1' intercept='1'/>"
                               "<feFuncA type='linear' slope='0.5' intercept='0.25'/>"
                               "</feComponentTransfer>"),
               2, "component transfer");
}

TEST_F(FiltersAgainstRsvg, Lighting) {
  // A smooth height field: lighting amplifies every step of alpha.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const double h = 0.5 + 0.5 * std::sin(x * 0.6) * std::cos(y * 0.5);
      src.at(x, y) = static_cast<uint32_t>(h * 255) << 24;
    }
  ZVGFilterDiffuseLighting diffuse;
  wholePixmap(diffuse);
  diffuse.setLight(new DistantLight(45, 30));
  ASSERT_TRUE(diffuse.apply(src, dst, 2, 1.5f, ZVColour(0xFFFFC080)));
  expectWithin(rsvgRender(src, "<feDiffuseLighting surfaceScale='2' diffuseConstant='1.5' lighting-color='#ffc080'>"
                               "<feDistantLight azimuth='45' elevation='30'/></feDiffuseLighting>"),
               2, "diffuse, distant light");

  diffuse.setLight(new PointLight(4, 3, 20));
  ASSERT_TRUE(diffuse.apply(src, dst, 3, 1, ZVColour(0xFFFFFFFF)));
  expectWithin(rsvgRender(src, "<feDiffuseLighting surfaceScale='3' diffuseConstant='1' lighting-color='#ffffff'>"
                               "<fePointLight x='4' y='3' z='20'/></feDiffuseLighting>"),
               2, "diffuse, point light");

  ZVGFilterSpecularLighting specular;
  wholePixmap(specular);
  specular.setLight(new DistantLight(60, 40));
  ASSERT_TRUE(specular.apply(src, dst, 2, 1, 4, ZVColour(0xFFFFFFFF)));
  expectWithin(rsvgRender(src, "<feSpecularLighting surfaceScale='2' specularConstant='1' specularExponent='4' "
                               "lighting-color='#ffffff'><feDistantLight azimuth='60' elevation='40'/>"
                               "</feSpecularLighting>"),
               2, "specular, distant light");
}

}  // namespace
