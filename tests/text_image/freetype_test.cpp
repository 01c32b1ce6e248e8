// The FreeType font manager, faces and instances, checked against FreeType
// itself: metrics, bounds and advances of DejaVu Sans (built in) and DejaVu
// Serif (found through "font.path") put through the same formulas must agree
// exactly, and every cached glyph holder must reproduce the bitmap that
// FT_Render_Glyph makes of the same glyph, span for span.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/text_image/FontTestSupport.h"

#include FT_OUTLINE_H
#include <sys/stat.h>

#include "graphics/ZVGContext.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "tests/graphics/PixmapTestSupport.h"

using namespace zorva;
using zv_test::FontTest;
using zv_test::ReferenceFace;

namespace {

struct Case {
  const char *name;
  double px;
  ZVTransformF t;
};

const Case kCases[] = {
    {"identity 7px", 7.0, ZVTransformF()},
    {"identity 12.5px", 12.5, ZVTransformF()},
    {"identity 16px", 16.0, ZVTransformF()},
    {"identity 40px", 40.0, ZVTransformF()},
    {"scaled 2 x 0.5", 16.0, ZVTransformF(2.0f, 0, 0, 0.5f, 0, 0)},
    {"rotated 30 degrees", 20.0, ZVTransformF(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0)},
    {"skewed", 18.0, ZVTransformF(1.0f, 0, 0.3f, 1.0f, 0, 0)},
    {"mirrored", 14.0, ZVTransformF(-1.0f, 0, 0, 1.0f, 0, 0)},
};

const char kText[] = "AVWaxyg.,;QfiM@&%$0189 ";

// The instance's formula for a metric: (size / upem as 16.16) x value.
int32_t scaledMetric(ZVUnit32<16> size, int upem, int64_t value) {
  const int32_t k = zvWrap32((int64_t(size.raw) * 65536) / (int64_t(upem) * 65536));
  return zvWrap32((int64_t(k) * (value * 65536)) >> 16);
}

ZVPoint referenceAdvance(FT_Face face, const ZVTransform &t) {
  ZVPoint a = ZVPoint::fromRaw(zvWrap32(int64_t(face->glyph->advance.x) * 4),
                               zvWrap32(-int64_t(face->glyph->advance.y) * 4));
  ZVTransform inverse(t.a, t.b, t.c, t.d, ZVUnit32<8>(0), ZVUnit32<8>(0));
  if (!inverse.invert()) inverse = ZVTransform();
  a.transformNoOffset(inverse);
  return a;
}

// The holder's coverage as a dense bitmap in the reference bitmap's frame.
std::vector<uint8_t> expand(const ZVGScanlineHolder &h, int left, int top, unsigned width, unsigned rows) {
  std::vector<uint8_t> out(size_t(width) * rows, 0);
  for (int y = h.firstRow(); y < h.endRow(); ++y) {
    for (const ZVGSpan *s = h.row(y); s != nullptr && s->coverage != 0; ++s) {
      for (int x = s->x; x < s->x + s->length; ++x) {
        const int bx = x - left, by = y + top;
        if (bx < 0 || by < 0 || bx >= int(width) || by >= int(rows)) {
          ADD_FAILURE() << "span outside the bitmap at " << x << "," << y;
          continue;
        }
        out[size_t(by) * width + bx] = s->coverage;
      }
    }
  }
  return out;
}

class FreeTypeTest : public FontTest {};

}  // namespace

TEST_F(FreeTypeTest, BuiltInFontOpensAndNamesTheDefaultFamily) {
  FreeTypeFM *fm = startManager();
  ASSERT_TRUE(fm->hasLibrary());
  ASSERT_EQ(fm->getFaceCount(), 1u);
  EXPECT_TRUE(fm->getFace(0)->getFamily() == "DejaVu Sans");
  EXPECT_TRUE(ZVFontManager::getDefaultFamily() == "DejaVu Sans");
  EXPECT_EQ(ZVFontManager::getManagerCount(), 1u);
  EXPECT_TRUE(platform.output(LOG_ERROR).empty());
}

