// A font instance of the FreeType manager: one face at one size under one
// 2x2 transform.  Glyphs are drawn as anti-aliased bitmaps rendered once and
// kept in the glyph cache as scanline holders, or, in outline mode, as
// outlines through the path processor.
//
// Every operation that touches the shared FreeType face activates the
// instance first (its transform and size), so instances of one face at
// different sizes never see each other's settings.
//
// Units: the size is 26.6 pixels (72 dpi: points are pixels); the matrix is
// the instance transform in FreeType's y-up space (16.16); advances are 24.8
// in y-down, untransformed space.
//
// What it refuses: glyph indices beyond the face, bitmaps that are not 8-bit
// grey, and glyphs whose bitmap would exceed kMaxGlyphPixels or the 16-bit
// coordinates of a holder (such a glyph is not drawable as a bitmap; outline
// mode still draws it).  A size below 1/64 pixel has no glyphs at all.
#ifndef ZV_TEXT_IMAGE_FONTS_FREETYPEFONTINSTANCE_H
#define ZV_TEXT_IMAGE_FONTS_FREETYPEFONTINSTANCE_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include "text_image/fonts/ZVGlyphCacheIndex.h"
#include "text_image/fonts/ZVOutlineFontInstance.h"

namespace zorva {

class FreeTypeFM;
class FreeTypeFace;
class ZVCachedGlyph;

class FreeTypeFontInstance : public ZVOutlineFontInstance {
public:
  // Pixels a glyph bitmap may have (a 4096 x 4096 glyph).
  static const uint64_t kMaxGlyphPixels = uint64_t(1) << 24;

  FreeTypeFontInstance(FreeTypeFM *manager, FreeTypeFace *face, const ZVString &family,
                       ZVFontStyle style, ZVFontWeight weight, ZVFontQuality quality,
                       const ZVTransform &transform, ZVUnit32<16> size);

  uint16_t getGlyphIndex(uint32_t charCode) override;
  bool getFontBounds(float bounds[4]) override;
  ~FreeTypeFontInstance() override;
  bool getGlyphMetrics(const ZVTransform &t, uint16_t glyph, ZVPoint &advance,
                       ZVRect<int> &bounds) override;
  // The height of 'x' rendered unhinted, in 26.6 pixels times 65536 divided
  // by the face's units per em (not by the size); 0 when 'x' cannot load.
  void getXHeightFixed(ZVUnit32<16> &out) override;
  bool reservedQuery1() override { return false; }
  bool reservedQuery2() override { return true; }
  void activate() override;
  bool drawGlyph(ZVPixMap *pixmap, const ZVTransform &t, uint16_t glyph,
                 const ZVTransform *strokePaintTransform, const ZVTransform *fillPaintTransform,
                 ZVPoint &advance) override;
  bool loadGlyphOutline(uint16_t glyph, ZVGPath &path, ZVPoint &advance) override;
  virtual FreeTypeFace *getFace();

  // The glyph's cached bitmap, rendered on a miss; null when the glyph
  // cannot be loaded, rendered or cached.
  ZVCachedGlyph *getGlyphBitmap(uint16_t glyph);
  // Synthetic bold of the glyph just loaded into the slot [26.6]: 0 unless
  // it is an outline, the face is not bold itself and the weight asks.
  int32_t embolden();

  // The manager is going: clears the cached glyphs and forgets the manager
  // and the face.
  void detach();
  bool isDetached() const { return m_ftFace == nullptr; }

  int32_t getSize() const { return m_size; }  // 26.6
  const ZVGlyphCacheIndex &getCacheIndex() const { return m_glyphIndex; }

private:
  // The slot's advance, 24.8 y down, mapped back through the inverse.
  ZVPoint slotAdvance(int32_t strength) const;
  // False when the glyph index lies beyond the face or there is no face.
  bool usable(uint16_t glyph) const;
  // The glyph in the face's slot, loaded with the flags after activation
  // and emboldened (strength: 26.6); false when it cannot be loaded.
  bool loadGlyph(uint16_t glyph, int32_t flags, int32_t &strength);

  FreeTypeFM *m_ftManager;  // null once detached
  ZVGlyphCacheIndex m_glyphIndex;
  FreeTypeFace *m_face;  // owned by the manager; null once detached
  FT_Face m_ftFace;      // the face's; null once detached
  FT_Matrix m_matrix;    // {a, -c, -b, d}
  int32_t m_size;        // 26.6
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_FREETYPEFONTINSTANCE_H
