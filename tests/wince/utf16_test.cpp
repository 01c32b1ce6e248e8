// The stand-in converts UTF-16 as the library's wide strings do, and both
// as ICU does with U+FFFD substitution, for valid and ill-formed input:
// UTF-16 to UTF-8 through OutputDebugStringW, UTF-8 to UTF-16 through the
// wide formatter's %S.
#include <windows.h>
#include <zvce/test.h>

#include "core/ZVWString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#ifdef ZV_HAVE_ICU
#include <unicode/ustring.h>
#endif

namespace zorva {
namespace {

std::u16string randomUnits(std::mt19937 &rng) {
  static const char16_t kPool[] = {u'a', u'Z', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0xD800,
                                   0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0x00E9, 0x20AC};
  std::u16string s;
  const int n = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i)
    s += rng() % 3 ? kPool[rng() % (sizeof kPool / sizeof kPool[0])]
                   : static_cast<char16_t>(1 + rng() % 0xFFFF);
  return s;
}

std::string randomBytes(std::mt19937 &rng) {
  static const unsigned char kPool[] = {'a', 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                        0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x9F, 0xA0, 0x90, 0x8F};
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i)
    s += static_cast<char>(rng() % 3 ? kPool[rng() % sizeof kPool] : 1 + rng() % 0xFF);
  return s;
}

TEST(WinCEText, Utf16ToUtf8AgreesWithTheLibraryAndIcu) {
  std::mt19937 rng(21);
  for (int i = 0; i < 20000; ++i) {
    const std::u16string units = randomUnits(rng);
    zvceTestClearDebugOutput();
    OutputDebugStringW(units.c_str());
    const std::string standIn = zvceTestDebugOutput();
    const ZVString library = ZVWString(units.c_str());
    EXPECT_EQ(standIn, std::string(library.getChars(), library.getLength()));
#ifdef ZV_HAVE_ICU
    char icu[256];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(icu, sizeof icu, &length, units.data(), static_cast<int32_t>(units.size()),
                       0xFFFD, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(standIn, std::string(icu, length));
#endif
  }
}

TEST(WinCEText, Utf8ToUtf16AgreesWithTheLibraryAndIcu) {
  std::mt19937 rng(22);
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = randomBytes(rng);
    WCHAR standIn[64];
    const int n = _snwprintf(standIn, 64, u"%S", bytes.c_str());
    ASSERT_GE(n, 0);
    const ZVWString library(ZVSubString(bytes.data(), static_cast<unsigned int>(bytes.size())));
    EXPECT_EQ(std::u16string(standIn, n), std::u16string(library.getChars() ? library.getChars() : u""));
#ifdef ZV_HAVE_ICU
    UChar icu[64];
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(icu, 64, &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD,
                         nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_EQ(std::u16string(standIn, n), std::u16string(reinterpret_cast<char16_t *>(icu), length));
#endif
  }
}

}  // namespace
}  // namespace zorva
