// The drawing engine's fast roads, each against the plain road it stands in
// for: the same pixels to the byte, and drawings that allocate nothing once
// the context's storage has grown to their size.
#include "core/internal/ZVMemoryTestSeam.h"
#include "graphics/ZVGContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/ZVColour.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "graphics/ZVGPathF.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGRasteriser.h"
#include "graphics/ZVGScanlineHolder.h"
#include "graphics/internal/ZVGPaintSpanFiller.h"
#include "graphics/internal/ZVGRectangleFill.h"
#include "graphics/internal/ZVGSolidSpanFiller.h"
#include "graphics/internal/ZVPixMapInternals.h"
#include "graphics/internal/ZVPixelLanes.h"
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

// The closed polygon through point(k) for k from 0 to n - 1.
template <class Point>
ZVGPathF closedPath(int n, Point point) {
  ZVGPathF p;
  for (int k = 0; k < n; ++k) {
    if (k == 0)
      p.moveTo(point(k));
    else
      p.lineTo(point(k));
  }
  p.closePath();
  return p;
}

ZVGPathF starPath(float cx, float cy, float r) {
  return closedPath(10, [&](int k) {
    const double a = -3.14159265358979 / 2 + k * 3.14159265358979 / 5, rr = (k & 1) ? r * 0.45 : r;
    return ZVPointF(static_cast<float>(cx + rr * std::cos(a)), static_cast<float>(cy + rr * std::sin(a)));
  });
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

// --- gradient tables ------------------------------------------------------------

// The table as it was first built: each entry's t divided out on its own.
void referenceTable(const std::vector<std::pair<int32_t, uint32_t>> &stops, uint32_t *table) {
  for (int k = 0; k < 256; ++k) table[k] = 0xFF000000u;
  int32_t last = int32_t(0xFFFF0000u);
  ZVColour lastColour(0);
  for (const auto &stop : stops) {
    ZVColour colour(stop.second);
    colour.premultiply();
    int32_t o = std::max(stop.first, last);
    o = std::min(std::max(o, 0), 0x10000);
    const int i1 = int((int64_t(o) * 256) / 65536);
    if (last == int32_t(0xFFFF0000u)) {
      for (int k = 0; k <= std::min(i1, 255); ++k) table[k] = colour.value;
    } else {
      const int i0 = int((int64_t(last) * 256) / 65536);
      for (int k = i0; k < i1; ++k)
        table[k] = ZVColour(lastColour).interpolate(colour, ZVUnit32<16>(int32_t((int64_t(k - i0) * 0x10000) / (i1 - i0)))).value;
    }
    last = o;
    lastColour = colour;
  }
  for (int k = std::max(0, int((int64_t(last) * 256) / 65536)); k < 256; ++k) table[k] = lastColour.value;
}

// Random stops, close together and far apart, rising and falling in every
// channel: the stepped table holds the divided one's entries.
TEST_F(FastRoads, SteppedGradientTablesEqualTheDividedOnes) {
  std::mt19937 rng(3);
  for (int round = 0; round < 500; ++round) {
    std::vector<std::pair<int32_t, uint32_t>> stops;
    const int count = 1 + static_cast<int>(rng() % 6);
    int32_t offset = static_cast<int32_t>(rng() % 0x3000) - 0x1000;
    for (int i = 0; i < count; ++i) {
      stops.push_back({offset, static_cast<uint32_t>(rng())});
      offset += static_cast<int32_t>(rng() % (rng() % 2 ? 0x800 : 0x8000)) - (rng() % 8 == 0 ? 0x400 : 0);
    }
    ZVGPaintServerLinear server;
    server.reset();
    for (const auto &stop : stops) server.addStop(ZVUnit32<16>(stop.first), ZVColour(stop.second));
    server.created();
    uint32_t expected[256];
    referenceTable(stops, expected);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(server.getTable()[k], expected[k]) << "round " << round << " entry " << k;
  }
}

// A context that keeps its colour table while the description's stops stay
// paints what a fresh context paints, and a stop added later is taken up.
TEST_F(FastRoads, KeptGradientTablesPaintAsFreshOnes) {
  HeapPixMap kept(40, 40), fresh(40, 40);
  kept.fill(0xFFFFFFFFu);
  fresh.fill(0xFFFFFFFFu);
  ZVGGradientF *gradient = ZVGGradientF::create();
  ASSERT_NE(gradient, nullptr);
  gradient->setRadial(false);
  gradient->addStop(0, 1, 0, 0, 1);
  gradient->addStop(0.6f, 0, 1, 0, 0.8f);
  ZVGContext keeping(kept.get());
  const ZVGPathF star = starPath(20, 20, 18);
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    if (step == 2) gradient->addStop(1, 0, 0, 1, 1);
    gradient->setP0(2.0f + step, 3);
    gradient->setP1(30, 35.0f - step);
    keeping.setFillGradient(gradient);
    ASSERT_TRUE(keeping.fillPath(star, ZVGFillNonZero));
    ZVGContext c(fresh.get());
    c.setFillGradient(gradient);
    ASSERT_TRUE(c.fillPath(star, ZVGFillNonZero));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(kept.at(x, y), fresh.at(x, y)) << x << "," << y;
  }
  ZVGGradientF::destroy(gradient);
}

