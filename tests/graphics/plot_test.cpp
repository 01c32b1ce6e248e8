// Plotting one pixmap into another: unscaled, through a clip mask, scaled
// and mirrored by nearest and bilinear sampling; pixman as the oracle for
// scaled plots with the sampling conventions lined up.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "PixmapTestSupport.h"
#include "core/ZVColour.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVPixMapPlotRows.h"
#include "tests/support/ZVTestPlatform.h"

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace zorva;
using zv_test::HeapPixMap;
using zv_test::channelDistance;
using zv_test::randomPremultiplied;

namespace {

// A clip mask with the given spans on rows first, first + 1, ...
class TestMask : public ZVGScanlineHolder {
public:
  TestMask(int first, const std::vector<std::vector<ZVGSpan>> &rows) {
    size_t spans = 0;
    for (const auto &r : rows) spans += r.size() + 1;
    m_spans = static_cast<ZVGSpan *>(zvmalloc(static_cast<unsigned>(spans * sizeof(ZVGSpan))));
    m_rowTable = static_cast<ZVGSpan **>(zvmalloc(static_cast<unsigned>(rows.size() * sizeof(ZVGSpan *))));
    ZVGSpan *next = m_spans;
    for (size_t i = 0; i < rows.size(); ++i) {
      m_rowTable[i] = rows[i].empty() ? nullptr : next;
      for (const ZVGSpan &s : rows[i]) *next++ = s;
      *next++ = ZVGSpan{0, 0, 0};
    }
    m_firstRow = first;
    m_endRow = first + static_cast<int>(rows.size());
  }
};

class Plot : public ::testing::Test {
protected:
  ZVTestPlatform platform;
};

TEST_F(Plot, UnscaledOpaquePixelsAreCopiedAndTransparentOnesLeaveTheTarget) {
  HeapPixMap src(3, 2), dst(6, 4);
  const uint32_t pixels[6] = {0xFF112233, 0x00000000, 0xFF445566, 0x80402010, 0xFFFFFFFF, 0x00000000};
  for (int i = 0; i < 6; ++i) src.at(i % 3, i / 3) = pixels[i];
  dst.fill(0xFF0000FF);
  dst->plot(src, 2, 1, 255);
  EXPECT_EQ(dst.at(2, 1), 0xFF112233u);
  EXPECT_EQ(dst.at(3, 1), 0xFF0000FFu);
  EXPECT_EQ(dst.at(4, 1), 0xFF445566u);
  EXPECT_EQ(dst.at(2, 2), (ZVColour(0xFF0000FF).blend(ZVColour(0x80402010))).value);
  EXPECT_EQ(dst.at(3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(dst.at(4, 2), 0xFF0000FFu);
  EXPECT_EQ(dst.at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(dst.at(5, 1), 0xFF0000FFu);
}

TEST_F(Plot, UnscaledPlotIsClippedAndCutToTheSource) {
  HeapPixMap src(4, 4), dst(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.at(x, y) = 0xFF000000u | static_cast<uint32_t>(y * 4 + x);
  dst->setClipRect(ZVRect<int>(1, 1, 3, 3));
  // A rectangle reaching beyond the source and starting before it.
  dst->plotRect(src, ZVRect<int>(-2, -1, 10, 10), 0, 0, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      // Source (0, 0) lands at target (2, 1).
      const uint32_t expected = inside && x >= 2 ? 0xFF000000u | static_cast<uint32_t>((y - 1) * 4 + (x - 2)) : 0;
      EXPECT_EQ(dst.at(x, y), expected) << x << "," << y;
    }
  // The host's pixmap interface reaches the same plot.
  HeapPixMap viaBase(4, 4);
  viaBase->setClipRect(ZVRect<int>(1, 1, 3, 3));
  ZVGPixMapBase *base = viaBase;
  base->plotRectVirtual(src, ZVRect<int>(-2, -1, 10, 10), 0, 0, 255);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(viaBase.at(x, y), dst.at(x, y)) << x << "," << y;
}

TEST_F(Plot, AlphaAppliesAlikeToEverySourceDepth) {
  // A 16-bit and a 24-bit source plotted with alpha 128 over white give what
  // the equivalent opaque 32-bit source gives.
  HeapPixMap s16(2, 1, 16), s24(2, 1, 24), s32(2, 1);
  const uint16_t w565[2] = {0xF800, 0x0821};
  std::memcpy(s16.bytes(), w565, 4);
  const uint8_t bgr[6] = {0x33, 0x22, 0x11, 0xFF, 0x80, 0x00};
  std::memcpy(s24.bytes(), bgr, 6);
  for (HeapPixMap *src : {&s16, &s24}) {
    HeapPixMap viaSource(2, 1), via32(2, 1);
    viaSource.fill(0xFFFFFFFF);
    via32.fill(0xFFFFFFFF);
    for (int x = 0; x < 2; ++x) s32.at(x, 0) = (*src)->getPixel(x, 0);
    viaSource->plot(*src, 0, 0, 128);
    via32->plot(s32, 0, 0, 128);
    EXPECT_EQ(viaSource.at(0, 0), via32.at(0, 0));
    EXPECT_EQ(viaSource.at(1, 0), via32.at(1, 0));
    EXPECT_NE(viaSource.at(0, 0), 0xFFFFFFFFu);
  }
  EXPECT_EQ(s16->getPixel(1, 0), 0xFF080408u);
}

TEST_F(Plot, ClipMaskCoverageScalesTheSource) {
  HeapPixMap src(6, 1), dst(6, 3);
  src.fill(0xFFFF0000);
  dst.fill(0);
  // Row 1 only: columns 1-2 at coverage 128, 4 at 255.
  TestMask mask(1, {{ZVGSpan{1, 2, 128}, ZVGSpan{4, 1, 255}}});
  dst->setClipMask(&mask);
  for (int y = 0; y < 3; ++y) dst->plot(src, 0, y, 255);
  const uint32_t half = (ZVColour(0xFFFF0000) * 128).value;
  const uint32_t row1[6] = {0, half, half, 0, 0xFFFF0000, 0};
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(dst.at(x, 0), 0u) << "rows outside the mask are left alone";
    EXPECT_EQ(dst.at(x, 1), row1[x]) << x;
    EXPECT_EQ(dst.at(x, 2), 0u);
  }
  // With alpha below 255: scaled by the alpha, then by the coverage.
  dst.fill(0);
  dst->plot(src, 0, 1, 200);
  EXPECT_EQ(dst.at(1, 1), (ZVColour(0xFFFF0000) * 200 * 128).value);
  EXPECT_EQ(dst.at(4, 1), (ZVColour(0xFFFF0000) * 200).value);
  dst->setClipMask(nullptr);
}

TEST_F(Plot, AMaskWithoutSpansHidesEverything) {
  HeapPixMap src(2, 2), dst(2, 2);
  src.fill(0xFFFFFFFF);
  TestMask empty(0, {{}, {}});
  dst->setClipMask(&empty);
  dst->plot(src, 0, 0, 255);
  EXPECT_EQ(dst.at(0, 0), 0u);
  EXPECT_EQ(dst.at(1, 1), 0u);
  dst->setClipMask(nullptr);
}

// One row of 32-bit pixels 0xFF0000nn, nn the column.
void fillColumns(const HeapPixMap &p) {
  for (int y = 0; y < p.height(); ++y)
    for (int x = 0; x < p.width(); ++x) p.at(x, y) = 0xFF000000u | static_cast<uint32_t>(y << 8 | x);
}

TEST_F(Plot, NearestScalingAndMirroring) {
  HeapPixMap two(2, 1), four(4, 1);
  fillColumns(two);
  fillColumns(four);
  struct Case {
    const char *what;
    const HeapPixMap *src;
    int x, w;
    int columns[6];  // source column per target column 0..5, -1: untouched
  } cases[] = {
      {"2 to 4: step one half", &two, 1, 4, {-1, 0, 0, 1, 1, -1}},
      {"mirrored 4 at x = 4", &four, 4, -4, {-1, 3, 2, 1, 0, -1}},
      {"mirrored 2 to 4 at x = 4", &two, 4, -4, {-1, 1, 1, 0, 0, -1}},
      {"4 to 2: every other column", &four, 2, 2, {-1, -1, 0, 2, -1, -1}},
  };
  for (const Case &c : cases) {
    HeapPixMap dst(6, 1);
    dst->plot(*c.src, c.x, 0, c.w, 1, ZVPixMap::QUALITY_NEAREST, 255);
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(dst.at(x, 0), c.columns[x] < 0 ? 0u : 0xFF000000u | static_cast<uint32_t>(c.columns[x]))
          << c.what << " column " << x;
  }
}

TEST_F(Plot, SameSizeUsesNearestWhateverTheQuality) {
  HeapPixMap src(5, 3), nearest(5, 3), bilinear(5, 3);
  std::mt19937 rng(2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) src.at(x, y) = randomPremultiplied(rng) | 0xFF000000u;
  bilinear->plot(src, 0, 0, 5, 3, ZVPixMap::QUALITY_BILINEAR, 255);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bilinear.at(x, y), src.at(x, y));
}

TEST_F(Plot, BilinearUpscalingFadesTheEdges) {
  HeapPixMap src(2, 2), dst(4, 4);
  src.fill(0xFFFFFFFF);
  src.at(0, 0) = 0xFF000000;
  dst->plot(src, 0, 0, 4, 4, ZVPixMap::QUALITY_BILINEAR, 255);
  // Weights 0: the source pixel itself.
  EXPECT_EQ(dst.at(0, 0), 0xFF000000u);
  // Inner pixel at fx = 128: (255 * 128 * 256) >> 16 = 127.
  EXPECT_EQ(dst.at(1, 0), 0xFF7F7F7Fu);
  // Last two columns and rows are edges fading toward transparent: column 3
  // samples x = 1.5 (fx = 128) with no right neighbour.
  EXPECT_EQ(dst.at(2, 0) >> 24, 255u);
  EXPECT_EQ(dst.at(3, 0), (ZVColour(0xFFFFFFFF) * 127).value);
  EXPECT_EQ(dst.at(0, 3) >> 24, (ZVColour(0xFFFFFFFF) * 127).value >> 24);
  EXPECT_EQ(dst.at(3, 3), (ZVColour(0xFFFFFFFF) * 127 * 127).value);
}

TEST_F(Plot, ScaledPlotNeverReadsOutsideTheSource) {
  // Under AddressSanitizer any read past the exact-size source fails here;
  // the values check what the edge rules give.
  HeapPixMap src(3, 3);
  src.fill(0xFFFFFFFF);
  struct Case {
    const char *what;
    ZVRect<int> source, target;
    int quality, flip;
  } cases[] = {
      {"mirrored bilinear", {0, 0, 3, 3}, {0, 0, 7, 7}, 1, 3},
      {"source rectangle larger than the source", {0, 0, 9, 9}, {0, 0, 7, 7}, 1, 0},
      {"source rectangle before the source", {-3, -3, 3, 3}, {0, 0, 7, 7}, 1, 0},
      {"nearest beyond", {-3, -3, 9, 9}, {0, 0, 7, 7}, 0, 3},
      {"huge downscale", {0, 0, 3, 3}, {0, 0, 1, 1}, 1, 0},
      {"huge upscale", {0, 0, 1, 1}, {-1000000, -1000000, 1000000, 1000000}, 1, 3},
      {"wild rectangles", {INT32_MIN / 2, 0, INT32_MAX / 2, 3}, {INT32_MIN, 0, INT32_MAX, 7}, 1, 1},
  };
  for (const Case &c : cases) {
    HeapPixMap dst(7, 7);
    dst->plotScaledImpl(src, &c.source, &c.target, static_cast<ZVPixMap::PlotQuality>(c.quality), 255,
                        static_cast<PlotFlip>(c.flip));
    SCOPED_TRACE(c.what);
  }
  // The cut source rectangle keeps its scale: a 9 x 9 rectangle over a 3 x 3
  // source into 9 x 9 pixels draws the source's 3 x 3 at scale 1.
  HeapPixMap dst(9, 9);
  const ZVRect<int> big(0, 0, 9, 9), target(0, 0, 9, 9);
  dst->plotScaledImpl(src, &big, &target, ZVPixMap::QUALITY_NEAREST, 255, PLOT_FLIP_NONE);
  EXPECT_EQ(dst.at(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(dst.at(3, 0), 0u);
  EXPECT_EQ(dst.at(0, 3), 0u);
}

// The plain reference of scaled plotting: every target pixel worked out on
// its own from the rectangles, every sample checked against the source.
void referenceScaled(const HeapPixMap &src, const ZVRect<int> &sr, const ZVRect<int> &tr, bool bilinear,
                     uint32_t alpha, int flip, const ZVRect<int> &clip, const HeapPixMap &dst) {
  const int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top, tw = tr.right - tr.left, th = tr.bottom - tr.top;
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
  const int64_t stepX = sw * 65536 / tw, stepY = sh * 65536 / th;
  const int W = src.width(), H = src.height();
  auto plotColour = [&](uint32_t c, uint32_t &d, bool computed) {
    ZVColour s(c);
    if (!computed) {
      if (s.getAlpha() == 0) return;
      if (alpha == 255 && s.getAlpha() == 255) { d = c; return; }
      if (alpha < 255) s = s * static_cast<unsigned char>(alpha);
      s.blendOnto(d);
      return;
    }
    if (alpha == 255 && s.getAlpha() == 255) { d = c; return; }
    if (s.getAlpha() == 0) return;
    s *= static_cast<unsigned char>(alpha);
    s.blendOnto(d);
  };
  for (int64_t j = 0; j < th; ++j)
    for (int64_t i = 0; i < tw; ++i) {
      const int64_t x = tr.left + i, y = tr.top + j;
      if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) continue;
      const int64_t px = int64_t(sr.left) * 65536 + ((flip & 1) ? tw - 1 - i : i) * stepX;
      const int64_t py = int64_t(sr.top) * 65536 + ((flip & 2) ? th - 1 - j : j) * stepY;
      if (px < std::max<int64_t>(sr.left, 0) * 65536 || px >= std::min<int64_t>(sr.right, W) * 65536) continue;
      if (py < std::max<int64_t>(sr.top, 0) * 65536 || py >= std::min<int64_t>(sr.bottom, H) * 65536) continue;
      const int ix = static_cast<int>(px >> 16), iy = static_cast<int>(py >> 16);
      const unsigned fx = static_cast<unsigned>((px >> 8) & 255), fy = static_cast<unsigned>((py >> 8) & 255);
      uint32_t &d = dst.at(static_cast<int>(x), static_cast<int>(y));
      if (!bilinear) {
        plotColour(src.at(ix, iy), d, false);
        continue;
      }
      const bool right = ix + 1 < W, below = iy + 1 < H;
      if (right && below) {
        uint32_t mix = 0, alphaSum = 0;
        for (int c = 0; c < 32; c += 8) {
          auto ch = [&](int xx, int yy) { return (src.at(xx, yy) >> c) & 255; };
          const uint32_t v = (ch(ix, iy) * (256 - fx) + ch(ix + 1, iy) * fx) * (256 - fy) +
                             (ch(ix, iy + 1) * (256 - fx) + ch(ix + 1, iy + 1) * fx) * fy;
          mix |= (v >> 16) << c;
          if (c == 24) alphaSum = v;
        }
        if (alphaSum < 65536) continue;
        if (alpha == 255 && ((mix >> 24) == 255 || (d >> 24) == 0))
          d = mix;
        else
          (ZVColour(mix) * static_cast<unsigned char>(alpha)).blendOnto(d);
      } else if (below) {
        ZVColour c = ZVColour(src.at(ix, iy + 1)) * static_cast<unsigned char>(fy) +
                     ZVColour(src.at(ix, iy)) * static_cast<unsigned char>(255 - fy);
        c *= static_cast<unsigned char>(255 - fx);
        plotColour(c.value, d, true);
      } else if (right) {
        ZVColour c = ZVColour(src.at(ix + 1, iy)) * static_cast<unsigned char>(fx) +
                     ZVColour(src.at(ix, iy)) * static_cast<unsigned char>(255 - fx);
        c *= static_cast<unsigned char>(255 - fy);
        plotColour(c.value, d, true);
      } else {
        ZVColour c(src.at(ix, iy));
        c *= static_cast<unsigned char>(255 - fx);
        c *= static_cast<unsigned char>(255 - fy);
        plotColour(c.value, d, true);
      }
    }
}

// Small pixmaps reach every edge case; wide ones run the four-pixel rows
// and their tails, upscaled, downscaled and mirrored.
TEST_F(Plot, ScaledRowsMatchThePlainReference) {
  const struct {
    int maxSource, side, maxTarget, cases;
  } regimes[] = {{9, 16, 24, 400}, {48, 96, 160, 150}};
  std::mt19937 rng(17);
  for (const auto &g : regimes)
  for (int n = 0; n < g.cases; ++n) {
    const int W = 1 + static_cast<int>(rng() % g.maxSource), H = 1 + static_cast<int>(rng() % g.maxSource);
    const int side = g.side;
    HeapPixMap src(W, H), ours(side, side), theirs(side, side);
    // Sources of random pixels, of opaque ones, and mostly opaque ones.
    const uint32_t opaqueIn4 = rng() % 3 * 2;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) src.at(x, y) = randomPremultiplied(rng) | (rng() % 4 < opaqueIn4 ? 0xFF000000u : 0);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) ours.at(x, y) = theirs.at(x, y) = randomPremultiplied(rng);
    auto coord = [&](int range) { return static_cast<int>(rng() % (2 * range)) - range / 2; };
    ZVRect<int> sr(coord(W), coord(H), 0, 0), tr(coord(side), coord(side), 0, 0);
    sr.right = sr.left + 1 + static_cast<int>(rng() % (2 * W));
    sr.bottom = sr.top + 1 + static_cast<int>(rng() % (2 * H));
    tr.right = tr.left + 1 + static_cast<int>(rng() % g.maxTarget);
    tr.bottom = tr.top + 1 + static_cast<int>(rng() % g.maxTarget);
    const ZVRect<int> clip(static_cast<int>(rng() % 4), static_cast<int>(rng() % 4), side - static_cast<int>(rng() % 4),
                           side - static_cast<int>(rng() % 4));
    ours->setClipRect(clip);
    const bool bilinear = rng() & 1;
    const uint32_t alpha = rng() & 1 ? 255 : rng() % 256;
    const int flip = static_cast<int>(rng() % 4);
    ours->plotScaledImpl(src, &sr, &tr, bilinear ? ZVPixMap::QUALITY_BILINEAR : ZVPixMap::QUALITY_NEAREST,
                         static_cast<uint8_t>(alpha), static_cast<PlotFlip>(flip));
    if (alpha != 0) referenceScaled(src, sr, tr, bilinear, alpha, flip, clip, theirs);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        ASSERT_EQ(ours.at(x, y), theirs.at(x, y)) << "case " << n << " of " << side << " at " << x << "," << y
                                                  << (bilinear ? " bilinear" : " nearest") << " flip " << flip;
  }
}

// Unscaled 32-bit rows of every length and position against the plotting
// rule worked out pixel by pixel, sources with transparent pixels that keep
// colour bytes included (they must leave the target as it is).
TEST_F(Plot, UnscaledRowsMatchThePixelRule) {
  std::mt19937 rng(23);
  for (int n = 0; n < 300; ++n) {
    const int W = 1 + static_cast<int>(rng() % 19), H = 1 + static_cast<int>(rng() % 3);
    HeapPixMap src(W, H), ours(24, 4), theirs(24, 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        src.at(x, y) = rng() % 6 == 0 ? (rng() & 0x00FFFFFF) : randomPremultiplied(rng);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 24; ++x) ours.at(x, y) = theirs.at(x, y) = randomPremultiplied(rng);
    const int px = static_cast<int>(rng() % 24) - 4, py = static_cast<int>(rng() % 4);
    const uint32_t alpha = rng() & 1 ? 255 : 1 + rng() % 255;
    ours->plot(src, px, py, static_cast<uint8_t>(alpha));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int tx = px + x, ty = py + y;
        if (tx < 0 || tx >= 24 || ty < 0 || ty >= 4) continue;
        ZVColour s(src.at(x, y));
        uint32_t &d = theirs.at(tx, ty);
        if (s.getAlpha() == 0) continue;
        if (alpha == 255 && s.getAlpha() == 255) {
          d = s.value;
          continue;
        }
        if (alpha < 255) s = s * static_cast<unsigned char>(alpha);
        s.blendOnto(d);
      }
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 24; ++x)
        ASSERT_EQ(ours.at(x, y), theirs.at(x, y)) << "case " << n << " at " << x << "," << y;
  }
}

