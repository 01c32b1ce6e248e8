// Every allocation of manager start-up, face creation, instance creation,
// bitmap caching and glyph drawing failing in turn (FreeType's included, as
// it allocates through the library allocator): each answers its failure
// (no face, null, a glyph not drawable, false) or its full result, leaks
// nothing, and the next call works.
#include <gtest/gtest.h>

#include "graphics/ZVGContext.h"
#include "tests/graphics/PixmapTestSupport.h"
#include "tests/support/AllocationSweep.h"
#include "text_image/fonts/ZVCachedGlyph.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "tests/text_image/FontTestSupport.h"

using namespace zorva;

namespace {

class FontSweepTest : public zv_test::FontTest {
protected:
  void SetUp() override {
    FontTest::SetUp();
    // The default family is set once per process: set it before sweeping.
    startManager();
    serif = zv_test::readBytes(zv_test::serifFontPath());
    ASSERT_FALSE(serif.empty());
  }
  std::vector<unsigned char> serif;
};

}  // namespace

TEST_F(FontSweepTest, ManagerStartUp) {
  configure("font.path", zv_test::systemFontDirectory());
  long n = zv_test::sweepAllocations([&] {
    FreeTypeFM *fm = new FreeTypeFM(&platform);
    if (fm == nullptr) return;
    EXPECT_LE(fm->getFaceCount(), 30u);
    delete fm;
  });
  EXPECT_GT(n, 10);
  FreeTypeFM fm(&platform);
  EXPECT_GT(fm.getFaceCount(), 3u);
}

TEST_F(FontSweepTest, FaceCreationFromData) {
  const long n = zv_test::sweepAllocations([&] {
    ZVFontFace *face = ZVFontManager::addFontFaceFromData(serif.data(), unsigned(serif.size()));
    delete face;
  });
  EXPECT_GT(n, 10);  // FreeType's allocations are among them
  ZVFontFace *face = ZVFontManager::addFontFaceFromData(serif.data(), unsigned(serif.size()));
  ASSERT_NE(face, nullptr);
  delete face;
}

TEST_F(FontSweepTest, InstanceCreation) {
  const long n = zv_test::sweepAllocations([&] {
    ZVFontHandle *h = font("DejaVu Sans", 13.5);
    if (h) h->release();
  });
  EXPECT_GE(n, 3);
  ZVFontHandle *h = font("DejaVu Sans", 13.5);
  ASSERT_NE(h, nullptr);
  h->release();
}

TEST_F(FontSweepTest, BitmapCachingOnAFaceOfItsOwn) {
  // A face made in each pass, so that FreeType's own buffers in it go with it.
  const auto pass = [&](bool clean) {
    ZVFontFace *face = ZVFontManager::addFontFaceFromData(serif.data(), unsigned(serif.size()));
    if (face == nullptr) return;
    FreeTypeFontInstance *f =
        static_cast<FreeTypeFontInstance *>(ZVFontManager::createFont(*face, 1, 7, 0, 0, ZVUnit32<16>(17 << 16), ZVTransform()));
    if (f != nullptr) {
      const char *text = "Ag j";
      for (const char *p = text; *p; ++p) {
        const uint16_t glyph = f->getGlyphIndex(static_cast<unsigned char>(*p));
        const ZVCachedGlyph *e = f->getGlyphBitmap(glyph);
        if (clean) {
          ASSERT_NE(e, nullptr) << *p;
          EXPECT_EQ(e->isBlank(), *p == ' ');
        }
        if (e != nullptr) {
          EXPECT_EQ(f->getGlyphBitmap(glyph), e);  // then cached
        }
      }
      if (clean) {
        EXPECT_EQ(platform.getGlyphCache()->countEntries(), 4u);
      }
      f->release();
    }
    delete face;
    EXPECT_EQ(platform.getGlyphCache()->getCost(), 0u);
  };
  EXPECT_GT(zv_test::sweepAllocations([&] { pass(false); }), 20);
  pass(true);
}

TEST_F(FontSweepTest, DrawGlyphsThroughAShadowedContext) {
  const auto draw = [&](zv_test::HeapPixMap &pm) {
    ZVFontHandle *h = ZVGContext::createFont(ZVString("DejaVu Sans"), 1, 5, 0, 0, 15, ZVTransformF());
    if (h == nullptr) return false;
    const std::vector<uint16_t> g = zv_test::glyphsOf(h, "Shadowed run");
    ZVGContext ctx(pm);
    ctx.setShadow(ZVPointF(2, 3), 1.5f, 0x80000080u);
    const bool ok = ctx.drawGlyphs(h, ZVTransformF(1, 0, 0, 1, 3, 20), g.data(), uint32_t(g.size()));
    h->release();
    return ok;
  };
  zv_test::HeapPixMap clean(140, 32);
  clean.fill(0xFFFFFFFFu);
  ASSERT_TRUE(draw(clean));
  const auto same = [&](const zv_test::HeapPixMap &pm) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 140; ++x)
        if (pm.at(x, y) != clean.at(x, y)) return false;
    return true;
  };
  zv_test::sweepAllocations([&] {
    zv_test::HeapPixMap pm(140, 32);
    if (pm.get() == nullptr) return;
    pm.fill(0xFFFFFFFFu);
    // True or false; a shadow may be drawn sharp or left out when its maps
    // or its blur cannot be had (the composite code's own choice).
    draw(pm);
    ZVMemoryTestSeam::disarm();
    pm.fill(0xFFFFFFFFu);
    EXPECT_TRUE(draw(pm));
    EXPECT_TRUE(same(pm));
  });
}
