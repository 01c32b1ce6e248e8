// The default family is set once per process, by the first manager that
// finds faces: its own program, so that no other test sets it first.
#include <gtest/gtest.h>

#include "graphics/ZVGContext.h"
#include "tests/text_image/FontTestSupport.h"

using namespace zorva;

namespace {
class DefaultFamilyTest : public zv_test::FontTest {};
}  // namespace

TEST_F(DefaultFamilyTest, TakesTheFacesOwnSpellingAndKeepsTheFirstValue) {
  configure("font.path", zv_test::systemFontDirectory());
  configure("font.default", "dejavu serif");
  startManager();
  EXPECT_TRUE(ZVFontManager::getDefaultFamily() == "DejaVu Serif");
  EXPECT_TRUE(ZVGContext::getDefaultFontFamily() == "DejaVu Serif");
  // A later manager with another default keeps the first one's.
  configure("font.default", "DejaVu Sans");
  startManager();
  EXPECT_TRUE(ZVFontManager::getDefaultFamily() == "DejaVu Serif");
}
