#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVMemory.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVSubStringUTF8.h"
#include "core/ZVWString.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorva;

namespace {

std::string str(const ZVString &s) {
  return s.getChars() ? std::string(s.getChars(), s.getLength()) : std::string();
}

std::u16string units(const ZVWString &w) {
  return w.getChars() ? std::u16string(w.getChars()) : std::u16string();
}

// UTF-16 of one scalar value, computed here independently of the library.
void appendUTF16(std::u16string &out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (cp >> 10));
    out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
  }
}

std::u16string fromUTF8(const std::string &s) {
  ZVWString w{ZVSubString(s.data(), static_cast<unsigned int>(s.size()))};
  return units(w);
}

}  // namespace

TEST(WString, EmptyInputsGiveTheEmptyWideString) {
  EXPECT_EQ(ZVWString().getChars(), nullptr);
  EXPECT_EQ(ZVWString(ZVSubString()).getChars(), nullptr);
  EXPECT_EQ(ZVWString(ZVSubString("", 0u)).getChars(), nullptr);
  EXPECT_EQ(ZVWString("").getChars(), nullptr);
  EXPECT_EQ(ZVWString(static_cast<const char16_t *>(nullptr)).getChars(), nullptr);
  EXPECT_TRUE(ZVWString().isEmpty());
  EXPECT_EQ(ZVWString().getLength(), 0u);
  EXPECT_TRUE(static_cast<ZVString>(ZVWString()).isNull());
  // An empty but allocated wide string also converts to the null string.
  ZVWString blank(u"");
  EXPECT_NE(blank.getChars(), nullptr);
  EXPECT_TRUE(blank.isEmpty());
  EXPECT_TRUE(static_cast<ZVString>(blank).isNull());
}

TEST(WString, ConvertsBothWaysWithSurrogatePairs) {
  const struct {
    const char *utf8;
    std::u16string utf16;
  } cases[] = {
      {"abc", u"abc"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC" "1", u"\u20AC" "1"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto &c : cases) {
    ZVWString w(c.utf8);
    EXPECT_EQ(units(w), c.utf16) << c.utf8;
    EXPECT_EQ(w.getLength(), c.utf16.size());
    EXPECT_EQ(str(static_cast<ZVString>(w)), c.utf8);
    ZVWString fromWide(c.utf16.c_str());
    EXPECT_EQ(str(static_cast<ZVString>(fromWide)), c.utf8);
  }
}

TEST(WString, IllFormedUTF8BecomesReplacementCharacters) {
  const struct {
    const char *name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray continuation", "a\x80" "b", u"a\uFFFD" "b"},
      {"two continuations", "\x80\xBF", u"\uFFFD\uFFFD"},
      {"invalid lead bytes", "\xF8\xFF\xFE", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong C0", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong C1", "\xC1\xBF", u"\uFFFD\uFFFD"},
      {"overlong 3-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong 4-byte", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"F5 lead", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated 2-byte", "a\xC3", u"a\uFFFD"},
      {"truncated 3-byte", "\xE2\x82", u"\uFFFD"},
      {"truncated 4-byte", "\xF0\x9F\x98", u"\uFFFD"},
      {"interrupted", "\xE2\x82" "A", u"\uFFFD" "A"},
      {"interrupted by a lead", "\xE2\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(fromUTF8(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(ZVWString::fromUTF8(c.utf8.data(), static_cast<unsigned int>(c.utf8.size()), nullptr, 0),
              c.utf16.size())
        << c.name;
  }
}

TEST(WString, UnpairedSurrogatesBecomeReplacementCharacters) {
  const struct {
    std::u16string utf16;
    const char *utf8;
  } cases[] = {
      {u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},                      // high surrogate at the end
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto &c : cases) {
    ZVWString w(c.utf16.c_str());
    EXPECT_EQ(str(static_cast<ZVString>(w)), c.utf8) << testing::PrintToString(c.utf8);
  }
}

// Every scalar value survives UTF-8 -> UTF-16 -> UTF-8, in one string and
// through the raw conversions (which, unlike the terminated string, carry
// U+0000 too).
TEST(WString, EveryScalarValueRoundTrips) {
  std::string utf8;
  std::u16string utf16;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF)
      continue;
    unsigned char seq[4];
    int n = ZVSubStringUTF8::charToSeq(cp, seq);
    utf8.append(reinterpret_cast<char *>(seq), static_cast<size_t>(n));
    appendUTF16(utf16, cp);
  }
  const unsigned int len8 = static_cast<unsigned int>(utf8.size());
  const unsigned int len16 = static_cast<unsigned int>(utf16.size());

  std::u16string wide(len16, u'\0');
  ASSERT_EQ(ZVWString::fromUTF8(utf8.data(), len8, nullptr, 0), len16);
  ASSERT_EQ(ZVWString::fromUTF8(utf8.data(), len8, &wide[0], len16), len16);
  ASSERT_TRUE(wide == utf16);
  std::string narrow(len8, '\0');
  ASSERT_EQ(ZVWString::toUTF8(utf16.data(), len16, nullptr, 0), len8);
  ASSERT_EQ(ZVWString::toUTF8(utf16.data(), len16, &narrow[0], len8), len8);
  ASSERT_TRUE(narrow == utf8);

  // The same through the owned string, from U+0001 on.
  ZVWString w(ZVSubString(utf8.data() + 1, len8 - 1));
  ASSERT_EQ(w.getLength(), len16 - 1);
  ASSERT_TRUE(units(w) == utf16.substr(1));
  ZVString back = static_cast<ZVString>(w);
  ASSERT_EQ(back.getLength(), len8 - 1);
  ASSERT_TRUE(str(back) == utf8.substr(1));
}