TEST_F(FreeTypeTest, MetricsBoundsAndAdvancesEqualFreeTypeThroughTheFormulas) {
  configure("font.path", zv_test::systemFontDirectory());
  startManager();
  struct Font {
    const char *family;
    std::string file;
  } fonts[] = {{"DejaVu Sans", zv_test::builtinFontPath()}, {"DejaVu Serif", zv_test::serifFontPath()}};
  for (const Font &f : fonts) {
    ReferenceFace ref(f.file);
    ASSERT_NE(ref.get(), nullptr) << f.file;
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(f.family) + ", " + c.name);
      const ZVTransform t(c.t);
      const ZVUnit32<16> size = ZVUnit32<16>::fromDouble(c.px);
      FreeTypeFontInstance *font = FontTest::font(f.family, c.px, t);
      ASSERT_NE(font, nullptr);
      const int upem = ref->units_per_EM;
      const int32_t ascent = scaledMetric(size, upem, ref->ascender);
      const int32_t descent = scaledMetric(size, upem, ref->descender);
      EXPECT_EQ(font->getAscent(), ascent / 65536.0f);
      EXPECT_EQ(font->getDescent(), descent / 65536.0f);
      EXPECT_EQ(font->getLineGap(),
                zvWrap32(int64_t(scaledMetric(size, upem, ref->height)) - ascent + descent) / 65536.0f);

      const int32_t size26 = size.raw >> 10;
      ref.set(size26, t.a.raw, t.b.raw, t.c.raw, t.d.raw);
      float bounds[4];
      ASSERT_TRUE(font->getFontBounds(bounds));
      const FT_Pos box[4] = {ref->bbox.xMin, ref->bbox.yMin, ref->bbox.xMax, ref->bbox.yMax};
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bounds[i], ((int64_t(size26) * ((int64_t(box[i]) * 64) / upem)) >> 6) / 64.0f);

      ASSERT_EQ(FT_Load_Char(ref.get(), 'x', FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
      EXPECT_EQ(font->getXHeight(),
                zvWrap32((int64_t(ref->glyph->metrics.height) * (int64_t(1) << 26)) / (int64_t(upem) * 1024)) / 65536.0f);

      for (const char *p = kText; *p; ++p) {
        const uint16_t g = font->getGlyphIndex(static_cast<unsigned char>(*p));
        ASSERT_EQ(g, FT_Get_Char_Index(ref.get(), static_cast<unsigned char>(*p)));
        ref.set(size26, t.a.raw, t.b.raw, t.c.raw, t.d.raw);
        ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_NO_HINTING), 0);
        EXPECT_EQ(font->getGlyphAdvance(g), referenceAdvance(ref.get(), t)) << "glyph " << *p;
        // Outline mode loads with hinting, as its outlines are.
        font->setOutlineMode(true);
        ref.set(size26, t.a.raw, t.b.raw, t.c.raw, t.d.raw);
        ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_DEFAULT), 0);
        EXPECT_EQ(font->getGlyphAdvance(g), referenceAdvance(ref.get(), t)) << "outline " << *p;
        font->setOutlineMode(false);
      }
      font->release();
    }
  }
}