// --- span painting ------------------------------------------------------------

#ifdef ZV_PIXEL_LANES
namespace {

// Every byte in every channel (256 pixels) and, for factor f, sources of
// alpha f over the same bytes.
void laneInputs(uint32_t f, uint32_t *pixels, uint32_t *sources) {
  for (uint32_t d = 0; d < 256; ++d) {
    pixels[d] = d * 0x01010101u ^ 0x00FF00FFu * (d & 1);
    sources[d] = ZVColour(f << 24 | (pixels[d] & 0x00FFFFFFu)).premultiply().value;
  }
}

// The lanes' results for factor f: each pixel scaled by f, and each source
// laid over its pixel, against the scalar byte scaling and source-over.
void checkLaneResults(uint32_t f, const uint32_t *pixels, const uint32_t *sources, const uint32_t *scaled,
                      const uint32_t *laid) {
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(scaled[i], (ZVColour(pixels[i]) * static_cast<unsigned char>(f)).value) << f;
    uint32_t expected = pixels[i];
    ZVColour(sources[i]).blendOnto(expected);
    ASSERT_EQ(laid[i], expected) << f << " onto " << std::hex << pixels[i];
  }
}

#define ZV_LANE_RESULTS(w, f, pixels, sources, scaled, laid)                                           \
  for (int i = 0; i < 256; i += w::kPixels) {                                                          \
    w::store(scaled + i, w::scale(w::load(pixels + i), w::Factors::all(f)));                          \
    w::store(laid + i, w::over(w::load(sources + i), w::load(pixels + i)));                           \
  }

void sse2LaneResults(uint32_t f, const uint32_t *pixels, const uint32_t *sources, uint32_t *scaled, uint32_t *laid) {
  ZV_LANE_RESULTS(lanes::sse2, f, pixels, sources, scaled, laid)
}

#ifdef ZV_PIXEL_LANES_AVX2
__attribute__((target("avx2"))) void avx2LaneResults(uint32_t f, const uint32_t *pixels, const uint32_t *sources,
                                                     uint32_t *scaled, uint32_t *laid) {
  ZV_LANE_RESULTS(lanes::avx2, f, pixels, sources, scaled, laid)
}
#endif

#ifdef ZV_PIXEL_LANES_AVX512
__attribute__((target("avx512f,avx512bw,avx512dq"))) void avx512LaneResults(uint32_t f, const uint32_t *pixels,
                                                                            const uint32_t *sources,
                                                                            uint32_t *scaled, uint32_t *laid) {
  ZV_LANE_RESULTS(lanes::avx512, f, pixels, sources, scaled, laid)
}
#endif

}  // namespace

// The one-multiply scaling of the pixel lanes (one factor for all pixels,
// and each pixel's own inverse alpha in source-over) against ZVColour's
// byte scaling, every byte by every factor, in every width.
TEST_F(FastRoads, LaneScalingEqualsTheByteScaling) {
  uint32_t pixels[256], sources[256], scaled[256], laid[256];
  for (uint32_t f = 0; f < 256; ++f) {
    laneInputs(f, pixels, sources);
    sse2LaneResults(f, pixels, sources, scaled, laid);
    checkLaneResults(f, pixels, sources, scaled, laid);
#ifdef ZV_PIXEL_LANES_AVX2
    if (lanes::haveAvx2()) {
      avx2LaneResults(f, pixels, sources, scaled, laid);
      checkLaneResults(f, pixels, sources, scaled, laid);
    }
#endif
#ifdef ZV_PIXEL_LANES_AVX512
    if (lanes::haveAvx512()) {
      avx512LaneResults(f, pixels, sources, scaled, laid);
      checkLaneResults(f, pixels, sources, scaled, laid);
    }
#endif
  }
}
#endif

