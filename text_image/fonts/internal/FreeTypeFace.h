// One face opened by the FreeType manager, from memory or from a file,
// always at face index 0.
//
// The FreeType face is shared by every instance made from it; its size and
// transform belong to whichever instance activated it last.  A face from
// data of the caller's owns a private copy of the bytes; built-in faces use
// the static table directly; file faces are read by FreeType.
#ifndef ZV_TEXT_IMAGE_FONTS_FREETYPEFACE_H
#define ZV_TEXT_IMAGE_FONTS_FREETYPEFACE_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/ZVString.h"
#include "text_image/fonts/ZVFontFace.h"

namespace zorva {

class FreeTypeFM;

class FreeTypeFace : public ZVFontFace {
public:
  // Null (logged at level 1) when FreeType cannot open the data, or when the
  // copy cannot be had.  Without copy the data must outlive the face.
  static FreeTypeFace *createFromMemory(FreeTypeFM *manager, FT_Library library,
                                        const unsigned char *data, unsigned size, bool copy);
  // path is NUL-terminated.
  static FreeTypeFace *createFromFile(FreeTypeFM *manager, FT_Library library, const char *path);

  // Closes the FreeType face and leaves the manager's list.
  ~FreeTypeFace() override;
  ZVFontManager *getManager() override;

  FT_Face getFTFace() const { return m_face; }
  // FreeType's family name without leading and trailing blanks.
  const ZVString &getFamily() const { return m_family; }
  uint32_t getStyle() const { return m_style; }  // 1 normal, 2 italic
  uint32_t getBold() const { return m_bold; }    // 1 bold
  uint32_t getScore() const { return m_bold + (m_style == 2 ? 2 : 0); }

private:
  explicit FreeTypeFace(FreeTypeFM *manager)
      : m_face(nullptr), m_style(1), m_bold(0), m_copy(nullptr), m_manager(manager) {}
  // Reads the family and style once FreeType has opened the face.
  void takeNames();

  FT_Face m_face;
  ZVString m_family;
  uint32_t m_style;
  uint32_t m_bold;
  unsigned char *m_copy;  // owned copy of the data, or null
  FreeTypeFM *m_manager;
};

}  // namespace zorva

#endif  // ZV_TEXT_IMAGE_FONTS_FREETYPEFACE_H