TEST_F(FreeTypeTest, CachedHoldersReproduceRenderGlyphExactly) {
  configure("font.path", zv_test::systemFontDirectory());
  startManager();
  struct Font {
    const char *family;
    std::string file;
    ZVFontWeight weight;
  } fonts[] = {{"DejaVu Sans", zv_test::builtinFontPath(), 5},
               {"DejaVu Serif", zv_test::serifFontPath(), 5},
               {"DejaVu Serif", zv_test::serifFontPath(), 6}};  // synthetic bold
  const int32_t strengthOf6 = 25;
  for (const Font &f : fonts) {
    ReferenceFace ref(f.file);
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(f.family) + ", " + c.name + ", weight " + std::to_string(f.weight));
      const ZVTransform t(c.t);
      FreeTypeFontInstance *font = FontTest::font(f.family, c.px, t, f.weight);
      ASSERT_NE(font, nullptr);
      const int32_t size26 = ZVUnit32<16>::fromDouble(c.px).raw >> 10;
      for (const char *p = kText; *p; ++p) {
        const uint16_t g = font->getGlyphIndex(static_cast<unsigned char>(*p));
        const ZVCachedGlyph *entry = font->getGlyphBitmap(g);
        ASSERT_NE(entry, nullptr);
        ref.set(size26, t.a.raw, t.b.raw, t.c.raw, t.d.raw);
        ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_NO_HINTING), 0);
        const int32_t strength = f.weight == 6 ? strengthOf6 : 0;
        if (strength) FT_Outline_Embolden(&ref->glyph->outline, strength);
        ASSERT_EQ(FT_Render_Glyph(ref->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap &bm = ref->glyph->bitmap;
        std::vector<uint8_t> expected(size_t(bm.width) * bm.rows);
        int inkLeft = INT32_MAX, inkTop = INT32_MAX;
        for (unsigned y = 0; y < bm.rows; ++y)
          for (unsigned x = 0; x < bm.width; ++x) {
            const uint8_t v = bm.buffer[y * bm.pitch + x];
            expected[y * bm.width + x] = v;
            if (v) {
              inkLeft = std::min(inkLeft, int(x) + ref->glyph->bitmap_left);
              inkTop = std::min(inkTop, int(y) - ref->glyph->bitmap_top);
            }
          }
        ZVPoint advance = ZVPoint::fromRaw(zvWrap32((int64_t(ref->glyph->advance.x) + (strength >> 1)) * 4),
                                           zvWrap32(-int64_t(ref->glyph->advance.y) * 4));
        ZVTransform inverse(t.a, t.b, t.c, t.d, ZVUnit32<8>(0), ZVUnit32<8>(0));
        if (!inverse.invert()) inverse = ZVTransform();
        advance.transformNoOffset(inverse);
        EXPECT_EQ(entry->getAdvance(), advance) << "glyph " << *p;
        if (inkLeft == INT32_MAX) {
          EXPECT_TRUE(entry->isBlank()) << "glyph " << *p;
          EXPECT_EQ(entry->getCost(), 56u);
          continue;
        }
        ASSERT_FALSE(entry->isBlank()) << "glyph " << *p;
        EXPECT_EQ(expand(entry->getCoverage(), ref->glyph->bitmap_left, ref->glyph->bitmap_top,
                         bm.width, bm.rows),
                  expected)
            << "glyph " << *p;
        // Bounds at an origin that rounds up and one that rounds away from
        // zero below it.
        const ZVRect<int> b = entry->getBounds(ZVPoint::fromRaw(10 * 256 + 128, -3 * 256 - 128));
        EXPECT_EQ(b, ZVRect<int>(inkLeft + 11, inkTop - 4,
                                 ref->glyph->bitmap_left + int(bm.width) + 11,
                                 int(bm.rows) - ref->glyph->bitmap_top - 4))
            << "glyph " << *p;
      }
      font->release();
    }
  }
}