// Stores and blends of every length from none to past four AVX2 registers,
// at every alignment, against the colour's own scalar source-over; nothing
// beyond the run changes.
TEST_F(FastRoads, SpanStoresAndBlendsEqualTheScalarBlend) {
  std::mt19937 rng(5);
  std::vector<uint32_t> buffer(120), expected(120);
  for (int n = 0; n <= 70; ++n)
    for (int offset = 0; offset < 8; ++offset)
      for (const uint32_t colour : {0xFF10E0A0u, 0x80402010u, 0x00000000u, 0x01010101u}) {
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = expected[i] = zv_test::randomPremultiplied(rng);
        std::vector<uint32_t> stored = buffer;
        for (int i = 0; i < n; ++i) {
          ZVColour(colour).blendOnto(expected[static_cast<size_t>(offset + 8 + i)]);
          stored[static_cast<size_t>(offset + 8 + i)] = colour;
        }
        std::vector<uint32_t> blended = buffer;
        ZVPixMapInternals::blendSpan(blended.data() + offset + 8, n, colour);
        ZVPixMapInternals::storeSpan(buffer.data() + offset + 8, n, colour);
        ASSERT_EQ(blended, expected) << n << " from " << offset << " colour " << std::hex << colour;
        ASSERT_EQ(buffer, stored) << n << " from " << offset << " colour " << std::hex << colour;
      }
}

// The solid painter's spans of every length and coverage, opaque and
// translucent, merged and apart: each pixel is the colour scaled by its
// coverage, stored when opaque and blended otherwise.
TEST_F(FastRoads, SolidSpansPaintTheScaledColour) {
  std::mt19937 rng(9);
  HeapPixMap target(200, 4);
  for (const uint32_t colour : {0xFF3070A0u, 0xC0204060u, 0x10080402u})
    for (int round = 0; round < 200; ++round) {
      std::vector<uint32_t> expected(200);
      for (int x = 0; x < 200; ++x) target.at(x, 1) = expected[static_cast<size_t>(x)] = zv_test::randomPremultiplied(rng);
      {
        ZVGSolidSpanFiller painter(target, colour);
        ASSERT_NE(painter.getPixMap(), nullptr);
        painter.beginRow(1);
        int x = static_cast<int>(rng() % 4);
        while (x < 200) {
          const int n = 1 + static_cast<int>(rng() % (rng() % 2 ? 4 : 40));
          const int end = std::min(200, x + n);
          const uint8_t coverage = rng() % 3 == 0 ? 255 : static_cast<uint8_t>(rng() % 256);
          painter.addSpan(static_cast<int16_t>(x), static_cast<int16_t>(end), coverage);
          const ZVColour c = ZVColour(colour) * coverage;
          for (int i = x; i < end; ++i) {
            uint32_t &e = expected[static_cast<size_t>(i)];
            if (c.getAlpha() == 255)
              e = c.value;
            else
              c.blendOnto(e);
          }
          x = end + static_cast<int>(rng() % 3);
        }
        painter.endRow();
      }
      for (int x = 0; x < 200; ++x) ASSERT_EQ(target.at(x, 1), expected[static_cast<size_t>(x)]) << x;
    }
}

