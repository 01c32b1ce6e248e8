// Gradient span painters: single spans checked pixel by pixel against the
// table and blending arithmetic, whole fills through the rasteriser, and
// whole scenes against cairo on the same geometry.
#include "graphics/internal/ZVGPaintSpanFiller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "graphics/ZVGPath.h"
#include "graphics/ZVGPathProcessor.h"
#include "graphics/ZVGRasteriser.h"
#include "tests/support/ZVHeapPixMap.h"

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace zorva;

namespace {

const uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu;

ZVPoint px(double x, double y) { return ZVPoint::fromRaw(int32_t(x * 256), int32_t(y * 256)); }

std::unique_ptr<ZVHeapPixMap> pixmap(int w, int h, uint32_t fill) {
  std::unique_ptr<ZVHeapPixMap> p(ZVHeapPixMap::create(w, h, 32));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      p->setPixel(x, y, fill);
  return p;
}

template <class Server>
void configure(Server &s, ZVPoint p0, ZVPoint p1, std::initializer_list<std::pair<double, uint32_t>> stops,
               uint32_t spread) {
  s.reset();
  s.setP0(p0);
  s.setP1(p1);
  for (auto &stop : stops)
    s.addStop(ZVUnit32<16>(int32_t(stop.first * 65536)), ZVColour(stop.second));
  s.setSpread(spread);
  s.created();
  s.transform(ZVTransform());
}

// The reference pixel: the table colour scaled by (coverage x opacity) / 255
// and blended, or stored when it is an opaque colour at full strength.
uint32_t reference(uint32_t tableColour, uint32_t dest, uint8_t coverage, uint8_t opacity,
                   bool storeWhenOpaque) {
  ZVColour c(tableColour);
  uint8_t a = uint8_t(unsigned(coverage) * opacity / 255);
  if (storeWhenOpaque && coverage == 255 && opacity == 255)
    return tableColour;
  c *= a;
  c.blendOnto(dest);
  return dest;
}

// Fills the whole pixmap (a rectangle path) with the server.
bool fillAll(ZVPixMap &target, ZVGPaintServer &server, uint8_t opacity, double inset = 0) {
  ZVGRasteriser r;
  r.beginDraw(&target, 0);
  const int32_t w = int32_t((target.getWidth() - inset) * 256), h = int32_t((target.getHeight() - inset) * 256);
  const int32_t i = int32_t(inset * 256);
  r.addPathOp(0, i, i);
  r.addPathOp(1, w, i);
  r.addPathOp(1, w, h);
  r.addPathOp(1, i, h);
  r.addPathOp(4, i, i);
  return ZVGPaintSpanFiller::fill(r, &server, opacity);
}

}  // namespace

TEST(LinearPainter, StoresOpaqueFullyCoveredSpansAndBlendsTheRest) {
  // A 256-pixel axis: pixel x takes table entry x.
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(256, 0), {{0.0, kRed}, {1.0, kBlue}}, 0);
  const uint32_t dest = 0x80402010u;
  struct Case {
    uint8_t coverage, opacity;
  } cases[] = {{255, 255}, {255, 128}, {128, 255}, {1, 1}, {0, 255}};
  for (const Case &c : cases) {
    auto pm = pixmap(300, 4, dest);
    ZVGPaintSpanFiller f(pm.get(), &s, c.opacity);
    ASSERT_EQ(f.getPixMap(), pm.get());
    f.startRow(2);
    f.addSpanLinearPad(10, 20, c.coverage);
    f.addSpanLinearPad(20, 30, c.coverage);  // merged into one span
    f.flushLinearPad();
    pm->unlock();
    for (int x = 0; x < 300; ++x) {
      uint32_t expected = x >= 10 && x < 30 ? reference(s.getTable()[x], dest, c.coverage, c.opacity, true)
                                            : dest;
      ASSERT_EQ(pm->getPixel(x, 2), expected) << x << " cov " << int(c.coverage);
      ASSERT_EQ(pm->getPixel(x, 1), dest);
    }
  }
}

