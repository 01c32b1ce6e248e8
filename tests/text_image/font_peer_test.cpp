// Text runs drawn by the font instances and by cairo over the same FreeType
// face (cairo_ft_font_face_create_for_ft_face), black or a gradient over
// white, compared pixel by pixel.
//
// Pen positions: our unhinted advances are FreeType's 26.6 advances, which
// differ from cairo's linear advances by at most half of 1/64 pixel.  Given
// our pen positions, both place each glyph at the pen rounded to whole
// pixels, so the bitmap runs must agree exactly (tolerance 0), left to right and
// right to left with letter spacing.  Outline mode loads hinted outlines,
// as cairo does with its default hinting, and glyphs are placed at whole
// pixels as cairo places them.  The outlines agree, but our path processor
// flattens curves to within two pixels (the outline tolerance) where
// FreeType's rasteriser follows them, so edge pixels differ by up to 96 of
// 255, on at most a quarter of the inked pixels, while the total ink agrees
// within 1% (the same rotated by 30 degrees).  A gradient in bounding-box
// units against cairo's linear pattern over the run's bounds: within 3 per
// channel inside the glyphs (the colour tables step differently).
#include <gtest/gtest.h>

#ifdef ZV_HAVE_CAIRO
#include <cairo-ft.h>
#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/ZVGPaintServerLinear.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/text_image/FontTestSupport.h"

using namespace zorva;

namespace {

const int W = 320, H = 64;

struct Difference {
  int worst = 0;
  int beyond = 0;
  int inked = 0;
};

class FontPeerTest : public zv_test::FontTest {
protected:
  void SetUp() override {
    FontTest::SetUp();
    startManager();
    ASSERT_EQ(FT_New_Face(ref.library(), zv_test::builtinFontPath().c_str(), 0, &ftFace), 0);
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairoFace = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    cairo_set_font_face(cr, cairoFace);
  }
  void TearDown() override {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(ftFace);
    FontTest::TearDown();
  }

  void fontOptions(bool hinted) {
    cairo_font_options_t *o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, hinted ? CAIRO_HINT_STYLE_DEFAULT : CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
  }

  // The pen positions of a run drawn from (x, y) by our instance.
  std::vector<cairo_glyph_t> penPositions(FreeTypeFontInstance *f, const std::vector<uint16_t> &g,
                                          const ZVTransform &start, bool rightToLeft) {
    std::vector<cairo_glyph_t> out;
    ZVTransform t = start;
    for (size_t i = 0; i < g.size(); ++i) {
      const uint16_t glyph = g[rightToLeft ? g.size() - 1 - i : i];
      out.push_back({glyph, t.e.raw / 256.0, t.f.raw / 256.0});
      const ZVPoint a = f->getGlyphAdvance(glyph);
      t.translate(a.x + f->getLetterSpacing().x, a.y + f->getLetterSpacing().y);
    }
    return out;
  }

  Difference compare(const zv_test::HeapPixMap &ours) {
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    Difference d;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t a = ours.at(x, y), b = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
        if (a != 0xFFFFFFFFu || b != 0xFFFFFFFFu) ++d.inked;
        const int diff = zv_test::channelDistance(a, b);
        d.worst = std::max(d.worst, diff);
        if (diff > 0) ++d.beyond;
      }
    return d;
  }

  zv_test::ReferenceFace ref{zv_test::builtinFontPath()};
  FT_Face ftFace = nullptr;
  cairo_surface_t *surface = nullptr;
  cairo_t *cr = nullptr;
  cairo_font_face_t *cairoFace = nullptr;
};

const char kLine[] = "Sphinx of black quartz, judge my vow: 0123456789!";

}  // namespace

TEST_F(FontPeerTest, UnhintedAdvancesEqualCairos) {
  fontOptions(false);
  for (double px : {9.0, 16.0, 23.5}) {
    FreeTypeFontInstance *f = font("DejaVu Sans", px);
    cairo_set_font_size(cr, px);
    for (const char *p = kLine; *p; ++p) {
      cairo_glyph_t g = {f->getGlyphIndex(static_cast<unsigned char>(*p)), 0, 0};
      cairo_text_extents_t e;
      cairo_glyph_extents(cr, &g, 1, &e);
      // FreeType's advance is 26.6, cairo's the linear one: they differ by
      // the 26.6 rounding, at most half of 1/64 px (2 units of 24.8).
      EXPECT_NEAR(f->getGlyphAdvance(uint16_t(g.index)).x.raw, e.x_advance * 256, 2.0) << *p << " " << px;
    }
    f->release();
  }
}

TEST_F(FontPeerTest, BitmapRunsMatchCairoExactly) {
  fontOptions(false);
  for (bool rightToLeft : {false, true}) {
    SCOPED_TRACE(rightToLeft ? "right to left, letter spacing 1.5" : "left to right");
    zv_test::HeapPixMap pm(W, H);
    pm.fill(0xFFFFFFFFu);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    FreeTypeFontInstance *f = font("DejaVu Sans", 16);
    f->setFillPaint(ZVGHolderPaint{0, 0xFF000000u, nullptr});
    f->setLetterSpacing(ZVPoint::fromRaw(rightToLeft ? 384 : 0, 0));
    const std::vector<uint16_t> g = zv_test::glyphsOf(f, kLine);
    const ZVTransform start(ZVTransformF(1, 0, 0, 1, 4.3f, 40.7f));
    ASSERT_TRUE(f->drawGlyphs(pm, g.data(), uint32_t(g.size()), start, nullptr, rightToLeft));
    std::vector<cairo_glyph_t> pens = penPositions(f, g, start, rightToLeft);
    cairo_set_font_size(cr, 16);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_show_glyphs(cr, pens.data(), int(pens.size()));
    const Difference d = compare(pm);
    EXPECT_GT(d.inked, 1000);
    EXPECT_EQ(d.worst, 0) << d.beyond << " pixels differ";
    f->release();
  }
}