TEST_F(FreeTypeTest, DrawnRunIsTheReferenceBitmapsAtTheirPenPositions) {
  startManager();
  FreeTypeFontInstance *font = FontTest::font("DejaVu Sans", 15.0);
  ASSERT_NE(font, nullptr);
  ReferenceFace ref(zv_test::builtinFontPath());
  zv_test::HeapPixMap pm(160, 40);
  pm.fill(0);
  std::vector<uint16_t> glyphs = zv_test::glyphsOf(font, "Hxg, ay");
  const ZVTransform start(ZVTransformF(1, 0, 0, 1, 3.3f, 25.6f));
  font->setLetterSpacing(ZVPoint::fromRaw(300, 0));
  ASSERT_TRUE(font->drawGlyphs(pm, glyphs.data(), uint32_t(glyphs.size()), start, nullptr, false));
  // The reference: each glyph's bitmap at the pen rounded to whole pixels.
  std::vector<uint8_t> expected(160 * 40, 0);
  int64_t penX = start.e.raw, penY = start.f.raw;
  for (uint16_t g : glyphs) {
    ref.set(ZVUnit32<16>::fromDouble(15.0).raw >> 10, 0x10000, 0, 0, 0x10000);
    ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_NO_HINTING), 0);
    ASSERT_EQ(FT_Render_Glyph(ref->glyph, FT_RENDER_MODE_NORMAL), 0);
    const int ox = ZVCachedGlyph::roundToPixel(int32_t(penX)), oy = ZVCachedGlyph::roundToPixel(int32_t(penY));
    const FT_Bitmap &bm = ref->glyph->bitmap;
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) {
        const int px = ox + ref->glyph->bitmap_left + int(x), py = oy - ref->glyph->bitmap_top + int(y);
        if (px >= 0 && py >= 0 && px < 160 && py < 40 && bm.buffer[y * bm.pitch + x])
          expected[py * 160 + px] = bm.buffer[y * bm.pitch + x];
      }
    penX += ref->glyph->advance.x * 4 + 300;
  }
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 160; ++x)
      ASSERT_EQ(pm.at(x, y), uint32_t(expected[y * 160 + x]) << 24) << x << "," << y;
  font->release();
}

TEST_F(FreeTypeTest, FaceChoiceTakesAnExactScoreElseTheLowest) {
  // Regular (built in), bold and oblique faces of DejaVu Sans.
  const std::string dir = ::testing::TempDir() + "zvfonts_choice";
  std::remove((dir + "/a-bold.TTF").c_str());
  std::remove((dir + "/b-oblique.otf").c_str());
  std::remove((dir + "/c-collection.ttc").c_str());
  ::mkdir(dir.c_str(), 0777);
  const auto copy = [&](const std::string &from, const std::string &to) {
    std::vector<unsigned char> b = zv_test::readBytes(from);
    ASSERT_FALSE(b.empty()) << from;
    FILE *out = std::fopen((dir + "/" + to).c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), out);
    std::fclose(out);
  };
  copy(std::string(zv_test::systemFontDirectory()) + "/DejaVuSans-Bold.ttf", "a-bold.TTF");
  copy("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf", "b-oblique.otf");
  copy(zv_test::serifFontPath(), "c-collection.ttc");  // not a name that is scanned
  configure("font.path", (dir + ";/nonexistent").c_str());
  FreeTypeFM *fm = startManager();
  ASSERT_EQ(fm->getFaceCount(), 3u);
  struct {
    ZVFontWeight weight;
    ZVFontStyle style;
    uint32_t faceScore;  // of the face chosen
  } cases[] = {
      {5, 1, 0}, {0, 1, 0}, {1, 1, 1}, {8, 1, 1}, {7, 1, 1}, {10, 1, 1}, {6, 1, 0},
      {5, 2, 2}, {5, 4, 2}, {5, 6, 2},
      {8, 2, 0},  // bold italic wanted, none there: the lowest score, regular
  };
  for (const auto &c : cases) {
    FreeTypeFontInstance *f = FontTest::font("dejavu SANS", 12, ZVTransform(), c.weight, c.style);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getFace()->getScore(), c.faceScore) << "weight " << c.weight << " style " << c.style;
    EXPECT_TRUE(f->getFamily() == "dejavu SANS");  // the requested text
    f->release();
  }
  EXPECT_EQ(FontTest::font("DejaVu Serif", 12), nullptr);
}

TEST_F(FreeTypeTest, SyntheticBoldFollowsTheWeightTable) {
  // Only the regular built-in face: every weight is drawn from it.
  startManager();
  ReferenceFace ref(zv_test::builtinFontPath());
  const int32_t table[11] = {0, 76, 0, 0, 0, 0, 25, 51, 76, 128, 179};
  for (ZVFontWeight w = 0; w <= 10; ++w) {
    FreeTypeFontInstance *f = FontTest::font("DejaVu Sans", 20, ZVTransform(), w);
    ASSERT_NE(f, nullptr);
    const uint16_t g = f->getGlyphIndex('o');
    ref.set(20 * 64, 0x10000, 0, 0, 0x10000);
    ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_NO_HINTING), 0);
    EXPECT_EQ(f->getGlyphAdvance(g).x.raw, int32_t((ref->glyph->advance.x + (table[w] >> 1)) * 4)) << w;
    // The outline is thicker by the strength: compare ink widths.
    const ZVCachedGlyph *e = f->getGlyphBitmap(g);
    ASSERT_NE(e, nullptr);
    FT_Outline_Embolden(&ref->glyph->outline, table[w]);
    ASSERT_EQ(FT_Render_Glyph(ref->glyph, FT_RENDER_MODE_NORMAL), 0);
    EXPECT_EQ(e->getRight(), ref->glyph->bitmap_left + int(ref->glyph->bitmap.width)) << w;
    f->release();
  }
}