TEST(LinearPainter, SpreadsPickTheirEntries) {
  struct Case {
    uint32_t spread;
    int x, entry;
  } cases[] = {
      {0, 5, 0},   {0, 300, 255}, {1, 300, 221}, {2, 300, 34},  // index 290
      {1, 5, 4},   {2, 5, 251},                                  // index -5
      {1, 600, 78}, {2, 600, 78},                                // index 590
      {1, 530, 8},   {2, 530, 8},                                // index 520
  };
  for (const Case &c : cases) {
    // The axis starts at x = 10: column x is entry x - 10.
    ZVGPaintServerLinear s;
    configure(s, px(10, 0), px(266, 0), {{0.0, kRed}, {1.0, kBlue}}, c.spread);
    auto pm = pixmap(700, 1, 0);
    ZVGPaintSpanFiller f(pm.get(), &s, 255);
    f.startRow(0);
    ZVGPaintSpanFiller::Painter<ZVGPaintSpanFiller::LinearPad> pad(f);
    ZVGPaintSpanFiller::Painter<ZVGPaintSpanFiller::LinearReflect> reflect(f);
    ZVGPaintSpanFiller::Painter<ZVGPaintSpanFiller::LinearRepeat> repeat(f);
    if (c.spread == 0) { pad.addSpan(int16_t(c.x), int16_t(c.x + 1), 255); pad.endRow(); }
    if (c.spread == 1) { reflect.addSpan(int16_t(c.x), int16_t(c.x + 1), 255); reflect.endRow(); }
    if (c.spread == 2) { repeat.addSpan(int16_t(c.x), int16_t(c.x + 1), 255); repeat.endRow(); }
    pm->unlock();
    EXPECT_EQ(pm->getPixel(c.x, 0), s.getTable()[c.entry]) << c.spread << " x " << c.x;
  }
}

TEST(LinearPainter, TranslucentStopsAlwaysBlendAndStoplessGradientsPaintNothing) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(256, 0), {{0.0, 0x80FF0000u}, {1.0, 0x800000FFu}}, 0);
  auto pm = pixmap(64, 1, 0xFF00FF00u);
  {
    ZVGPaintSpanFiller f(pm.get(), &s, 255);
    f.startRow(0);
    f.addSpanLinearPad(0, 64, 255);
    f.flushLinearPad();
  }
  pm->unlock();
  for (int x = 0; x < 64; ++x)
    ASSERT_EQ(pm->getPixel(x, 0), reference(s.getTable()[x], 0xFF00FF00u, 255, 255, false));

  ZVGPaintServerLinear none;
  none.reset();
  none.created();
  none.transform(ZVTransform());
  auto blank = pixmap(64, 4, 0x12345678u);
  EXPECT_TRUE(fillAll(*blank, none, 255));
  for (int x = 0; x < 64; ++x)
    ASSERT_EQ(blank->getPixel(x, 2), 0x12345678u);
}

TEST(LinearPainter, ClippedSpansStartAtTheFirstVisibleColumn) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(256, 0), {{0.0, kRed}, {1.0, kBlue}}, 0);
  auto pm = pixmap(100, 3, 0);
  pm->setClipRect(ZVRect<int>(40, 0, 60, 3));
  pm->setDrawingOrigin(0, 0);
  {
    ZVGPaintSpanFiller f(pm.get(), &s, 255);
    f.startRow(1);
    f.addSpanLinearRepeat(-5, 90, 255);
    f.flushLinearRepeat();
  }
  pm->unlock();
  for (int x = 0; x < 100; ++x)
    ASSERT_EQ(pm->getPixel(x, 1), x >= 40 && x < 60 ? s.getTable()[x] : 0u) << x;
}