#if defined(ZV_PIXEL_LANES)
// The lane form of the four-pixel mix (the transformed plots' and the
// plain rows') against the word arithmetic, on arbitrary words and every
// pair of weights.
TEST(PlotMix, LaneMixEqualsTheWordMix) {
  std::mt19937 rng(23);
  for (uint32_t fx = 0; fx < 256; ++fx)
    for (uint32_t fy = 0; fy < 256; ++fy)
      for (int n = 0; n < 4; ++n) {
        // The first of each four is the largest sum, all channels 255.
        auto word = [&]() { return n == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng()); };
        const uint32_t p00 = word(), p01 = word(), p10 = word(), p11 = word();
        ASSERT_EQ(plotrows::bilinearMixLanes(p00, p01, p10, p11, fx, fy), plotrows::bilinearMix(p00, p01, p10, p11, fx, fy))
            << std::hex << p00 << " " << p01 << " " << p10 << " " << p11 << std::dec << " fx " << fx << " fy " << fy;
      }
}
#endif

TEST_F(Plot, EmptyRectanglesDrawNothing) {
  HeapPixMap src(3, 3), dst(4, 4);
  src.fill(0xFFFFFFFF);
  const ZVRect<int> empty(1, 1, 1, 3), whole(0, 0, 3, 3), target(0, 0, 4, 4), inverted(3, 3, 0, 0);
  dst->plotScaledImpl(src, &empty, &target, ZVPixMap::QUALITY_BILINEAR, 255, PLOT_FLIP_NONE);
  dst->plotScaledImpl(src, &whole, &inverted, ZVPixMap::QUALITY_BILINEAR, 255, PLOT_FLIP_NONE);
  dst->plot(src, 0, 0, 0, 4, ZVPixMap::QUALITY_NEAREST, 255);
  dst->plot(src, 0, 0, 255 * 0);  // alpha 0
  dst->plot(src, 0, 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.at(x, y), 0u);
}

