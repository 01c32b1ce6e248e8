// Font handles, instances and the manager registry, with a scripted
// instance: run order, pen movement, letter spacing, bounding-box paint
// units, the registry's order and the generic family names.
#include <gtest/gtest.h>

#include <vector>

#include "core/ZVConfigDB.h"
#include "graphics/ZVGGradientF.h"
#include "graphics/ZVGPaintServerLinear.h"
#include "text_image/fonts/ZVFontFace.h"
#include "text_image/fonts/ZVFontInstance.h"
#include "text_image/fonts/ZVFontManager.h"
#include "tests/support/ZVTestPlatform.h"

using namespace zorva;

namespace {

// Glyph g advances (g x 256, 0), measures as a g-pixel square at the pen and
// records where it was drawn; glyph 99 cannot be measured or drawn.
class ScriptedInstance : public ZVFontInstance {
public:
  ScriptedInstance(ZVFontManager *m, const char *family, ZVUnit32<16> size)
      : ZVFontInstance(m, ZVString(family), 1, 5, 0, ZVTransform()), size(size) {}

  bool getGlyphMetrics(const ZVTransform &t, uint16_t glyph, ZVPoint &advance, ZVRect<int> &bounds) override {
    ++measured;
    if (glyph == 99) return false;
    advance = ZVPoint::fromRaw(glyph * 256, 0);
    const int x = t.e.raw / 256, y = t.f.raw / 256;
    bounds = ZVRect<int>(x, y - glyph, x + glyph, y);
    return true;
  }
  bool drawGlyph(ZVPixMap *, const ZVTransform &t, uint16_t glyph, const ZVTransform *,
                 const ZVTransform *fillPaintTransform, ZVPoint &advance) override {
    if (glyph == 99) return false;
    drawn.push_back({glyph, t.e.raw, t.f.raw});
    fillTransforms.push_back(fillPaintTransform);
    advance = ZVPoint::fromRaw(glyph * 256, 0);
    return true;
  }
  void activate() override { ++activations; }

  struct Drawn {
    uint16_t glyph;
    int32_t x, y;
    bool operator==(const Drawn &o) const { return glyph == o.glyph && x == o.x && y == o.y; }
  };
  std::vector<Drawn> drawn;
  std::vector<const ZVTransform *> fillTransforms;
  int measured = 0, activations = 0;
  ZVUnit32<16> size;
};

class ScriptedFace : public ZVFontFace {
public:
  explicit ScriptedFace(ZVFontManager *m) : manager(m) {}
  ZVFontManager *getManager() override { return manager; }
  ZVFontManager *manager;
};

class ScriptedManager : public ZVFontManager {
public:
  explicit ScriptedManager(const char *family) : family(family) { registerFontManager(this); }
  ~ScriptedManager() override { deregisterFontManager(this); }
  void removeInstance(ZVFontInstance *) override { ++removed; }
  ZVFontInstance *createInstance(ZVFontFace &, ZVFontStyle, ZVFontWeight, ZVFontVariant, ZVFontQuality,
                                 ZVUnit32<16> size, const ZVTransform &) override {
    return new ScriptedInstance(this, "face", size);
  }
  ZVFontInstance *findInstance(const ZVSubString &f, ZVFontStyle, ZVFontWeight, ZVFontVariant, ZVFontQuality,
                               ZVUnit32<16> size, const ZVTransform &) override {
    ++asked;
    return f.equalsNoCase(family) ? new ScriptedInstance(this, family, size) : nullptr;
  }
  ZVFontFace *addFontData(const unsigned char *data, unsigned) override {
    return data[0] == family[0] ? &face : nullptr;
  }
  const char *family;
  int asked = 0, removed = 0;
  ScriptedFace face{this};
};

ZVTransform at(float x, float y) { return ZVTransform(ZVTransformF(1, 0, 0, 1, x, y)); }

}  // namespace

TEST(FontHandle, AssigningAFontToItselfKeepsItsHandle) {
  ZVTestPlatform platform;
  ScriptedManager m("Any");
  ZVFont a(new ScriptedInstance(&m, "Any", ZVUnit32<16>(0)));
  ZVFontHandle *h = a.get();
  a = a;
  EXPECT_EQ(a.get(), h);
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->getReferenceCount(), 1u);
  ZVFont b(a);
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->getReferenceCount(), 2u);
  b = ZVFont();
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->getReferenceCount(), 1u);
  EXPECT_EQ(m.removed, 0);
  a = ZVFont();
  EXPECT_EQ(m.removed, 1);  // the last release deleted it
}