TEST(LinearPainter, ServerPositionsAreRelativeToTheDrawingOrigin) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(0, 256), {{0.0, kRed}, {1.0, kBlue}}, 0);  // down the rows
  auto pm = pixmap(8, 64, 0);
  pm->setDrawingOrigin(3, 20);
  EXPECT_TRUE(fillAll(*pm, s, 255));  // the rectangle lands 3, 20 further on
  for (int y = 20; y < 64; ++y)
    ASSERT_EQ(pm->getPixel(5, y), s.getTable()[y - 20]) << y;
  EXPECT_EQ(pm->getPixel(5, 10), 0u);
}

TEST(RadialPainter, PaintsEachPixelFromTheServer) {
  ZVGPaintServerRadial s;
  s.setRadius(ZVUnit32<8>(32 * 256));
  configure(s, px(16, 16), px(16, 16), {{0.0, kRed}, {0.5, 0x80000080u}, {1.0, kBlue}}, 0);
  const uint32_t dest = 0xFF336699u;
  for (uint8_t opacity : {uint8_t(255), uint8_t(100)}) {
    auto pm = pixmap(40, 40, dest);
    ZVGPaintSpanFiller f(pm.get(), &s, opacity);
    f.startRowRadial(16);
    f.addSpan(0, 40, 255);
    f.flush();
    pm->unlock();
    for (int x = 0; x < 40; ++x) {
      s.startRow(16);
      s.startSpan(x);
      ZVColour c(s.getColour());
      c *= opacity;
      uint32_t expected = dest;
      if (c.getAlpha() == 255)
        expected = c.value;
      else
        c.blendOnto(expected);
      ASSERT_EQ(pm->getPixel(x, 16), expected) << x;
    }
  }
}

TEST(GradientFill, RefusedTargetsAndUnknownPaintsPaintNothing) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(10, 0), {{0.0, kRed}}, 0);
  auto pm = pixmap(16, 16, 0);
  pm->refuseLocks = true;
  {
    ZVGPaintSpanFiller f(pm.get(), &s, 255);
    EXPECT_EQ(f.getPixMap(), nullptr);
  }
  EXPECT_FALSE(fillAll(*pm, s, 255));
  pm->refuseLocks = false;
  s.setSpread(7);
  EXPECT_FALSE(fillAll(*pm, s, 255));
  EXPECT_EQ(pm->getPixel(8, 8), 0u);
  ZVGPaintServerColour solid{ZVColour(kRed)};
  EXPECT_FALSE(fillAll(*pm, solid, 255));
  ZVGPaintSpanFiller nothing(nullptr, &s, 255);
  EXPECT_EQ(nothing.getPixMap(), nullptr);
  EXPECT_FALSE(pm->isLocked());
}

TEST(GradientFill, AnEdgePixelBlendsByItsCoverage) {
  ZVGPaintServerLinear s;
  configure(s, px(0, 0), px(256, 0), {{0.0, kRed}, {1.0, kBlue}}, 0);
  auto pm = pixmap(20, 20, 0xFFFFFFFFu);
  // Inset by half a pixel: the border pixels are half covered.
  EXPECT_TRUE(fillAll(*pm, s, 255, 0.5));
  EXPECT_EQ(pm->getPixel(5, 5), s.getTable()[5]);
  EXPECT_EQ(pm->getPixel(5, 0), reference(s.getTable()[5], 0xFFFFFFFFu, 128, 255, true));
  EXPECT_EQ(pm->getPixel(0, 0), reference(s.getTable()[0], 0xFFFFFFFFu, 64, 255, true));
}