TEST_F(Plot, LockFailureDrawsNothing) {
  HeapPixMap src(2, 2), dst(2, 2);
  src.fill(0xFFFFFFFF);
  src->refuseLocks = true;
  dst->plot(src, 0, 0, 255);
  dst->plot(src, 0, 0, 2, 2, ZVPixMap::QUALITY_BILINEAR, 255);
  EXPECT_EQ(dst.at(0, 0), 0u);
  EXPECT_FALSE(dst->isLocked());
  EXPECT_FALSE(src->isLocked());
}

#ifdef ZV_HAVE_PIXMAN
// pixman samples at target pixel centres mapped into the source; this
// library samples at target pixel corners.  Giving pixman the same 16.16
// step and a translation of 1/65536 - step/2 puts pixman's nearest sample
// (the pixel holding the point less 1/65536) on ours exactly when the step
// is even.  For bilinear pixman subtracts half a pixel before weighing, so
// the translation is 1/2 - step/2; its weights have 7 bits to our 8.
void pixmanScaled(HeapPixMap &src, HeapPixMap &dst, int tw, int th, bool bilinear, int flipX) {
  const int sw = src.width(), sh = src.height();
  const int64_t stepX = int64_t(sw) * 65536 / tw, stepY = int64_t(sh) * 65536 / th;
  pixman_image_t *s = pixman_image_create_bits(PIXMAN_a8r8g8b8, sw, sh, reinterpret_cast<uint32_t *>(src.bytes()), sw * 4);
  pixman_image_t *d = pixman_image_create_bits(PIXMAN_a8r8g8b8, dst.width(), dst.height(), reinterpret_cast<uint32_t *>(dst.bytes()), dst.width() * 4);
  const int64_t shift = bilinear ? 32768 : 1;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  if (flipX) {
    // Sample = (tw - 1) step - i step: mirrored about the last target pixel.
    t.matrix[0][0] = static_cast<pixman_fixed_t>(-stepX);
    t.matrix[0][2] = static_cast<pixman_fixed_t>((tw - 1) * stepX + stepX / 2 + shift);
  } else {
    t.matrix[0][0] = static_cast<pixman_fixed_t>(stepX);
    t.matrix[0][2] = static_cast<pixman_fixed_t>(shift - stepX / 2);
  }
  t.matrix[1][1] = static_cast<pixman_fixed_t>(stepY);
  t.matrix[1][2] = static_cast<pixman_fixed_t>(shift - stepY / 2);
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, tw, th);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

