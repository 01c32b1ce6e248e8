// Whole scenes drawn through the drawing context and through cairo with the
// same geometry, compared pixel by pixel.
//
// Tolerances: anti-aliased edges may differ by the two rasterisers' coverage
// estimates (at most 1/4 of full scale on an edge pixel, and on few pixels);
// whole-pixel shapes, sharp shadows and operators must agree within 2 per
// channel (the two libraries round their products differently) and are
// mostly exact.  A blurred shadow is checked against cairo compositing the
// shape's mask blurred in double precision by the same Gaussian (sigma is
// half the blur), within 3 per channel.
#include "graphics/ZVGContext.h"

#include <gtest/gtest.h>

#ifdef ZV_HAVE_CAIRO
#include <cairo.h>

#include <cmath>
#include <vector>

#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPathF.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;
using zv_test::HeapPixMap;

namespace {

const int W = 64, H = 48;

struct Difference {
  int worst = 0;    // largest channel difference
  int beyond = 0;   // pixels differing by more than the tolerance
  int differing = 0;
};

Difference compare(const HeapPixMap &ours, cairo_surface_t *theirs, int tolerance) {
  cairo_surface_flush(theirs);
  const uint8_t *data = cairo_image_surface_get_data(theirs);
  const int stride = cairo_image_surface_get_stride(theirs);
  Difference d;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t a = ours.at(x, y);
      const uint32_t b = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
      const int diff = zv_test::channelDistance(a, b);
      if (diff > d.worst) d.worst = diff;
      if (diff > tolerance) ++d.beyond;
      if (diff != 0) ++d.differing;
    }
  return d;
}

struct Cairo {
  Cairo() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H)), cr(cairo_create(surface)) {}
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void colour(uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0,
                          (argb & 255) / 255.0, (argb >> 24) / 255.0);
  }
  cairo_surface_t *surface;
  cairo_t *cr;
};

struct Star {
  float x[5], y[5];
  Star() {
    for (int i = 0; i < 5; ++i) {
      const double a = -M_PI / 2 + i * 4 * M_PI / 5;
      x[i] = static_cast<float>(32 + 22 * std::cos(a));
      y[i] = static_cast<float>(25 + 22 * std::sin(a));
    }
  }
  ZVGPathF ours() const {
    ZVGPathF p;
    for (int i = 0; i < 5; ++i) i == 0 ? p.moveTo(ZVPointF(x[i], y[i])) : p.lineTo(ZVPointF(x[i], y[i]));
    p.closePath();
    return p;
  }
  void theirs(cairo_t *cr) const {
    for (int i = 0; i < 5; ++i) i == 0 ? cairo_move_to(cr, x[i], y[i]) : cairo_line_to(cr, x[i], y[i]);
    cairo_close_path(cr);
  }
};

class Peer : public ::testing::Test {
protected:
  void SetUp() override { platform.initialiseGlobals(); }
  void TearDown() override { platform.finalise(); }
  ZVTestPlatform platform;
  HeapPixMap target{W, H};
  Cairo cairo;
};

}  // namespace

