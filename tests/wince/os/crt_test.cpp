// The C runtime's Microsoft-style formatting and debug output.
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>

namespace {

struct SnprintfCase {
  size_t count;
  int result;
  const char *buffer;  // the bytes of the buffer after the call, up to count
  bool terminated;
};

TEST(StandInCrt, SnprintfReturnsAndTerminatesAsMicrosoftDoes) {
  // "hello" is 5 bytes.
  const SnprintfCase cases[] = {
      {8, 5, "hello", true},   // fits with its terminator
      {6, 5, "hello", true},
      {5, 5, "hello", false},  // fills the buffer exactly: not terminated
      {3, -1, "hel", false},   // does not fit: filled, -1
      {0, -1, "", false},
  };
  for (const SnprintfCase &c : cases) {
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(_snprintf(buffer, c.count, "%s", "hello"), c.result) << c.count;
    EXPECT_EQ(std::string(buffer, strlen(c.buffer)), c.buffer);
    EXPECT_EQ(buffer[strlen(c.buffer)], c.terminated ? '\0' : '#') << c.count;
  }
}

// The text _vsnprintf makes, and whether its result was the text's length.
std::string format(const char *f, ...) {
  char b[128];
  va_list args;
  va_start(args, f);
  const int n = _vsnprintf(b, sizeof b, f, args);
  va_end(args);
  EXPECT_GE(n, 0);
  std::string text(b, n < 0 ? 0 : static_cast<size_t>(n));
  EXPECT_EQ(strlen(b), text.size());
  return text;
}

TEST(StandInCrt, ConversionsFollowMicrosoftsSizeAndWidthRules) {
  const char16_t wide[] = u"w\u00e9\U0001F600";
  EXPECT_EQ(format("%I64d %I64u %lld", -5LL, 18446744073709551615ULL, 7LL),
            "-5 18446744073709551615 7");
  EXPECT_EQ(format("[%S]", wide), "[w\xc3\xa9\xf0\x9f\x98\x80]");
  EXPECT_EQ(format("[%.2S]", wide), "[w\xc3\xa9]");  // the precision counts units
  EXPECT_EQ(format("[%ls|%hs]", wide, "n"), "[w\xc3\xa9\xf0\x9f\x98\x80|n]");
  EXPECT_EQ(format("[%5s|%-4s|%.1s]", "ab", "c", "xyz"), "[   ab|c   |x]");
  EXPECT_EQ(format("[%4S|%-3S]", u"ab", u"c"), "[  ab|c  ]");
  EXPECT_EQ(format("[%s]", static_cast<const char *>(nullptr)), "[(null)]");
  EXPECT_EQ(format("[%S]", static_cast<const char16_t *>(nullptr)), "[(null)]");
  EXPECT_EQ(format("[%C]", u'\u00e9'), "[\xc3\xa9]");
  EXPECT_EQ(format("%02d:%4d %x %.3f %% %c", 7, 2001, 255u, 1.5, 'z'), "07:2001 ff 1.500 % z");
  int n = 0;
  EXPECT_EQ(format("a%nb", &n), "ab");
  EXPECT_EQ(n, 0);  // never written through
}

TEST(StandInCrt, WideFormattingTakesNarrowTextForCapitalS) {
  WCHAR b[16];
  const char title[] = "Caf\xc3\xa9 au lait";
  EXPECT_EQ(_snwprintf(b, 16, u"Zorva: %.*S", 5, title), 11);  // 5 bytes: "Caf\u00e9"
  EXPECT_EQ(std::u16string(b), u"Zorva: Caf\u00e9");
  EXPECT_EQ(_snwprintf(b, 16, u"%s|%c", u"wide", u'x'), 6);
  EXPECT_EQ(std::u16string(b), u"wide|x");
  // 512-unit titles are cut and terminated by the caller; here the rules.
  EXPECT_EQ(_snwprintf(b, 4, u"%S", "abcdef"), -1);
  EXPECT_EQ(std::u16string(b, 4), u"abcd");
  EXPECT_EQ(_snwprintf(b, 6, u"%S", "abcdef"), 6);
}

TEST(StandInCrt, DebugOutputLandsInTheSinkAsUtf8) {
  zvceTestClearDebugOutput();
  OutputDebugStringW(u"one \u00e9\n");
  OutputDebugStringW(u"two\n");
  OutputDebugStringW(nullptr);
  EXPECT_STREQ(zvceTestDebugOutput(), "one \xc3\xa9\ntwo\n");
  zvceTestClearDebugOutput();
  EXPECT_STREQ(zvceTestDebugOutput(), "");
}

}  // namespace

namespace {

// The direct formatting of integers, strings and characters gives the C
// library's text.
TEST(StandInCrt, CommonConversionsFormatAsTheCLibraryDoes) {
  std::mt19937 rng(8);
  const char *convs[] = {"d", "i", "u", "x", "X", "ld", "lld", "lu", "llx"};
  for (int i = 0; i < 20000; ++i) {
    const std::string conv = convs[rng() % 9];
    std::string spec = "%";
    if (rng() % 2)
      spec += "0";
    if (rng() % 2)
      spec += std::to_string(rng() % 24);
    spec += conv;
    const std::string f = "<" + spec + "|%s|%c|%%>";
    const long long v = static_cast<long long>(static_cast<unsigned long long>(rng()) << (rng() % 40)) ^
                        -static_cast<long long>(rng() % 2);
    char ours[128], theirs[128];
    int a, b;
    if (conv.find("ll") != std::string::npos) {
      a = _snprintf(ours, sizeof ours, f.c_str(), v, "str", 'q');
      b = snprintf(theirs, sizeof theirs, f.c_str(), v, "str", 'q');
    } else if (conv[0] == 'l') {
      a = _snprintf(ours, sizeof ours, f.c_str(), static_cast<long>(v), "str", 'q');
      b = snprintf(theirs, sizeof theirs, f.c_str(), static_cast<long>(v), "str", 'q');
    } else {
      a = _snprintf(ours, sizeof ours, f.c_str(), static_cast<int>(v), "str", 'q');
      b = snprintf(theirs, sizeof theirs, f.c_str(), static_cast<int>(v), "str", 'q');
    }
    ASSERT_EQ(a, b) << f;
    ASSERT_STREQ(ours, theirs) << f;
  }
}

}  // namespace
