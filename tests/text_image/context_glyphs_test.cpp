// Glyph runs through the drawing context: the fill colour premultiplied
// without the global alpha, the letter spacing, the run's own transform, and
// the indirect road (shadow, operators) holding the whole run.
#include <gtest/gtest.h>

#include <cmath>

#include "core/ZVColour.h"
#include "graphics/ZVGContext.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/text_image/FontTestSupport.h"

using namespace zorva;
using zv_test::HeapPixMap;

namespace {

class ContextGlyphsTest : public zv_test::FontTest {
protected:
  void SetUp() override {
    FontTest::SetUp();
    startManager();
    font = ZVGContext::createFont(ZVString("DejaVu Sans"), 1, 5, 0, 0, 16.0, ZVTransformF());
    ASSERT_NE(font, nullptr);
    glyphs = zv_test::glyphsOf(font, "Wide glyphs, then i");
  }
  void TearDown() override {
    if (font) font->release();
    FontTest::TearDown();
  }
  // The run drawn straight by the instance, in a premultiplied colour.
  void reference(HeapPixMap &pm, uint32_t premultiplied, float spacing, const ZVTransformF &at) {
    FreeTypeFontInstance *f = static_cast<FreeTypeFontInstance *>(font);
    f->setFillPaint(ZVGHolderPaint{0, premultiplied, nullptr});
    f->setLetterSpacing(ZVPoint(ZVUnit32<8>::fromFloat(spacing), ZVUnit32<8>(0)));
    f->drawGlyphs(pm, glyphs.data(), uint32_t(glyphs.size()), ZVTransform(at), nullptr, false);
  }
  static void expectSame(const HeapPixMap &a, const HeapPixMap &b, int rows) {
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < a.width(); ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }

  ZVFontHandle *font = nullptr;
  std::vector<uint16_t> glyphs;
};

}  // namespace

TEST_F(ContextGlyphsTest, DrawsInThePremultipliedFillWithoutGlobalAlphaOrStateTransform) {
  HeapPixMap pm(240, 40), expected(240, 40);
  pm.fill(0);
  expected.fill(0);
  ZVGContext ctx(pm);
  ctx.setFillColour(0x80FF4020u);
  ctx.setGlobalAlpha(10);
  ctx.setLetterSpacing(2.5f);
  ctx.setTransform(ZVTransformF(3, 0, 0, 3, 50, 50));
  const ZVTransformF at(1, 0, 0, 1, 5.5f, 25.25f);
  EXPECT_TRUE(ctx.drawGlyphs(font, at, glyphs.data(), uint32_t(glyphs.size())));
  reference(expected, ZVColour(0x80FF4020u).premultiply().value, 2.5f, at);
  expectSame(pm, expected, 40);
  EXPECT_NE(pm.at(8, 18), 0u);
}

TEST_F(ContextGlyphsTest, TheIndirectRoadHoldsTheWholeSpacedRun) {
  // A wide letter spacing carries the last glyph far beyond the run's
  // unspaced bounds; the shadow falls below the text.
  HeapPixMap pm(320, 64), expected(320, 64);
  pm.fill(0xFFFFFFFFu);
  expected.fill(0xFFFFFFFFu);
  ZVGContext ctx(pm);
  ctx.setFillColour(0xFF000000u);
  ctx.setLetterSpacing(6.0f);
  ctx.setShadow(ZVPointF(0, 30), 0, 0xFF0000FFu);
  const ZVTransformF at(1, 0, 0, 1, 4, 20);
  EXPECT_TRUE(ctx.drawGlyphs(font, at, glyphs.data(), uint32_t(glyphs.size())));
  reference(expected, 0xFF000000u, 6.0f, at);
  expectSame(pm, expected, 26);  // the text rows, above the shadow
  // The last glyph ('i') lies past the unspaced run's right edge.
  const ZVRect<int> unspaced = [&] {
    static_cast<ZVFontInstance *>(font)->setLetterSpacing(ZVPoint());
    return static_cast<ZVFontInstance *>(font)->getGlyphsBounds(ZVTransform(at), glyphs.data(), uint32_t(glyphs.size()));
  }();
  bool inkBeyond = false;
  for (int y = 0; y < 26; ++y)
    for (int x = unspaced.right; x < 320; ++x) inkBeyond |= pm.at(x, y) != 0xFFFFFFFFu;
  EXPECT_TRUE(inkBeyond);
  // The shadow is the text moved down in blue.
  bool blue = false;
  for (int y = 40; y < 64; ++y)
    for (int x = 0; x < 320; ++x) blue |= pm.at(x, y) == 0xFF0000FFu;
  EXPECT_TRUE(blue);
}

TEST_F(ContextGlyphsTest, OperatorsOtherThanSourceOverComposite) {
  HeapPixMap pm(240, 40), expected(240, 40);
  pm.fill(0xFF00FF00u);
  expected.fill(0);
  ZVGContext ctx(pm);
  ctx.setFillColour(0xFFFF0000u);
  ctx.setBlendMode(ZVGCompOp(5));  // source-in: only the text stays
  const ZVTransformF at(1, 0, 0, 1, 3, 22);
  EXPECT_TRUE(ctx.drawGlyphs(font, at, glyphs.data(), uint32_t(glyphs.size())));
  reference(expected, 0xFFFF0000u, 0, at);
  // Inside the run's bounds the text replaces the green.
  EXPECT_EQ(pm.at(3, 38) & 0xFF00FF00u, 0u);
  EXPECT_EQ(pm.at(5, 10) & 0x00FF0000u, expected.at(5, 10) & 0x00FF0000u);
}

TEST_F(ContextGlyphsTest, NothingWithoutPixmapFontOrGlyphs) {
  HeapPixMap pm(16, 16);
  ZVGContext none(nullptr), ctx(pm);
  EXPECT_FALSE(none.drawGlyphs(font, ZVTransformF(), glyphs.data(), 3));
  EXPECT_FALSE(ctx.drawGlyphs(nullptr, ZVTransformF(), glyphs.data(), 3));
  EXPECT_FALSE(ctx.drawGlyphs(font, ZVTransformF(), nullptr, 3));
  EXPECT_TRUE(ctx.drawGlyphs(font, ZVTransformF(), glyphs.data(), 0));
}

TEST_F(ContextGlyphsTest, CreateFontConvertsTheSize) {
  const struct {
    double px;
    int32_t size26;
  } cases[] = {{16.0, 16 * 64}, {12.75, 816}, {0.0, 0}, {std::nan(""), 0}, {1e6, 0x7FFFFFFF >> 10}, {-3.0, -192}};
  for (const auto &c : cases) {
    ZVFontHandle *h = ZVGContext::createFont(ZVString("DejaVu Sans"), 1, 5, 0, 0, c.px, ZVTransformF(2, 0, 0, 2, 9, 9));
    ASSERT_NE(h, nullptr) << c.px;
    EXPECT_EQ(static_cast<FreeTypeFontInstance *>(h)->getSize(), c.size26) << c.px;
    ZVTransformF t;
    h->getTransform(t);
    EXPECT_EQ(t.a, 2.0f);
    EXPECT_EQ(t.e, 0.0f);
    h->release();
  }
  EXPECT_EQ(ZVGContext::createFont(ZVString("No Such Family"), 1, 5, 0, 0, 12, ZVTransformF()), nullptr);
}