TEST_F(FontPeerTest, OutlineRunsMatchCairoWithinEdgeCoverage) {
  fontOptions(true);
  const struct {
    const char *name;
    ZVTransformF t;
    double x, y;
  } cases[] = {{"upright", ZVTransformF(), 6, 44}, {"rotated 30 degrees", ZVTransformF(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0), 10, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    zv_test::HeapPixMap pm(W, H);
    pm.fill(0xFFFFFFFFu);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const ZVTransform t(c.t);
    FreeTypeFontInstance *f = font("DejaVu Sans", 18, t);
    f->setOutlineMode(true);
    f->setFillPaint(ZVGHolderPaint{0, 0xFF000000u, nullptr});
    const std::vector<uint16_t> g = zv_test::glyphsOf(f, "Quartz vow, judge 42");
    // The run moves along the instance transform: its pen is mapped by it.
    ZVTransform start = t;
    start.e = ZVUnit32<8>::fromDouble(c.x);
    start.f = ZVUnit32<8>::fromDouble(c.y);
    // cairo places each glyph at its pen rounded to whole pixels: so are
    // ours here, one glyph at a time.
    std::vector<cairo_glyph_t> pens;
    ZVTransform pen = start;
    for (uint16_t glyph : g) {
      const double x = std::floor(pen.e.raw / 256.0 + 0.5), y = std::floor(pen.f.raw / 256.0 + 0.5);
      pens.push_back({glyph, x, y});
      ZVTransform at = t;
      at.e = ZVUnit32<8>::fromDouble(x);
      at.f = ZVUnit32<8>::fromDouble(y);
      ASSERT_TRUE(f->drawGlyphs(pm, &glyph, 1, at, nullptr, false));
      const ZVPoint a = f->getGlyphAdvance(glyph);
      pen.translate(a.x, a.y);
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, 18 * c.t.a, 18 * c.t.b, 18 * c.t.c, 18 * c.t.d, 0, 0);
    cairo_set_font_matrix(cr, &m);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_show_glyphs(cr, pens.data(), int(pens.size()));
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    int inked = 0, beyond = 0, worst = 0;
    int64_t inkOurs = 0, inkCairo = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t a = pm.at(x, y), b = reinterpret_cast<const uint32_t *>(data + y * stride)[x];
        if ((a & 0xFF) < 128 || (b & 0xFF) < 128) ++inked;
        inkOurs += 255 - (a & 0xFF);
        inkCairo += 255 - (b & 0xFF);
        const int diff = zv_test::channelDistance(a, b);
        worst = std::max(worst, diff);
        if (diff > 16) ++beyond;
      }
    EXPECT_GT(inked, 300);
    EXPECT_LE(worst, 96);
    EXPECT_LE(beyond, inked / 4) << "of " << inked << " inked";
    EXPECT_NEAR(double(inkOurs), double(inkCairo), inkCairo / 100.0);
    f->release();
  }
}

TEST_F(FontPeerTest, BoundingBoxGradientMatchesCairosPatternOverTheRunBounds) {
  fontOptions(false);
  zv_test::HeapPixMap pm(W, H);
  pm.fill(0xFFFFFFFFu);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  FreeTypeFontInstance *f = font("DejaVu Sans", 30);
  ZVGPaintServerLinear server;
  server.addStop(ZVUnit32<16>(0), ZVColour(0xFFFF0000u));
  server.addStop(ZVUnit32<16>(0x10000), ZVColour(0xFF0000FFu));
  server.created();
  server.setP0(ZVPoint::fromRaw(0, 0));
  server.setP1(ZVPoint::fromRaw(256, 0));
  f->setFillPaint(ZVGHolderPaint{1, 0xFF000000u, &server});
  const std::vector<uint16_t> g = zv_test::glyphsOf(f, "Gradient run");
  const ZVTransform start(ZVTransformF(1, 0, 0, 1, 8, 44));
  const ZVRect<int> box = f->getGlyphsBounds(start, g.data(), uint32_t(g.size()));
  ASSERT_FALSE(box.isEmpty());
  ASSERT_TRUE(f->drawGlyphs(pm, g.data(), uint32_t(g.size()), start, nullptr, false));
  std::vector<cairo_glyph_t> pens = penPositions(f, g, start, false);
  cairo_pattern_t *p = cairo_pattern_create_linear(box.left, 0, box.right, 0);
  cairo_pattern_add_color_stop_rgb(p, 0, 1, 0, 0);
  cairo_pattern_add_color_stop_rgb(p, 1, 0, 0, 1);
  cairo_set_source(cr, p);
  cairo_set_font_size(cr, 30);
  cairo_show_glyphs(cr, pens.data(), int(pens.size()));
  cairo_pattern_destroy(p);
  const Difference d = compare(pm);
  EXPECT_GT(d.inked, 1000);
  EXPECT_LE(d.worst, 3);
  f->release();
}

#endif  // ZV_HAVE_CAIRO