// A processor's fill hands a linear server to the painter of its spread and
// a radial one to the per-pixel painter: the pixels are those of the painters
// on the same outline, at the paint's opacity.
TEST(GradientFill, TheProcessorPaintsEachServerTypeWithItsPainter) {
  ZVGPaintServerLinear linear;
  configure(linear, px(2, 0), px(12, 0), {{0.0, kRed}, {1.0, kBlue}}, 1);
  ZVGPaintServerRadial radial;
  radial.setRadius(ZVUnit32<8>(8 * 256));
  configure(radial, px(10, 10), px(10, 10), {{0.0, kRed}, {1.0, 0x80000080u}}, 2);
  ZVGPath path;
  ASSERT_TRUE(path.rectangle(ZVRect<ZVUnit32<8>>(ZVUnit32<8>(0), ZVUnit32<8>(0),
                                                 ZVUnit32<8>(20 * 256), ZVUnit32<8>(20 * 256)),
                             ZVUnit32<8>(0), ZVUnit32<8>(0)));
  ZVGPaintServer *servers[] = {&linear, &radial};
  for (ZVGPaintServer *server : servers) {
    auto drawn = pixmap(20, 20, 0xFF336699u);
    auto painted = pixmap(20, 20, 0xFF336699u);
    const ZVTransform identity;  // the processor keeps a reference
    ZVGPathProcessor processor(path, identity);
    processor.setPaintServer(server);
    processor.setColour(0xC8000000u);  // opacity 200
    ASSERT_TRUE(processor.drawFill(drawn.get()));
    ASSERT_TRUE(fillAll(*painted, *server, 200));
    EXPECT_NE(drawn->getPixel(5, 5), 0xFF336699u);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(drawn->getPixel(x, y), painted->getPixel(x, y)) << server->getType() << " " << x << "," << y;
  }
}

#ifdef ZV_HAVE_CAIRO

namespace {

// Largest channel difference between our pixel and cairo's (both
// premultiplied ARGB32), over the pixels `use` accepts.
struct Comparison {
  int worst = 0;
  int compared = 0;
};

template <class Use>
Comparison compare(ZVPixMap &ours, cairo_surface_t *theirs, Use use) {
  cairo_surface_flush(theirs);
  const unsigned char *data = cairo_image_surface_get_data(theirs);
  const int stride = cairo_image_surface_get_stride(theirs);
  Comparison c;
  for (int y = 0; y < int(ours.getHeight()); ++y)
    for (int x = 0; x < int(ours.getWidth()); ++x) {
      if (!use(x, y))
        continue;
      uint32_t a = ours.getPixel(x, y);
      uint32_t b = *reinterpret_cast<const uint32_t *>(data + y * stride + x * 4);
      for (int shift = 0; shift < 32; shift += 8)
        c.worst = std::max(c.worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
      ++c.compared;
    }
  return c;
}

cairo_surface_t *cairoFill(int w, int h, cairo_pattern_t *pattern) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source(cr, pattern);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_destroy(cr);
  return surface;
}

const cairo_extend_t kExtends[] = {CAIRO_EXTEND_PAD, CAIRO_EXTEND_REFLECT, CAIRO_EXTEND_REPEAT};

}  // namespace

// Our gradient samples each pixel at its top-left corner and cairo at its
// centre, so cairo's geometry is moved by half a pixel.  The table holds 256
// colours, so a channel may differ by one entry's step (the steepest ramp
// below moves 223 levels over 102 entries, 2.2 per entry) plus a level of
// rounding on each side: 4 levels.  Repeat is discontinuous at its seam;
// pixels within a pixel and a half of it are not compared.
TEST(GradientAgainstCairo, LinearOfEachSpread) {
  const int w = 160, h = 120;
  const double x0 = 20, y0 = 30, x1 = 90, y1 = 70;  // a slanted 80-pixel axis
  for (uint32_t spread = 0; spread < 3; ++spread) {
    ZVGPaintServerLinear s;
    configure(s, px(x0, y0), px(x1, y1), {{0.0, 0xFFFF8000u}, {0.4, 0xFF20C040u}, {1.0, kBlue}},
              spread);
    auto pm = pixmap(w, h, 0);
    ASSERT_TRUE(fillAll(*pm, s, 255));

    cairo_pattern_t *pattern = cairo_pattern_create_linear(x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, 1.0, 128 / 255.0, 0.0);
    cairo_pattern_add_color_stop_rgb(pattern, 0.4, 32 / 255.0, 192 / 255.0, 64 / 255.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, 0.0, 0.0, 1.0);
    cairo_pattern_set_extend(pattern, kExtends[spread]);
    cairo_surface_t *surface = cairoFill(w, h, pattern);

    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const double pixel = 1.5 / std::sqrt(len2);  // a pixel and a half, in axis units
    Comparison c = compare(*pm, surface, [&](int x, int y) {
      double t = ((x - x0) * dx + (y - y0) * dy) / len2;
      double frac = t - std::floor(t);
      return spread != 2 || (frac > pixel && frac < 1 - pixel);
    });
    EXPECT_LE(c.worst, 4) << "spread " << spread;
    EXPECT_GT(c.compared, w * h * 9 / 10);
    cairo_surface_destroy(surface);
    cairo_pattern_destroy(pattern);
  }
}