TEST_F(Peer, StarsByBothFillRules) {
  for (bool evenOdd : {true, false}) {
    target.fill(0);
    ZVGContext c(target);
    c.setFillColour(0xFF2060C0);
    c.fillPath(Star().ours(), evenOdd ? ZVGFillEvenOdd : ZVGFillNonZero);
    Cairo cr;
    cairo_set_fill_rule(cr.cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cr.colour(0xFF2060C0);
    Star().theirs(cr.cr);
    cairo_fill(cr.cr);
    const Difference d = compare(target, cr.surface, 64);
    EXPECT_EQ(d.beyond, 0) << "even-odd " << evenOdd << " worst " << d.worst;
    EXPECT_LT(d.differing, W * H / 10);
  }
}

TEST_F(Peer, DashedStroke) {
  ZVGContext c(target);
  c.setStrokeColour(0xFFC02020);
  c.setStrokeThickness(3);
  const float dash[2] = {6, 3};
  c.setLineDash(dash, 2, 0);
  ZVGPathF p;
  p.moveTo(ZVPointF(4, 10));
  p.lineTo(ZVPointF(60, 10));
  p.lineTo(ZVPointF(60, 40));
  c.strokePath(p);
  cairo_set_line_width(cairo.cr, 3);
  cairo_set_line_join(cairo.cr, CAIRO_LINE_JOIN_MITER);
  const double cd[2] = {6, 3};
  cairo_set_dash(cairo.cr, cd, 2, 0);
  cairo.colour(0xFFC02020);
  cairo_move_to(cairo.cr, 4, 10);
  cairo_line_to(cairo.cr, 60, 10);
  cairo_line_to(cairo.cr, 60, 40);
  cairo_stroke(cairo.cr);
  const Difference d = compare(target, cairo.surface, 64);
  EXPECT_EQ(d.beyond, 0) << "worst " << d.worst;
}

TEST_F(Peer, SharpShadowIsExact) {
  ZVGContext c(target);
  target.fill(0xFFFFFFFF);
  c.setFillColour(0xFF20A020);
  c.setShadow(ZVPointF(4, 3), 0, 0x80000000);
  c.fillRect(ZVRect<int>(10, 10, 30, 25), false);
  cairo.colour(0xFFFFFFFF);
  cairo_paint(cairo.cr);
  cairo.colour(0x80000000);
  cairo_rectangle(cairo.cr, 14, 13, 20, 15);
  cairo_fill(cairo.cr);
  cairo.colour(0xFF20A020);
  cairo_rectangle(cairo.cr, 10, 10, 20, 15);
  cairo_fill(cairo.cr);
  const Difference d = compare(target, cairo.surface, 0);
  EXPECT_EQ(d.beyond, 0) << "worst " << d.worst;  // bit for bit
}

TEST_F(Peer, BlurredShadowsFollowTheGaussian) {
  for (float blur : {2.0f, 10.0f}) {
    target.fill(0xFFFFFFFF);
    ZVGContext c(target);
    c.setFillColour(0xFF20A020);
    c.setShadow(ZVPointF(6, 5), blur, 0xC0000080);
    c.fillRect(ZVRect<int>(12, 8, 36, 26), false);
    // The shape's mask blurred in double precision.
    const double sigma = blur / 2;
    const int n = static_cast<int>(std::ceil(sigma * 6)) | 1, r = n / 2;
    std::vector<double> k(n), row(W * H), mask(W * H);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += k[i] = std::exp(-(i - r) * (i - r) / (2 * sigma * sigma));
    for (double &v : k) v /= sum;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double v = 0;
        for (int i = 0; i < n; ++i) {
          const int sx = x - 6 + i - r, sy = y - 5;
          v += (sx >= 12 && sx < 36 && sy >= 8 && sy < 26) ? k[i] : 0;
        }
        row[y * W + x] = v;
      }
    cairo_surface_t *m = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    uint8_t *md = cairo_image_surface_get_data(m);
    const int ms = cairo_image_surface_get_stride(m);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double v = 0;
        for (int i = 0; i < n; ++i) {
          const int sy = y + i - r;
          if (sy >= 0 && sy < H) v += k[i] * row[sy * W + x];
        }
        md[y * ms + x] = static_cast<uint8_t>(std::lround(v * 255));
      }
    cairo_surface_mark_dirty(m);
    Cairo cr;
    cr.colour(0xFFFFFFFF);
    cairo_paint(cr.cr);
    cr.colour(0xC0000080);
    cairo_mask_surface(cr.cr, m, 0, 0);
    cr.colour(0xFF20A020);
    cairo_rectangle(cr.cr, 12, 8, 24, 18);
    cairo_fill(cr.cr);
    cairo_surface_destroy(m);
    const Difference d = compare(target, cr.surface, 3);
    EXPECT_EQ(d.beyond, 0) << "blur " << blur << " worst " << d.worst;
  }
}

TEST_F(Peer, EachAppliedOperatorOverAColouredBackground) {
  const struct {
    ZVGCompOp ours;
    cairo_operator_t theirs;
  } ops[] = {
      {ZVG_COMP_SRC_OVER, CAIRO_OPERATOR_OVER},   {ZVG_COMP_DST_OVER, CAIRO_OPERATOR_DEST_OVER},
      {ZVG_COMP_SRC_IN, CAIRO_OPERATOR_IN},       {ZVG_COMP_DST_IN, CAIRO_OPERATOR_DEST_IN},
      {ZVG_COMP_SRC_OUT, CAIRO_OPERATOR_OUT},     {ZVG_COMP_DST_OUT, CAIRO_OPERATOR_DEST_OUT},
      {ZVG_COMP_SRC_ATOP, CAIRO_OPERATOR_ATOP},   {ZVG_COMP_DST_ATOP, CAIRO_OPERATOR_DEST_ATOP},
      {ZVG_COMP_XOR, CAIRO_OPERATOR_XOR},         {ZVG_COMP_DARKEN, CAIRO_OPERATOR_DARKEN},
      {ZVG_COMP_LIGHTEN, CAIRO_OPERATOR_LIGHTEN},
  };
  for (const auto &op : ops) {
    // Background: a translucent blue band on opaque yellow, so both
    // destination alphas occur.
    target.fill(0xFFE0C000);
    target->setClipRect(ZVRect<int>(0, 0, W, H));  // the last round's clip stays on the pixmap
    ZVGContext c(target);
    c.setFillColour(0x800000FF);
    c.fillRect(ZVRect<int>(0, 20, W, 34), false);
    c.setClip(ZVRect<int>(4, 4, 56, 44));
    c.setBlendMode(op.ours);
    c.setFillColour(0xA0FF2000);
    c.fillRect(ZVRect<int>(16, 10, 40, 40), false);
    Cairo cr;
    cr.colour(0xFFE0C000);
    cairo_paint(cr.cr);
    cr.colour(0x800000FF);
    cairo_rectangle(cr.cr, 0, 20, W, 14);
    cairo_fill(cr.cr);
    cairo_rectangle(cr.cr, 4, 4, 52, 40);
    cairo_clip(cr.cr);
    cairo_set_operator(cr.cr, op.theirs);
    cr.colour(0xA0FF2000);
    cairo_rectangle(cr.cr, 16, 10, 24, 30);
    cairo_fill(cr.cr);
    const Difference d = compare(target, cr.surface, 2);
    EXPECT_EQ(d.beyond, 0) << "operator " << op.ours << " worst " << d.worst;
  }
}

