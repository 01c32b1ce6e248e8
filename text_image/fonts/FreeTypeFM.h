// The font manager over FreeType: faces from the built-in font, from the
// font directories of the configuration and from font data, and instances
// that draw glyphs as cached bitmaps or as outlines.
//
// Construction (the host makes one after ZVPlatform::initialiseGlobals and
// hands it to ZVPlatform::addFontManager, which deletes it):
//   1. register in the manager registry (on failure the manager stays empty);
//   2. make a FreeType library on the library allocator (on failure the
//      manager stays registered without faces);
//   3. open the built-in font (DejaVu Sans), then every ".ttf" and ".otf"
//      file (any letter case) that the platform's scan of "font.path" (';'
//      between directories) finds, in the scan's order;
//   4. set the default family: the face named by "font.default" (newest
//      face first, any letter case), else the first face's.
// Faces added later from data are copied and appended.  A font that FreeType
// cannot open is logged at level 1 and left out.
//
// Face choice for a family: the face whose style score (1 bold + 2 italic)
// equals the request's wins at once; otherwise the lowest score, the oldest
// among equals.
//
// Destruction detaches every instance still alive (it then measures and
// draws nothing, and its last release reaches nothing of the manager), then
// closes the faces and the library.
#ifndef ZV_TEXT_IMAGE_FONTS_FREETYPEFM_H
#define ZV_TEXT_IMAGE_FONTS_FREETYPEFM_H

#include "core/ZVArray.h"
#include "platform/ZVPlatform.h"
#include "text_image/fonts/ZVFontManager.h"

struct FT_LibraryRec_;

namespace zorva {

class FreeTypeFace;
class FreeTypeFontInstance;

class FreeTypeFM : public ZVFontManager, public ZVDirectoryScanListener {
public:
  explicit FreeTypeFM(ZVPlatform *platform);
  ~FreeTypeFM() override;

  void removeInstance(ZVFontInstance *instance) override;
  ZVFontInstance *createInstance(ZVFontFace &face, ZVFontStyle style, ZVFontWeight weight,
                                 ZVFontVariant variant, ZVFontQuality quality, ZVUnit32<16> size,
                                 const ZVTransform &transform) override;
  ZVFontInstance *findInstance(const ZVSubString &family, ZVFontStyle style, ZVFontWeight weight,
                               ZVFontVariant variant, ZVFontQuality quality, ZVUnit32<16> size,
                               const ZVTransform &transform) override;
  ZVFontFace *addFontData(const unsigned char *data, unsigned size) override;

  // A file of a font directory: opened when its name ends in ".ttf" or
  // ".otf" (any letter case).
  void onFileFound(const ZVSubString &directory, const ZVSubString &path) override;

  // Takes a dying face off the list.
  void removeFace(FreeTypeFace *face);

  unsigned int getFaceCount() const { return m_faces.getCount(); }
  FreeTypeFace *getFace(unsigned int i) const { return m_faces[i]; }
  unsigned int getInstanceCount() const { return m_instances.getCount(); }
  bool hasLibrary() const { return m_library != nullptr; }
  ZVPlatform *getPlatform() const { return m_platform; }

private:
  // Appends the face, or deletes it when the list cannot grow.
  void keepFace(FreeTypeFace *face);
  // Appends the new instance, or releases it (null) when the list cannot grow.
  ZVFontInstance *keepInstance(FreeTypeFontInstance *instance);
  void chooseDefaultFamily();

  ZVPlatform *m_platform;
  FT_LibraryRec_ *m_library;  // null when FreeType could not be started
  ZVArray<FreeTypeFace *, 1> m_faces;  // owned: built-in, directories, data
  ZVArray<FreeTypeFontInstance *, 1> m_instances;  // live, not owned
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_FREETYPEFM_H
