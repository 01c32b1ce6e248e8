// Shared plumbing of the font tests: a platform with its services started,
// the font files (the repository's built-in DejaVu Sans, Debian's DejaVu
// Serif), and FreeType opened directly as the reference.
#ifndef ZV_TESTS_TEXT_IMAGE_FONTTESTSUPPORT_H
#define ZV_TESTS_TEXT_IMAGE_FONTTESTSUPPORT_H

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ZVConfigDB.h"
#include "text_image/fonts/FreeTypeFM.h"
#include "text_image/fonts/internal/FreeTypeFace.h"
#include "text_image/fonts/internal/FreeTypeFontInstance.h"
#include "tests/support/ZVTestPlatform.h"

namespace zv_test {

inline std::string builtinFontPath() { return std::string(ZV_SOURCE_DIR) + "/text_image/fonts/data/DejaVuSans.ttf"; }
// Debian's fonts-dejavu-core.
inline const char *systemFontDirectory() { return "/usr/share/fonts/truetype/dejavu"; }
inline std::string serifFontPath() { return std::string(systemFontDirectory()) + "/DejaVuSerif.ttf"; }

inline std::vector<unsigned char> readBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// FreeType on its own, for reference values.
class ReferenceFace {
public:
  explicit ReferenceFace(const std::string &path) {
    FT_Init_FreeType(&m_library);
    if (FT_New_Face(m_library, path.c_str(), 0, &m_face) != 0)
      m_face = nullptr;
  }
  ~ReferenceFace() {
    if (m_face) FT_Done_Face(m_face);
    FT_Done_FreeType(m_library);
  }
  ReferenceFace(const ReferenceFace &) = delete;
  ReferenceFace &operator=(const ReferenceFace &) = delete;

  FT_Face operator->() const { return m_face; }
  FT_Face get() const { return m_face; }
  FT_Library library() const { return m_library; }
  // Size (26.6) and instance transform (16.16 a, b, c, d) as the instance
  // sets them.
  void set(int32_t size26, int32_t a, int32_t b, int32_t c, int32_t d) const {
    FT_Matrix m = {a, -static_cast<FT_Fixed>(c), -static_cast<FT_Fixed>(b), d};
    FT_Set_Transform(m_face, &m, nullptr);
    FT_Set_Char_Size(m_face, size26, 0, 72, 72);
  }

private:
  FT_Library m_library = nullptr;
  FT_Face m_face = nullptr;
};

// A test platform with the shared services made; finalise deletes the font
// managers handed to it.
class FontTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(platform.initialiseGlobals()); }
  void TearDown() override { platform.finalise(); }

  // A FreeType manager owned by the platform.
  zorva::FreeTypeFM *startManager() {
    zorva::FreeTypeFM *fm = new zorva::FreeTypeFM(&platform);
    platform.addFontManager(fm);
    return fm;
  }
  static void configure(const char *key, const char *value) {
    zorva::ZVConfigDB::instance()->set(key, value);
  }
  // An instance by family; the test releases it.
  static zorva::FreeTypeFontInstance *font(const char *family, double px,
                                           zorva::ZVTransform t = zorva::ZVTransform(),
                                           zorva::ZVFontWeight weight = 5,
                                           zorva::ZVFontStyle style = 1) {
    return static_cast<zorva::FreeTypeFontInstance *>(zorva::ZVFontManager::createFont(
        zorva::ZVSubString(family), style, weight, 0, 0, zorva::ZVUnit32<16>::fromDouble(px), t));
  }

  zorva::ZVTestPlatform platform;
};

// The glyphs of an ASCII text in the face.
inline std::vector<uint16_t> glyphsOf(zorva::ZVFontHandle *font, const char *text) {
  std::vector<uint16_t> g;
  for (const char *p = text; *p; ++p) g.push_back(font->getGlyphIndex(static_cast<unsigned char>(*p)));
  return g;
}

}  // namespace zv_test

#endif  // ZV_TESTS_TEXT_IMAGE_FONTTESTSUPPORT_H