// The linear painter's spans of every length, coverage and opacity, each of
// the three spreads: each pixel is its table colour scaled by coverage x
// opacity / 255 and blended, or stored where both are full.
TEST_F(FastRoads, LinearSpansPaintTheScaledTableColours) {
  std::mt19937 rng(11);
  HeapPixMap target(300, 3);
  ZVGPaintServerLinear server;
  server.reset();
  server.addStop(ZVUnit32<16>(0), ZVColour(0xFFFF8000u));
  server.addStop(ZVUnit32<16>(0x8000), ZVColour(0xFF2060C0u));
  server.addStop(ZVUnit32<16>(0x10000), ZVColour(0xFF10A020u));
  server.created();
  server.setP0(ZVPoint::fromRaw(20 * 256, 0));
  server.setP1(ZVPoint::fromRaw(120 * 256, 256));
  for (const uint32_t spread : {ZVGGradientF::SpreadPad, ZVGGradientF::SpreadReflect, ZVGGradientF::SpreadRepeat})
    for (int round = 0; round < 60; ++round) {
      server.setSpread(spread);
      server.transform(ZVTransform());
      const uint8_t opacity = round % 3 == 0 ? 255 : static_cast<uint8_t>(rng() % 256);
      std::vector<uint32_t> expected(300);
      for (int x = 0; x < 300; ++x) target.at(x, 1) = expected[static_cast<size_t>(x)] = zv_test::randomPremultiplied(rng);
      std::vector<std::pair<std::pair<int, int>, uint8_t>> spans;
      for (int x = static_cast<int>(rng() % 4); x < 300;) {
        const int end = std::min(300, x + 1 + static_cast<int>(rng() % (rng() % 2 ? 4 : 90)));
        spans.push_back({{x, end}, rng() % 3 == 0 ? uint8_t(255) : static_cast<uint8_t>(rng() % 256)});
        x = end + 1 + static_cast<int>(rng() % 3);
      }
      server.startRow(1);
      for (const auto &span : spans) {
        server.startSpan(span.first.first);
        const uint8_t factor = static_cast<uint8_t>((unsigned(span.second) * opacity) / 255);
        for (int x = span.first.first; x < span.first.second; ++x) {
          const uint32_t colour = spread == ZVGGradientF::SpreadPad       ? server.lookupPad()
                                  : spread == ZVGGradientF::SpreadReflect ? server.lookupReflect()
                                                                          : server.lookupRepeat();
          uint32_t &e = expected[static_cast<size_t>(x)];
          if (span.second == 255 && opacity == 255)
            e = colour;
          else
            (ZVColour(colour) * factor).blendOnto(e);
        }
      }
      {
        ZVGPaintSpanFiller filler(target, &server, opacity);
        ASSERT_NE(filler.getPixMap(), nullptr);
        filler.startRow(1);
        for (const auto &span : spans) {
          const int16_t a = static_cast<int16_t>(span.first.first), b = static_cast<int16_t>(span.first.second);
          if (spread == ZVGGradientF::SpreadPad) filler.addSpanLinearPad(a, b, span.second);
          if (spread == ZVGGradientF::SpreadReflect) filler.addSpanLinearReflect(a, b, span.second);
          if (spread == ZVGGradientF::SpreadRepeat) filler.addSpanLinearRepeat(a, b, span.second);
        }
        if (spread == ZVGGradientF::SpreadPad) filler.flushLinearPad();
        if (spread == ZVGGradientF::SpreadReflect) filler.flushLinearReflect();
        if (spread == ZVGGradientF::SpreadRepeat) filler.flushLinearRepeat();
      }
      for (int x = 0; x < 300; ++x) ASSERT_EQ(target.at(x, 1), expected[static_cast<size_t>(x)]) << spread << " at " << x;
    }
}

// --- rectangles ---------------------------------------------------------------

// The plain road: every point through the transform into the cell
// rasteriser, painted by the solid painter.  False as the processor answers
// for a pass that cannot paint its cells.
bool rasterise(ZVPixMap *target, const ZVGPath &path, const ZVTransform &t, bool evenOdd, uint32_t colour) {
  ZVGRasteriser r;
  r.beginDraw(target, evenOdd ? 1 : 0);
  for (uint32_t i = 0; i < path.getNumOps(); ++i) {
    const ZVPoint d = t.transformPoint(path.getPoint(i));
    r.addPathOp(static_cast<uint32_t>(path.getOp(i)), d.x.raw, d.y.raw);
  }
  if (!r.finish()) return r.cellCount() == 0;
  ZVGSolidSpanFiller painter(target, colour);
  if (painter.getPixMap() == nullptr) return false;
  r.sweepSolid(painter);
  return true;
}

