// Colour names: the sorted tables, exact (case-sensitive) matching, and the
// platform's system colours replacing the built-in ones.
#include "core/ZVColour.h"
#include "core/ZVSubString.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

using namespace zorva;

namespace {

uint32_t named(const char *name) { return ZVColour(ZVSubString(name)).value; }

// A platform with its own system colours (or, with a null table, none).
class ColourPlatform : public ZVTestPlatform {
public:
  const ZVNamedColour *table = nullptr;
  uint32_t count = 0;
  bool answer = true;
  bool getSystemColours(const ZVNamedColour *&t, uint32_t &n) override {
    t = table;
    n = count;
    return answer;
  }
};

}  // namespace

TEST(ColourNames, TablesAreSortedAsTheLookupCompares) {
  unsigned int counts[2];
  const ZVNamedColour *tables[2] = {ZVColour::builtInSystemColours(counts[0]),
                                    ZVColour::namedColours(counts[1])};
  EXPECT_EQ(counts[0], 28u);
  EXPECT_EQ(counts[1], 21u);
  for (int t = 0; t < 2; ++t)
    for (unsigned int i = 1; i < counts[t]; ++i)
      EXPECT_LT(ZVSubString(tables[t][i - 1].name).compare(tables[t][i].name), 0)
          << tables[t][i - 1].name << " before " << tables[t][i].name;
}

TEST(ColourNames, EveryBuiltInNameIsFound) {
  ASSERT_EQ(ZVPlatform::instance(), nullptr);
  unsigned int n;
  const ZVNamedColour *system = ZVColour::builtInSystemColours(n);
  for (unsigned int i = 0; i < n; ++i)
    EXPECT_EQ(named(system[i].name), system[i].colour) << system[i].name;
  const ZVNamedColour *colours = ZVColour::namedColours(n);
  for (unsigned int i = 0; i < n; ++i)
    EXPECT_EQ(named(colours[i].name), colours[i].colour | 0xFF000000) << colours[i].name;
}

TEST(ColourNames, MatchExactlyElseOpaqueBlack) {
  struct Case {
    const char *name;
    uint32_t colour;
  } cases[] = {
      {"red", 0xFFFF0000},        {"Red", 0xFF000000},        {"RED", 0xFF000000},
      {"ButtonFace", 0xFFD5D0C9}, {"buttonface", 0xFF000000}, {"tvWhite", 0xFFDDDDDD},
      {"tvwhite", 0xFF000000},    {"blue", 0xFF0000FF},       {"blu", 0xFF000000},
      {"blueviolet", 0xFF8A2BE2}, {"blue ", 0xFF000000},      {"", 0xFF000000},
      {"GrayText", 0xFF7F7F7F},   {"grey", 0xFF808080},       {"zzz", 0xFF000000},
  };
  for (const Case &c : cases)
    EXPECT_EQ(named(c.name), c.colour) << '"' << c.name << '"';
  // A view that is not NUL-terminated matches only its own bytes.
  EXPECT_EQ(ZVColour(ZVSubString("redish", 3)).value, 0xFFFF0000u);
  EXPECT_EQ(ZVColour(ZVSubString()).value, 0xFF000000u);
}

TEST(ColourNames, PlatformSystemColoursReplaceTheBuiltInOnes) {
  static const ZVNamedColour own[] = {{"ButtonFace", 0x12345678}, {"Zed", 0x00000001}};
  ColourPlatform platform;
  platform.table = own;
  platform.count = 2;
  EXPECT_EQ(named("ButtonFace"), 0x12345678u);  // exactly as stored, alpha included
  EXPECT_EQ(named("Zed"), 0x00000001u);
  EXPECT_EQ(named("ActiveBorder"), 0xFF000000u);  // only the platform's table is searched
  EXPECT_EQ(named("Window"), 0xFF000000u);
  EXPECT_EQ(named("red"), 0xFFFF0000u);

  platform.table = nullptr;  // answered true with no table: no system colours
  platform.count = 5;
  EXPECT_EQ(named("ButtonFace"), 0xFF000000u);
  EXPECT_EQ(named("lime"), 0xFF00FF00u);

  platform.answer = false;  // declined: the built-in table again
  EXPECT_EQ(named("ButtonFace"), 0xFFD5D0C9u);
}
