// Fuzzed bytes as a font face, then a short run drawn and measured from it.
//
// Input: 12 control bytes (size, transform choice, mode, letter spacing, six
// glyphs as character codes or raw indices), then the font data, handed to
// the font managers as a face from data (copied).  The run is drawn through
// the drawing context (bitmap glyphs, or outlines with a stroke), measured,
// and drawn right to left by the instance.  Besides no crash, leak or
// undefined behaviour: a face that opens is the newest face of the manager
// and goes with its deletion, and the glyph cache holds nothing once the
// instance is released.
#include "graphics/ZVGContext.h"
#include "graphics/ZVPixMap.h"
#include "tests/support/ZVTestPlatform.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/fonts/ZVGlyphCache.h"
#include "text_image/fonts/internal/FreeTypeFace.h"
#include "text_image/fonts/internal/FreeTypeFontInstance.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zorva;

namespace {

const int kSize = 48;
const size_t kControl = 12;

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
  }
}

const ZVTransformF kTransforms[] = {
    ZVTransformF(), ZVTransformF(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0),
    ZVTransformF(2, 0, 0.5f, 1, 0, 0), ZVTransformF(0, 0, 0, 0, 0, 0),
    ZVTransformF(-1, 0, 0, 1, 0, 0), ZVTransformF(1e-4f, 0, 0, 1e-4f, 0, 0),
    ZVTransformF(40, 0, 0, 40, 0, 0), ZVTransformF(1, 1, 1, 1, 0, 0)};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ZVTestPlatform *platform = nullptr;
  static FreeTypeFM *manager = nullptr;
  if (!platform) {
    platform = new ZVTestPlatform;
    check(platform->initialiseGlobals(), "no platform services");
    manager = new FreeTypeFM(platform);
    platform->addFontManager(manager);
  }
  static ZVPixMap *pm = platform->createPixMap(kSize, kSize, 32);
  check(pm != nullptr, "no pixmap");
  if (size < kControl)
    return 0;
  const uint8_t *c = data;
  const unsigned faces = manager->getFaceCount();
  ZVFontFace *face = ZVGContext::addFontFace(data + kControl, static_cast<uint32_t>(size - kControl));
  if (face == nullptr) {
    check(manager->getFaceCount() == faces, "a refused face was kept");
    return 0;
  }
  check(static_cast<ZVFontFace *>(manager->getFace(faces)) == face, "the new face is not the newest");
  // Sizes from 1/8 px to 64 px, with 0 and a huge one among them.
  const double px = c[0] == 0 ? 0.0 : c[0] == 255 ? 1e6 : c[0] / 4.0;
  const ZVTransformF &t = kTransforms[c[1] & 7];
  ZVFontHandle *font = ZVGContext::createFont(*face, 1, c[2] % 11, 0, 0, px, t);
  if (font != nullptr) {
    FreeTypeFontInstance *f = static_cast<FreeTypeFontInstance *>(font);
    uint16_t glyphs[6];
    for (int i = 0; i < 6; ++i)
      glyphs[i] = (c[6 + i] & 0x80) ? uint16_t(c[6 + i] & 0x7F) : font->getGlyphIndex(c[6 + i]);
    pm->clear(0);
    {
      ZVGContext ctx(pm);
      ctx.setFillColour(0xFF000000u | c[3] << 8);
      ctx.setLetterSpacing((static_cast<int8_t>(c[4])) / 8.0f);
      if (c[2] & 0x40)
        ctx.setShadow(ZVPointF(2, 2), 1.0f, 0x80000000u);
      if (c[2] & 0x80) {
        f->setOutlineMode(true);
        f->setStrokeWidth(ZVUnit32<16>(c[5] << 10));
        f->setStrokePaint(ZVGHolderPaint{0, 0xFF0000FFu, nullptr});
      }
      ctx.drawGlyphs(font, ZVTransformF(t.a, t.b, t.c, t.d, 4.0f, 36.0f), glyphs, 6);
    }
    const ZVTransform run(ZVTransformF(1, 0, 0, 1, 4, 36));
    (void)f->getGlyphsBounds(run, glyphs, 6);
    (void)f->getAdvance(run, glyphs, 6);
    f->drawGlyphs(pm, glyphs, 6, run, nullptr, true);
    float bounds[4];
    f->getFontBounds(bounds);
    (void)f->getXHeight();
    (void)f->getGlyphScreenAdvanceX(glyphs[0]);
    font->release();
  }
  check(platform->getGlyphCache()->getCost() == 0, "cached glyphs outlived their instance");
  delete face;
  check(manager->getFaceCount() == faces, "the face stayed listed");
  return 0;
}