// A rectangle path from corner `start` (0..3) round either way, with three
// lines or four back to the start, closed or not.
ZVGPath rectanglePath(int32_t l, int32_t t, int32_t r, int32_t b, int start, bool clockwise, bool fourLines,
                      bool close) {
  const int32_t xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b};
  ZVGPath p;
  for (int k = 0; k <= (fourLines ? 4 : 3); ++k) {
    const int i = ((clockwise ? k : -k) + start + 8) & 3;
    const ZVPoint q = ZVPoint::fromRaw(xs[i], ys[i]);
    if (k == 0)
      p.moveTo(q);
    else
      p.lineTo(q);
  }
  if (close) p.closePath();
  return p;
}

// Random rectangles, half of them on half or whole pixels, some narrower or
// shorter than a pixel, some past the target's edges, under translations,
// scales and flips, through clip rectangles, drawing origins and a clip
// mask, with both rules and translucent and opaque colours: the fast road
// paints what the rasteriser paints, to the byte.
TEST_F(FastRoads, RectanglesFillAsTheRasteriserFillsThem) {
  std::mt19937 rng(17);
  HeapPixMap fast(48, 40), plain(48, 40);
  ZVGScanlineHolder mask;
  {
    const ZVGPathF star = starPath(24, 20, 22);
    ZVTransform identity;
    ZVGPathProcessor processor(*star.getPrivates(), identity);
    ASSERT_TRUE(processor.fillScanlineHolder(&mask, false));
  }
  auto coordinate = [&](int span) {
    const int32_t whole = static_cast<int32_t>(rng() % (span + 16)) - 8;
    switch (rng() % 4) {
    case 0: return whole * 256;
    case 1: return whole * 256 + 128;
    default: return whole * 256 + static_cast<int32_t>(rng() % 256);
    }
  };
  int fastRoads = 0;
  for (int round = 0; round < 3000; ++round) {
    int32_t l = coordinate(48), t = coordinate(40), r = coordinate(48), b = coordinate(40);
    if (rng() % 6 == 0) r = l + static_cast<int32_t>(rng() % 300);  // within about a pixel
    if (rng() % 6 == 0) b = t + static_cast<int32_t>(rng() % 300);
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    const ZVGPath path = rectanglePath(l, t, r, b, static_cast<int>(rng() % 4), rng() % 2 == 0, rng() % 3 == 0,
                                       rng() % 4 != 0);
    ZVTransform tr;
    const int kind = static_cast<int>(rng() % 4);
    if (kind >= 1) {
      tr.e = ZVUnit32<8>(static_cast<int32_t>(rng() % 2048) - 1024);
      tr.f = ZVUnit32<8>(static_cast<int32_t>(rng() % 2048) - 1024);
    }
    if (kind >= 2) {
      tr.a = ZVUnit32<16>(static_cast<int32_t>(rng() % 0x20000) - 0x10000);
      tr.d = ZVUnit32<16>(static_cast<int32_t>(rng() % 0x20000) - 0x10000);
      if (tr.a.raw < 0) tr.e = ZVUnit32<8>(tr.e.raw + 48 * 256);
      if (tr.d.raw < 0) tr.f = ZVUnit32<8>(tr.f.raw + 40 * 256);
    }
    const bool evenOdd = rng() % 2 == 0;
    const uint32_t colour = rng() % 3 == 0 ? 0xFF3070A0u : 0x80204060u;
    const int origin = static_cast<int>(rng() % 3) - 1;
    const bool masked = rng() % 4 == 0;
    const ZVRect<int> clip = rng() % 3 == 0 ? ZVRect<int>(3, 5, 40, 33) : ZVRect<int>(-10, -10, 100, 100);
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << l << "," << t << " - " << r << "," << b);
    std::mt19937 background(static_cast<uint32_t>(round));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) fast.at(x, y) = plain.at(x, y) = zv_test::randomPremultiplied(background);
    for (ZVPixMap *p : {static_cast<ZVPixMap *>(fast), static_cast<ZVPixMap *>(plain)}) {
      p->setDrawingOrigin(0, 0);
      p->setClipRect(clip);
      p->setDrawingOrigin(origin, -origin);
      p->setClipMask(masked ? &mask : nullptr);
    }
    ZVGRectangleFill::Rect rect;
    fastRoads += ZVGRectangleFill::recognise(path, tr, *fast, rect);
    ZVGPathProcessor processor(path, tr);
    processor.setColour(colour);
    processor.setFillRule(evenOdd ? ZVGFillEvenOdd : ZVGFillNonZero);
    EXPECT_EQ(processor.drawFill(fast), rasterise(plain, path, tr, evenOdd, colour));
    bool same = true;
    for (int y = 0; y < 40 && same; ++y)
      for (int x = 0; x < 48 && same; ++x) {
        EXPECT_EQ(fast.at(x, y), plain.at(x, y)) << "at " << x << "," << y;
        same = fast.at(x, y) == plain.at(x, y);
      }
    if (!same) break;
  }
  fast->setClipMask(nullptr);
  plain->setClipMask(nullptr);
  EXPECT_GT(fastRoads, 2000);
}