TEST_F(FreeTypeTest, BoldFacesAreNeverEmboldened) {
  configure("font.path", zv_test::systemFontDirectory());
  startManager();
  ReferenceFace ref(std::string(zv_test::systemFontDirectory()) + "/DejaVuSans-Bold.ttf");
  for (ZVFontWeight w : {1u, 8u, 10u}) {
    FreeTypeFontInstance *f = FontTest::font("DejaVu Sans", 20, ZVTransform(), w);
    ASSERT_TRUE(f->getFace()->getFTFace()->style_flags & FT_STYLE_FLAG_BOLD);
    const uint16_t g = f->getGlyphIndex('o');
    ref.set(20 * 64, 0x10000, 0, 0, 0x10000);
    ASSERT_EQ(FT_Load_Glyph(ref.get(), g, FT_LOAD_NO_HINTING), 0);
    EXPECT_EQ(f->getGlyphAdvance(g).x.raw, int32_t(ref->glyph->advance.x * 4)) << w;
    f->release();
  }
}

TEST_F(FreeTypeTest, InstancesAreReusedForTheSameRequestOnly) {
  startManager();
  FreeTypeFontInstance *a = FontTest::font("DejaVu Sans", 12, ZVTransform(ZVTransformF(1, 0, 0, 1, 5, 7)));
  FreeTypeFontInstance *b = FontTest::font("dejavu sans", 12, ZVTransform(ZVTransformF(1, 0, 0, 1, -40, 2)));
  FreeTypeFontInstance *c = FontTest::font("DejaVu Sans", 13, ZVTransform());
  FreeTypeFontInstance *d = FontTest::font("DejaVu Sans", 12, ZVTransform(ZVTransformF(1, 0, 0.5f, 1, 0, 0)));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->getReferenceCount(), 2u);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  ZVTransformF tf;
  a->getTransform(tf);
  EXPECT_EQ(tf.e, 0.0f);  // offsets are not kept
  for (FreeTypeFontInstance *f : {a, b, c, d}) f->release();
}

TEST_F(FreeTypeTest, BadFontDataIsRefusedAndLogged) {
  FreeTypeFM *fm = startManager();
  const std::vector<unsigned char> good = zv_test::readBytes(zv_test::builtinFontPath());
  std::vector<unsigned char> truncated(good.begin(), good.begin() + 2000);
  std::vector<unsigned char> text(5000, 'x');
  // An sfnt header whose table directory claims far more tables than fit.
  std::vector<unsigned char> absurd(good.begin(), good.begin() + 4096);
  absurd[4] = 0xFF;
  absurd[5] = 0xFF;
  // Every table claims to start far beyond the data.
  std::vector<unsigned char> farTables = good;
  for (int i = 0; i < 20; ++i) {
    unsigned char *entry = farTables.data() + 12 + 16 * i;
    entry[8] = 0x7F;
  }
  struct {
    const char *name;
    const std::vector<unsigned char> &bytes;
  } cases[] = {{"truncated", truncated}, {"not a font", text}, {"absurd table count", absurd},
               {"tables beyond the data", farTables}};
  for (const auto &c : cases) {
    platform.clearOutput();
    EXPECT_EQ(ZVFontManager::addFontFaceFromData(c.bytes.data(), unsigned(c.bytes.size())), nullptr) << c.name;
    const std::string &log = platform.output(LOG_ERROR);
    EXPECT_TRUE(log == "Unknown font format\n" || log == "Unknown font loading error\n") << c.name << ": " << log;
  }
  EXPECT_EQ(fm->getFaceCount(), 1u);
  EXPECT_EQ(ZVGContext::addFontFace(nullptr, 0), nullptr);
  // Good data is copied: the caller may free its bytes.
  std::vector<unsigned char> *copy = new std::vector<unsigned char>(zv_test::readBytes(zv_test::serifFontPath()));
  ZVFontFace *face = ZVGContext::addFontFace(copy->data(), uint32_t(copy->size()));
  delete copy;
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(fm->getFaceCount(), 2u);
  ZVFontHandle *h = ZVGContext::createFont(*face, 1, 5, 0, 0, 12.0, ZVTransformF());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->getFamily() == "DejaVu Serif");
  EXPECT_GT(h->getGlyphScreenAdvanceX(h->getGlyphIndex('W')), 5.0f);
  h->release();
}