TEST_F(Plot, NearestScalingMatchesPixmanExactly) {
  std::mt19937 rng(9);
  struct Case {
    int sw, sh, tw, th, flip;
  } cases[] = {{8, 8, 8, 8, 0}, {8, 8, 8, 8, 1}, {6, 4, 12, 8, 0}, {8, 6, 4, 3, 0},
               {12, 9, 16, 12, 1}, {16, 16, 4, 8, 0}};
  for (const Case &c : cases) {
    HeapPixMap src(c.sw, c.sh), ours(c.tw, c.th), theirs(c.tw, c.th);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) src.at(x, y) = randomPremultiplied(rng);
    ours.fill(0xFF336699);
    theirs.fill(0xFF336699);
    ours->plot(src, c.flip ? c.tw - 1 : 0, 0, c.flip ? -c.tw : c.tw, c.th, ZVPixMap::QUALITY_NEAREST, 255);
    pixmanScaled(src, theirs, c.tw, c.th, false, c.flip);
    for (int y = 0; y < c.th; ++y)
      for (int x = 0; x < c.tw; ++x)
        ASSERT_EQ(ours.at(x, y), theirs.at(x, y))
            << c.sw << "x" << c.sh << " to " << c.tw << "x" << c.th << " flip " << c.flip << " at " << x << "," << y;
  }
}