// The exact cases one by one: a half-pixel edge on each side, a corner
// pixel a quarter covered, a rectangle inside one pixel, and the same drawn
// the other way round and by the other rule.
TEST_F(FastRoads, RectangleEdgesAndCornersTakeTheRasterisersCoverage) {
  struct Case {
    int32_t l, t, r, b;
    uint32_t x, y, expected;
  };
  const Case cases[] = {
      {2 * 256 + 128, 2 * 256, 6 * 256, 6 * 256, 2, 3, 0x80000000u},        // half a pixel on the left
      {2 * 256, 2 * 256, 5 * 256 + 128, 6 * 256, 5, 3, 0x80000000u},        // and on the right
      {2 * 256 + 128, 2 * 256 + 128, 6 * 256, 6 * 256, 2, 2, 0x40000000u},  // a quarter corner
      {3 * 256 + 64, 3 * 256 + 64, 3 * 256 + 192, 3 * 256 + 192, 3, 3, 0x40000000u},  // inside one pixel
  };
  for (const Case &c : cases)
    for (int way = 0; way < 4; ++way) {
      SCOPED_TRACE(::testing::Message() << c.l << "," << c.t << " way " << way);
      HeapPixMap fast(8, 8), plain(8, 8);
      fast.fill(0);
      plain.fill(0);
      const ZVGPath path = rectanglePath(c.l, c.t, c.r, c.b, 0, (way & 1) != 0, false, true);
      const ZVTransform identity;
      ZVGPathProcessor processor(path, identity);
      processor.setColour(0xFF000000u);
      processor.setFillRule((way & 2) ? ZVGFillEvenOdd : ZVGFillNonZero);
      ASSERT_TRUE(processor.drawFill(fast));
      ASSERT_TRUE(rasterise(plain, path, identity, (way & 2) != 0, 0xFF000000u));
      EXPECT_EQ(fast.at(static_cast<int>(c.x), static_cast<int>(c.y)), c.expected);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(fast.at(x, y), plain.at(x, y)) << x << "," << y;
    }
}

}  // namespace

// --- today's pixels -------------------------------------------------------------

namespace {

// Integer steps only (the standard distributions differ between libraries),
// one throw a statement so that the order of the throws is fixed.
struct Dice {
  std::mt19937 rng;
  explicit Dice(uint32_t seed) : rng(seed) {}
  uint32_t below(uint32_t n) { return rng() % n; }
  // A coordinate in 1/16 px steps from lo to hi.
  float at(float lo, float hi) { return lo + static_cast<float>(below(static_cast<uint32_t>((hi - lo) * 16) + 1)) / 16; }
  uint32_t colour() { return rng() | (below(3) == 0 ? 0xFF000000u : 0u); }
};

ZVGPathF polygonPath(Dice &d, float cx, float cy, float r, int n) {
  return closedPath(n, [&](int) {
    const float x = d.at(cx - r, cx + r);
    return ZVPointF(x, d.at(cy - r, cy + r));
  });
}

uint64_t pixelHash(const HeapPixMap &target) {
  uint64_t h = 1469598103934665603u;
  for (int y = 0; y < target.height(); ++y)
    for (int x = 0; x < target.width(); ++x) h = (h ^ target.at(x, y)) * 1099511628211u;
  return h;
}

}  // namespace