TEST(FontInstance, RunsSkipGlyphZeroAndUnusableGlyphsAlike) {
  ZVTestPlatform platform;
  ScriptedManager m("Any");
  ScriptedInstance f(&m, "Any", ZVUnit32<16>(0));
  f.setLetterSpacing(ZVPoint::fromRaw(64, 0));
  const uint16_t run[] = {3, 0, 99, 5, 0};
  EXPECT_FALSE(f.drawGlyphs(nullptr, run, 5, at(10, 20), nullptr, false));  // 99 is not drawn
  const std::vector<ScriptedInstance::Drawn> ltr = {{3, 2560, 5120}, {5, 2560 + 768 + 64, 5120}};
  EXPECT_EQ(f.drawn, ltr);
  EXPECT_EQ(f.getAdvance(at(0, 0), run, 5), ZVPoint::fromRaw(8 * 256, 0));
  // Bounds move the pen as drawing does, letter spacing included.
  EXPECT_EQ(f.getGlyphsBounds(at(10, 20), run, 5), ZVRect<int>(10, 15, 13 + 5, 20));
  f.drawn.clear();
  const uint16_t zeros[] = {0, 0, 0};
  EXPECT_TRUE(f.drawGlyphs(nullptr, zeros, 3, at(1, 1), nullptr, false));
  EXPECT_TRUE(f.drawn.empty());
  EXPECT_TRUE(f.getGlyphsBounds(at(0, 0), zeros, 3).isEmpty());
}

TEST(FontInstance, RightToLeftDrawsTheLastGlyphFirst) {
  ZVTestPlatform platform;
  ScriptedManager m("Any");
  ScriptedInstance f(&m, "Any", ZVUnit32<16>(0));
  f.setLetterSpacing(ZVPoint::fromRaw(10, 0));
  const uint16_t run[] = {1, 2, 3};
  EXPECT_TRUE(f.drawGlyphs(nullptr, run, 3, at(0, 0), nullptr, true));
  const std::vector<ScriptedInstance::Drawn> rtl = {{3, 0, 0}, {2, 768 + 10, 0}, {1, 768 + 512 + 20, 0}};
  EXPECT_EQ(f.drawn, rtl);
  EXPECT_EQ(f.activations, 1);
}

TEST(FontInstance, BoundingBoxPaintsAreMappedOntoTheRunsBounds) {
  ZVTestPlatform platform;
  ScriptedManager m("Any");
  ScriptedInstance f(&m, "Any", ZVUnit32<16>(0));
  ZVGPaintServerLinear server;
  server.setUserSpace(0);
  f.setFillPaint(ZVGHolderPaint{1, 0xFF000000u, &server});
  ZVPixMap *pm = reinterpret_cast<ZVPixMap *>(&f);  // only passed on, never touched
  const uint16_t run[] = {4, 6};
  ASSERT_TRUE(f.drawGlyphs(pm, run, 2, at(2, 30), nullptr, false));
  ASSERT_EQ(f.fillTransforms.size(), 2u);
  const ZVTransform *box = f.fillTransforms[0];
  ASSERT_NE(box, nullptr);
  // Bounds (2, 24) to (12, 30): the unit square mapped onto them.
  f.fillTransforms.clear();
  f.drawn.clear();
  ZVTransform t;
  const ZVTransform *fill = nullptr, *stroke = nullptr;
  ASSERT_TRUE(f.getBoundingBoxTransform(at(2, 30), run, 2, t, fill, stroke));
  EXPECT_EQ(fill, &t);
  EXPECT_EQ(stroke, nullptr);  // no stroke width
  EXPECT_EQ(t, ZVTransform(ZVUnit32<16>(10 << 16), ZVUnit32<16>(0), ZVUnit32<16>(0), ZVUnit32<16>(6 << 16),
                           ZVUnit32<8>(2 << 8), ZVUnit32<8>(24 << 8)));
  // A run without bounds draws nothing with such a paint...
  const uint16_t none[] = {0};
  EXPECT_FALSE(f.drawGlyphs(pm, none, 1, at(0, 0), nullptr, false));
  const uint16_t unmeasurable[] = {99};
  EXPECT_FALSE(f.drawGlyphs(pm, unmeasurable, 1, at(0, 0), nullptr, false));
  EXPECT_TRUE(f.drawn.empty());
  // ...and a user-space server or a plain colour computes no bounds at all.
  server.setUserSpace(1);
  f.measured = 0;
  EXPECT_TRUE(f.drawGlyphs(pm, run, 2, at(0, 0), nullptr, false));
  f.setFillPaint(ZVGHolderPaint{0, 0xFF000000u, nullptr});
  EXPECT_TRUE(f.drawGlyphs(pm, run, 2, at(0, 0), nullptr, false));
  EXPECT_EQ(f.measured, 0);
}

