// Font instances whose glyphs are outlines: a glyph is loaded as a path
// already in device orientation and size (the instance transform applied),
// then filled and stroked, or measured, through the path processor.
//
// Outline drawing: the path is placed by the run transform's offsets only;
// the flattening tolerance is two pixels divided by the transform's scale of
// the vector (1, 1); strokes are mitred with a limit of 4.  The fill paints
// when the fill colour's alpha is not 0, the stroke when the stroke width is
// above 0 and the stroke colour's alpha is not 0.  A server paints with the
// colour's alpha as its opacity; a plain colour is used as it is held
// (premultiplied, as the bitmap glyphs use it).
#ifndef ZV_TEXT_IMAGE_FONTS_ZVOUTLINEFONTINSTANCE_H
#define ZV_TEXT_IMAGE_FONTS_ZVOUTLINEFONTINSTANCE_H

#include "graphics/ZVGPath.h"
#include "text_image/fonts/ZVFontInstance.h"

namespace zorva {

class ZVGPathProcessor;

class ZVOutlineFontInstance : public ZVFontInstance {
public:
  bool getGlyphMetrics(const ZVTransform &t, uint16_t glyph, ZVPoint &advance,
                       ZVRect<int> &bounds) override;
  bool drawGlyph(ZVPixMap *pixmap, const ZVTransform &t, uint16_t glyph,
                 const ZVTransform *strokePaintTransform, const ZVTransform *fillPaintTransform,
                 ZVPoint &advance) override;
  // The glyph's outline appended to path (24.8 device units, y down, every
  // contour closed) and its advance (24.8, untransformed); false when the
  // glyph cannot be loaded.
  virtual bool loadGlyphOutline(uint16_t glyph, ZVGPath &path, ZVPoint &advance) = 0;

  // The squared tip distance of a mitre limit of 4 for a 24.8 width.
  static int64_t mitreBound(int32_t width);

protected:
  using ZVFontInstance::ZVFontInstance;

private:
  // Whether the stroke paints, and its processor width [24.8].
  bool strokes() const;
  void setStroke(ZVGPathProcessor &processor) const;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_ZVOUTLINEFONTINSTANCE_H