TEST(WString, RawConversionsRefuseTooSmallRoom) {
  char16_t wide[4] = {u'#', u'#', u'#', u'#'};
  // "a" and U+1F600 need three units.
  EXPECT_EQ(ZVWString::fromUTF8("a\xF0\x9F\x98\x80", 5, wide, 2), 0u);
  EXPECT_EQ(wide[2], u'#');
  EXPECT_EQ(ZVWString::fromUTF8("a\xF0\x9F\x98\x80", 5, wide, 3), 3u);
  char narrow[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(ZVWString::toUTF8(u"\u20AC", 1, narrow, 2), 0u);
  EXPECT_EQ(narrow[2], '#');
  EXPECT_EQ(ZVWString::toUTF8(u"\u20AC", 1, narrow, 3), 3u);
}

TEST(WString, CopiesOwnTheirBuffers) {
  ZVWString a("first");
  ZVWString b(a);
  EXPECT_NE(a.getChars(), b.getChars());
  EXPECT_EQ(units(b), u"first");
  ZVWString c("second");
  c = a;
  EXPECT_EQ(units(c), u"first");
  EXPECT_NE(c.getChars(), a.getChars());
  ZVWString &alias = c;
  c = alias;
  EXPECT_EQ(units(c), u"first");
  c = ZVWString();
  EXPECT_EQ(c.getChars(), nullptr);
  ZVWString *heap = new ZVWString("on the heap");
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(units(*heap), u"on the heap");
  delete heap;
}

TEST(WString, FailedAllocationsGiveEmptyResultsAndLeakNothing) {
  const long live = ZVMemoryTestSeam::liveBlocks();
  for (int k = 0; k < 2; ++k) {
    ZVWString source("text \xE2\x82\xAC");
    ZVMemoryTestSeam::failAfter(0, k == 1);
    ZVWString fromUtf8("text");
    ZVWString fromView(ZVSubString("text"));
    ZVWString fromWide(u"text");
    ZVWString copy(source);
    ZVWString assigned("keep");
    ZVMemoryTestSeam::failAfter(0, k == 1);
    assigned = source;
    ZVString narrow = static_cast<ZVString>(source);
    ZVMemoryTestSeam::disarm();
    if (k == 1) {
      EXPECT_EQ(fromUtf8.getChars(), nullptr);
      EXPECT_EQ(fromView.getChars(), nullptr);
      EXPECT_EQ(fromWide.getChars(), nullptr);
      EXPECT_EQ(copy.getChars(), nullptr);
      EXPECT_EQ(assigned.getChars(), nullptr);
      EXPECT_TRUE(narrow.isNull());
    } else {
      EXPECT_EQ(fromUtf8.getChars(), nullptr);  // the first allocation failed
      EXPECT_EQ(units(fromView), u"text");
    }
  }
  EXPECT_EQ(ZVMemoryTestSeam::liveBlocks(), live);
}