TEST_F(FreeTypeTest, BadFontFilesOnThePathAreLoggedAndSkipped) {
  const std::string dir = ::testing::TempDir() + "zvfonts_bad";
  ::mkdir(dir.c_str(), 0777);
  FILE *out = std::fopen((dir + "/broken.ttf").c_str(), "wb");
  std::fputs("this is not a font at all, only text", out);
  std::fclose(out);
  configure("font.path", dir.c_str());
  platform.verbose = true;
  FreeTypeFM *fm = startManager();
  EXPECT_EQ(fm->getFaceCount(), 1u);
  EXPECT_EQ(platform.output(LOG_ERROR), "Unknown font format: " + dir + "/broken.ttf\n");
  EXPECT_NE(platform.output(LOG_PROGRESS).find("Scanning font path: " + dir + "\n"), std::string::npos);
  EXPECT_NE(platform.output(LOG_PROGRESS).find("Loaded font:DejaVu Sans (from memory)\n"), std::string::npos);
}

TEST_F(FreeTypeTest, OutOfRangeGlyphsSizesAndTransformsDrawNothing) {
  startManager();
  zv_test::HeapPixMap pm(64, 64);
  const double nan = std::nan("");
  struct {
    const char *name;
    double px;
    ZVTransformF t;
  } cases[] = {{"size 0", 0.0, ZVTransformF()},
               {"size NaN", nan, ZVTransformF()},
               {"negative size", -12.0, ZVTransformF()},
               {"size 1e6", 1e6, ZVTransformF()},
               {"singular", 16.0, ZVTransformF(0, 0, 0, 0, 0, 0)},
               {"rank one", 16.0, ZVTransformF(1, 1, 1, 1, 0, 0)}};
  for (const auto &c : cases) {
    for (bool outline : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (outline ? " outline" : " bitmap"));
      pm.fill(0);
      ZVFontHandle *h = ZVGContext::createFont(ZVString("DejaVu Sans"), 1, 5, 0, 0, c.px, c.t);
      ASSERT_NE(h, nullptr);
      FreeTypeFontInstance *f = static_cast<FreeTypeFontInstance *>(h);
      f->setOutlineMode(outline);
      const uint16_t glyphs[] = {f->getGlyphIndex('M'), 60000, 0xFFFF, f->getGlyphIndex('W')};
      f->drawGlyphs(pm, glyphs, 4, ZVTransform(ZVTransformF(1, 0, 0, 1, 10, 40)), nullptr, false);
      float b[4];
      f->getFontBounds(b);
      f->getXHeight();
      (void)f->getAdvance(ZVTransform(), glyphs, 4);
      const ZVRect<int> r = f->getGlyphsBounds(ZVTransform(), glyphs + 1, 2);
      EXPECT_TRUE(r.isEmpty());  // indices beyond the face measure nothing
      if (c.px != 1e6) {
        for (int y = 0; y < 64; ++y)
          for (int x = 0; x < 64; ++x) ASSERT_EQ(pm.at(x, y) >> 24, 0u) << x << "," << y;
      }
      h->release();
    }
  }
  // Beyond the face in a face that is fine otherwise.
  FreeTypeFontInstance *f = FontTest::font("DejaVu Sans", 16);
  EXPECT_EQ(f->getGlyphBitmap(60000), nullptr);
  ZVGPath path;
  ZVPoint advance;
  EXPECT_FALSE(f->loadGlyphOutline(60000, path, advance));
  f->release();
}