TEST(FontManagerRegistry, NewerManagersAreAskedFirst) {
  ZVTestPlatform platform;
  ScriptedManager older("Older"), newer("Newer");
  ZVFontHandle *h = ZVFontManager::createFont(ZVSubString("older"), 1, 5, 0, 0, ZVUnit32<16>(0), ZVTransform());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(newer.asked, 1);
  EXPECT_EQ(older.asked, 1);
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->getManager(), &older);
  h->release();
  h = ZVFontManager::createFont(ZVSubString("Newer"), 1, 5, 0, 0, ZVUnit32<16>(0), ZVTransform());
  EXPECT_EQ(older.asked, 1);  // the newer answered
  h->release();
  EXPECT_EQ(ZVFontManager::createFont(ZVSubString("None"), 1, 5, 0, 0, ZVUnit32<16>(0), ZVTransform()), nullptr);
  // Data goes to the newest manager that takes it; faces make instances
  // of their own manager.
  const unsigned char o[] = "O...", n[] = "N...", x[] = "X...";
  EXPECT_EQ(ZVFontManager::addFontFaceFromData(o, 4), &older.face);
  EXPECT_EQ(ZVFontManager::addFontFaceFromData(n, 4), &newer.face);
  EXPECT_EQ(ZVFontManager::addFontFaceFromData(x, 4), nullptr);
  h = ZVFontManager::createFont(older.face, 1, 5, 0, 0, ZVUnit32<16>(0x20000), ZVTransform());
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->getManager(), &older);
  EXPECT_EQ(static_cast<ScriptedInstance *>(h)->size.raw, 0x20000);
  h->release();
}

TEST(FontManagerRegistry, GenericNamesComeFromTheFirstManager) {
  ZVTestPlatform platform;
  ZVString family("unchanged");
  EXPECT_FALSE(ZVFontManager::getFontMapping(ZVSubString("serif"), family));
  ZVConfigDB::instance()->set("font.monospace", "Code Mono");
  ScriptedManager first("A");
  ZVConfigDB::instance()->set("font.sans-serif", "Later Sans");
  ScriptedManager second("B");
  const struct {
    const char *generic;
    const char *family;  // null: no mapping
  } cases[] = {{"serif", "Dunmere"},   {"SANS-SERIF", "Pellow"}, {"monospace", "Code Mono"},
               {"Fantasy", "Taskin"},  {"cursive", "Orlen"},      {"system-ui", nullptr},
               {"sans", nullptr}};
  for (const auto &c : cases) {
    ZVString out("unchanged");
    EXPECT_EQ(ZVFontManager::getFontMapping(ZVSubString(c.generic), out), c.family != nullptr) << c.generic;
    EXPECT_TRUE(out == (c.family ? c.family : "unchanged")) << c.generic;
  }
  EXPECT_TRUE(second.getSansSerifFamily() == "Later Sans");
}

TEST(FontManagerRegistry, TheFirstDefaultFamilyStays) {
  ZVTestPlatform platform;
  EXPECT_TRUE(ZVFontManager::getDefaultFamily().isEmpty());
  ZVFontManager::setDefaultFamily(ZVString("First"));
  ZVFontManager::setDefaultFamily(ZVString("Second"));
  EXPECT_TRUE(ZVFontManager::getDefaultFamily() == "First");
}