// The same through a rotating, scaling device transform: the steps come from
// the float solve of the set-up.
TEST(GradientAgainstCairo, LinearThroughADeviceTransform) {
  const int w = 160, h = 160;
  ZVTransformF tf;
  tf.translate(60, 20);
  tf.rotate(0.5f);
  tf.scale(1.5f, 0.8f);
  for (uint32_t spread = 0; spread < 2; ++spread) {
    ZVGPaintServerLinear s;
    configure(s, px(10, 10), px(70, 40), {{0.0, 0xFFFF8000u}, {1.0, kBlue}}, spread);
    s.transform(ZVTransform(tf));
    auto pm = pixmap(w, h, 0);
    ASSERT_TRUE(fillAll(*pm, s, 255));

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(surface);
    cairo_translate(cr, 0.5, 0.5);  // our pixels sample their corners
    cairo_matrix_t m;
    cairo_matrix_init(&m, tf.a, tf.b, tf.c, tf.d, tf.e, tf.f);
    cairo_transform(cr, &m);
    cairo_pattern_t *pattern = cairo_pattern_create_linear(10, 10, 70, 40);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, 1.0, 128 / 255.0, 0.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, 0.0, 0.0, 1.0);
    cairo_pattern_set_extend(pattern, kExtends[spread]);
    cairo_set_source(cr, pattern);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    Comparison c = compare(*pm, surface, [](int, int) { return true; });
    EXPECT_LE(c.worst, 4) << "spread " << spread;
    cairo_surface_destroy(surface);
    cairo_pattern_destroy(pattern);
  }
}

TEST(GradientAgainstCairo, RadialWithItsFocalPointAtTheCentre) {
  const int w = 150, h = 150;
  const double cx = 70, cy = 80, r = 50;
  for (uint32_t spread = 0; spread < 3; ++spread) {
    ZVGPaintServerRadial s;
    s.setRadius(ZVUnit32<8>(int32_t(r * 256)));
    configure(s, px(cx, cy), px(cx, cy), {{0.0, 0xFFFFFF00u}, {0.7, 0xFF800080u}, {1.0, 0xFF004000u}},
              spread);
    auto pm = pixmap(w, h, 0);
    ASSERT_TRUE(fillAll(*pm, s, 255));

    cairo_pattern_t *pattern =
        cairo_pattern_create_radial(cx + 0.5, cy + 0.5, 0, cx + 0.5, cy + 0.5, r);
    cairo_pattern_add_color_stop_rgb(pattern, 0.0, 1, 1, 0);
    cairo_pattern_add_color_stop_rgb(pattern, 0.7, 128 / 255.0, 0, 128 / 255.0);
    cairo_pattern_add_color_stop_rgb(pattern, 1.0, 0, 64 / 255.0, 0);
    cairo_pattern_set_extend(pattern, kExtends[spread]);
    cairo_surface_t *surface = cairoFill(w, h, pattern);

    Comparison c = compare(*pm, surface, [&](int x, int y) {
      double t = std::hypot(x - cx, y - cy) / r;
      double frac = t - std::floor(t);
      return spread != 2 || (frac > 1.5 / r && frac < 1 - 1.5 / r);
    });
    EXPECT_LE(c.worst, 3) << "spread " << spread;
    EXPECT_GT(c.compared, w * h * 9 / 10);
    cairo_surface_destroy(surface);
    cairo_pattern_destroy(pattern);
  }
}

#endif  // ZV_HAVE_CAIRO