TEST_F(FreeTypeTest, BlankGlyphsAreCachedAndStillAdvance) {
  startManager();
  FreeTypeFontInstance *f = FontTest::font("DejaVu Sans", 16);
  const uint16_t space = f->getGlyphIndex(' ');
  const ZVCachedGlyph *entry = f->getGlyphBitmap(space);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->isBlank());
  EXPECT_EQ(entry->getCost(), 56u);
  EXPECT_GT(entry->getAdvance().x.raw, 0);
  EXPECT_EQ(f->getGlyphBitmap(space), entry);  // cached
  // A hairline glyph at a size where it inks nothing still moves the pen.
  FreeTypeFontInstance *tiny = FontTest::font("DejaVu Sans", 0.05);
  const uint16_t dot = tiny->getGlyphIndex('.');
  const uint16_t run[] = {dot, dot, dot};
  EXPECT_GT(tiny->getAdvance(ZVTransform(), run, 3).x.raw, 0);
  f->release();
  tiny->release();
}

TEST_F(FreeTypeTest, InstancesOfOneFaceMeasureIndependently) {
  startManager();
  FreeTypeFontInstance *small = FontTest::font("DejaVu Sans", 10);
  FreeTypeFontInstance *large = FontTest::font("DejaVu Sans", 30);
  const uint16_t g = small->getGlyphIndex('W');
  for (bool outline : {false, true}) {
    small->setOutlineMode(outline);
    large->setOutlineMode(outline);
    const ZVPoint s1 = small->getGlyphAdvance(g), l1 = large->getGlyphAdvance(g);
    ZVRect<int> sb, lb;
    ZVPoint a;
    ASSERT_TRUE(small->getGlyphMetrics(ZVTransform(), g, a, sb));
    ASSERT_TRUE(large->getGlyphMetrics(ZVTransform(), g, a, lb));
    // Interleaved, each answers as it did alone.
    EXPECT_EQ(small->getGlyphAdvance(g), s1);
    EXPECT_EQ(large->getGlyphAdvance(g), l1);
    ZVRect<int> sb2;
    ASSERT_TRUE(small->getGlyphMetrics(ZVTransform(), g, a, sb2));
    EXPECT_EQ(sb2, sb);
    EXPECT_GT(lb.right - lb.left, 2 * (sb.right - sb.left));
  }
  small->release();
  large->release();
}

TEST_F(FreeTypeTest, InstancesOutlivingTheirManagerAreDetached) {
  FreeTypeFM *fm = startManager();
  FreeTypeFontInstance *f = FontTest::font("DejaVu Sans", 16);
  const uint16_t g = f->getGlyphIndex('A');
  ASSERT_NE(f->getGlyphBitmap(g), nullptr);
  ZVGlyphCache *cache = platform.getGlyphCache();
  EXPECT_GT(cache->getCost(), 0u);
  (void)fm;
  platform.finalise();  // deletes the manager, then the cache
  ASSERT_TRUE(platform.initialiseGlobals());
  EXPECT_TRUE(f->isDetached());
  EXPECT_EQ(f->getManager(), nullptr);
  EXPECT_EQ(f->getGlyphIndex('A'), 0);
  EXPECT_EQ(f->getAscent(), 0.0f);
  float b[4];
  EXPECT_FALSE(f->getFontBounds(b));
  zv_test::HeapPixMap pm(32, 32);
  pm.fill(0);
  EXPECT_FALSE(f->drawGlyphs(pm, &g, 1, ZVTransform(ZVTransformF(1, 0, 0, 1, 4, 20)), nullptr, false));
  EXPECT_EQ(pm.at(10, 10), 0u);
  f->release();  // reaches no freed manager, face or cache
}