TEST_F(Plot, BilinearScalingAgreesWithPixmanInside) {
  std::mt19937 rng(4);
  HeapPixMap src(16, 16), ours(40, 40), theirs(40, 40);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) src.at(x, y) = randomPremultiplied(rng) | 0xFF000000u;
  ours->plot(src, 0, 0, 40, 40, ZVPixMap::QUALITY_BILINEAR, 255);
  pixmanScaled(src, theirs, 40, 40, true, 0);
  int worst = 0;
  // The last source column and row are edges, faded differently by each.
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 37; ++x) worst = std::max(worst, channelDistance(ours.at(x, y), theirs.at(x, y)));
  // 7-bit against 8-bit weights: at most 255 / 128 apart, plus rounding.
  EXPECT_LE(worst, 3);
}
#endif

}  // namespace

namespace {

TEST(PlotExtremes, HugeCoordinatesAndOriginsStayDefined) {
  // Under UndefinedBehaviorSanitizer any overflowing sum fails here.
  ZVTestPlatform platform;
  HeapPixMap src(4, 4), dst(8, 8);
  src.fill(0xFFFFFFFF);
  const int edges[] = {INT32_MIN, -5, 0, 3, INT32_MAX};
  for (int origin : {INT32_MIN / 2, 0, INT32_MAX})
    for (int a : edges)
      for (int b : edges) {
        src->setDrawingOrigin(origin, -origin / 3);
        dst->setDrawingOrigin(-origin, origin);
        dst->plotRect(src, ZVRect<int>(a, b, b, a), a, b, 255);
        dst->plotRect(src, ZVRect<int>(a, a, b, b), b, a, 100);
        dst->plot(src, a, b, 200);
        dst->plot(src, a, b, b, a, ZVPixMap::QUALITY_BILINEAR, 255);
        dst->plot(src, b, a, a, b, ZVPixMap::QUALITY_NEAREST, 255);
        const ZVRect<int> r1(a, b, b, a), r2(a, a, b, b);
        dst->plotScaledImpl(src, &r2, &r2, ZVPixMap::QUALITY_BILINEAR, 255, PLOT_FLIP_BOTH);
        dst->plotScaledImpl(src, &r1, &r2, ZVPixMap::QUALITY_NEAREST, 255, PLOT_FLIP_HORIZONTAL);
      }
}

TEST(PlotExtremes, TheWholeSourceLandsWhateverItsOrigin) {
  // The whole-source plot takes the buffer as it is: an origin at either
  // end of the int range changes nothing (and negates nothing).
  ZVTestPlatform platform;
  HeapPixMap src(4, 3), dst(8, 8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.at(x, y) = 0xFF000000u | uint32_t(y << 8 | x);
  for (int origin : {INT32_MIN, INT32_MAX}) {
    src->setDrawingOrigin(origin, origin);
    dst.fill(0);
    dst->plot(src, 2, 3, 255);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = x >= 2 && x < 6 && y >= 3 && y < 6;
        ASSERT_EQ(dst.at(x, y), inside ? src.at(x - 2, y - 3) : 0u) << origin << " at " << x << "," << y;
      }
  }
}

}  // namespace