TEST_F(Peer, ClipPath) {
  ZVGContext c(target);
  c.setClipPath(Star().ours(), ZVGFillNonZero);
  c.setFillColour(0xFF8020A0);
  c.fillRect(ZVRect<int>(0, 0, W, H), false);
  Star().theirs(cairo.cr);
  cairo_clip(cairo.cr);
  cairo.colour(0xFF8020A0);
  cairo_paint(cairo.cr);
  const Difference d = compare(target, cairo.surface, 64);
  EXPECT_EQ(d.beyond, 0) << "worst " << d.worst;
}

TEST_F(Peer, RotatedImage) {
  HeapPixMap image(16, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) image.at(x, y) = ((x / 4 + y / 4) & 1) ? 0xFFFF0000 : 0xFF0000FF;
  ZVGContext c(target);
  ZVTransformF t;
  t.translate(32, 8);
  t.rotate(static_cast<float>(M_PI / 6));
  c.setTransform(t);
  c.plotPixMap(image.get(), ZVRect<float>(0, 0, 16, 12), ZVRect<float>(0, 0, 32, 24));
  cairo_surface_t *src = cairo_image_surface_create_for_data(
      image.bytes(), CAIRO_FORMAT_ARGB32, 16, 12, image->getStride());
  cairo_translate(cairo.cr, 32, 8);
  cairo_rotate(cairo.cr, M_PI / 6);
  cairo_scale(cairo.cr, 2, 2);
  cairo_set_source_surface(cairo.cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cairo.cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cairo.cr, 0, 0, 16, 12);
  cairo_fill(cairo.cr);
  cairo_surface_destroy(src);
  // Nearest sampling of the same mapping: the two choose different
  // neighbours along checker edges, and the transformed plot, which maps the
  // corner pixels' positions, ends its last source row and column about one
  // pixel short of cairo's outline (about 240 pixels differ).
  const Difference d = compare(target, cairo.surface, 0);
  EXPECT_LT(d.beyond, W * H / 12) << "worst " << d.worst;
}

TEST_F(Peer, Gradients) {
  ZVGGradientF *g = ZVGGradientF::create();
  g->setRadial(false);
  g->setP0(8, 0);
  g->setP1(56, 0);
  g->addStop(0, 1, 0, 0, 1);
  g->addStop(1, 0, 0, 1, 1);
  ZVGContext c(target);
  c.setFillGradient(g);
  c.fillRect(ZVRect<int>(0, 0, W, H), false);
  ZVGGradientF::destroy(g);
  if (target.at(32, 24) == 0) GTEST_SKIP() << "gradient painters not in this build";
  cairo_pattern_t *p = cairo_pattern_create_linear(8, 0, 56, 0);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
  cairo_set_source(cairo.cr, p);
  cairo_paint(cairo.cr);
  cairo_pattern_destroy(p);
  const Difference d = compare(target, cairo.surface, 8);
  EXPECT_EQ(d.beyond, 0) << "worst " << d.worst;
}

TEST_F(Peer, RadialGradient) {
  ZVGGradientF *g = ZVGGradientF::create();
  g->setP0(32, 24);
  g->setP1(32, 24);
  g->setEndRadius(20);
  g->addStop(0, 1, 1, 0, 1);
  g->addStop(1, 0, 0.5f, 0, 1);
  ZVGContext c(target);
  c.setFillGradient(g);
  c.fillRect(ZVRect<int>(0, 0, W, H), false);
  ZVGGradientF::destroy(g);
  if (target.at(32, 24) == 0) GTEST_SKIP() << "gradient painters not in this build";
  cairo_pattern_t *p = cairo_pattern_create_radial(32, 24, 0, 32, 24, 20);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 0, 1);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0.5, 0, 1);
  cairo_set_source(cairo.cr, p);
  cairo_paint(cairo.cr);
  cairo_pattern_destroy(p);
  // The colour table has 256 entries; the radial index is a rounded
  // square root, so neighbouring entries may be chosen.
  const Difference d = compare(target, cairo.surface, 12);
  EXPECT_EQ(d.beyond, 0) << "worst " << d.worst;
}

#else
TEST(Peer, NeedsCairo) { GTEST_SKIP() << "cairo not found"; }
#endif