// Every kind of drawing the raster engine's fast roads serve, many sizes and
// places, over a random background: the pixels are those the engine drew
// before any of its fast roads (each scene's hash was taken then).
TEST_F(FastRoads, DrawingsKeepTheirPixels) {
  enum Scene { kStars, kEvenOdd, kCircles, kTurned, kStroke3, kStroke10, kDashed, kLinear, kRadial,
               kFracRects, kClipped, kMasked, kTiny, kScenes };
  const uint64_t kExpected[kScenes] = {
      0x3b72a617d7c34dccu, 0xd17b00e4c8be909eu, 0xf0acac4ce13f4644u, 0xd9ef9b9f2e82bbb5u,
      0xb23658a3199d399bu, 0x393666556559381cu, 0x762ada5b86ebc9dfu, 0xc095c1e26a644403u,
      0x16e2e45946a11840u, 0xd7e0cf0b70d48126u, 0xf00ba7c8caf55f2du, 0x93e68d8105940515u,
      0x2482b8aaf92debc7u};
  for (int scene = 0; scene < kScenes; ++scene) {
    SCOPED_TRACE(scene);
    Dice d(static_cast<uint32_t>(1000 + scene));
    HeapPixMap target(300, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) target.at(x, y) = d.below(4) == 0 ? 0u : ZVColour(d.colour()).premultiply().value;
    ZVGContext c(target.get());
    ZVGGradientF *gradient = ZVGGradientF::create();
    ASSERT_NE(gradient, nullptr);
    gradient->setRadial(scene == kRadial);
    gradient->addStop(0, 1, 0.5f, 0, 1);
    gradient->addStop(0.6f, 0.2f, 0.9f, 0.3f, 0.7f);
    gradient->addStop(1, 0, 0.25f, 1, 0.5f);
    if (scene == kClipped) c.setClip(ZVRect<int>(37, 21, 251, 166));
    if (scene == kMasked) {
      ASSERT_TRUE(c.setClipPath(polygonPath(d, 150, 100, 120, 7), ZVGFillEvenOdd));
    }
    if (scene == kDashed) {
      const float dash[] = {5.5f, 2.25f, 1, 3};
      ASSERT_TRUE(c.setLineDash(dash, 4, 1.5f));
    }
    for (int i = 0; i < 60; ++i) {
      const float size = scene == kTiny ? d.at(0.25f, 4) : d.at(1, i % 3 == 0 ? 160 : 24);
      const float cx = d.at(-20, 320), cy = d.at(-20, 220), r = size / 2;
      c.setFillColour(d.colour());
      c.setStrokeColour(d.colour());
      c.setStrokeThickness(scene == kStroke10 ? 10 : (scene == kStroke3 ? 3 : d.at(0.5f, 4)));
      c.setLineJoin(static_cast<ZVGLineJoin>(d.below(3)));
      c.setLineCap(static_cast<ZVGLineCap>(d.below(3)));
      ZVGPathF path;
      switch (scene) {
      case kCircles:
      case kRadial:
      case kMasked: ASSERT_TRUE(path.ellipse(ZVPointF(cx, cy), r, d.at(0.5f, 1) * r)); break;
      case kTurned: {
        const float a = d.at(0, 3.14f), ca = std::cos(a), sa = std::sin(a);
        path.moveTo(ZVPointF(cx + r * ca, cy + r * sa));
        path.lineTo(ZVPointF(cx - r * sa / 2, cy + r * ca / 2));
        path.lineTo(ZVPointF(cx - r * ca, cy - r * sa));
        path.lineTo(ZVPointF(cx + r * sa / 2, cy - r * ca / 2));
        path.closePath();
        break;
      }
      case kFracRects: {
        const float top = cy - d.at(0, r), right = cx + d.at(0, r);
        ASSERT_TRUE(path.rectangle(ZVRect<float>(cx - r, top, right, cy + r), 0, 0));
        break;
      }
      case kEvenOdd: path = polygonPath(d, cx, cy, r, 3 + static_cast<int>(d.below(9))); break;
      default: path = starPath(cx, cy, r); break;
      }
      if (scene == kLinear || scene == kRadial) {
        gradient->setP0(cx - r, cy - r);
        gradient->setP1(cx + r, cy + d.at(-r, r));
        gradient->setEndRadius(r);
        c.setFillGradient(gradient);
      }
      if (scene == kStroke3 || scene == kStroke10 || scene == kDashed)
        EXPECT_TRUE(c.strokePath(path));
      else
        EXPECT_TRUE(c.fillPath(path, scene == kEvenOdd && i % 2 ? ZVGFillEvenOdd : ZVGFillNonZero));
    }
    ZVGGradientF::destroy(gradient);
    EXPECT_EQ(pixelHash(target), kExpected[scene]) << std::hex << pixelHash(target);
  }
}
