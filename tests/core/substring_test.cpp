#include "core/internal/ZVMemoryTestSeam.h"
#include "core/ZVArray.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "tests/support/AllocationSweep.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace zorva;

namespace {

const unsigned int kUnwritten = 0xDEADu;

// The bytes of a case in a heap block of exactly their length, with no NUL
// after them, so that the sanitizer build catches any read past the view.
class Exact {
public:
  explicit Exact(const char *s) : Exact(s, std::strlen(s)) {}
  Exact(const char *s, size_t n) : m_bytes(static_cast<char *>(std::malloc(n ? n : 1))), m_length(n) {
    std::memcpy(m_bytes, s, n);
  }
  ~Exact() { std::free(m_bytes); }
  Exact(const Exact &) = delete;
  Exact &operator=(const Exact &) = delete;
  ZVSubString view() const { return ZVSubString(m_bytes, static_cast<unsigned int>(m_length)); }

private:
  char *m_bytes;
  size_t m_length;
};

struct IntCase {
  const char *text;
  long long value;
  unsigned int consumed;  // kUnwritten: left as preset
};

}  // namespace

TEST(ViewParsers, ToInt32) {
  const IntCase cases[] = {
      {"", 0, 0},
      {"0", 0, 1},
      {"42", 42, 2},
      {"-7x", -7, 2},
      {"12px", 12, 2},
      {"007", 7, 3},
      {"-", 0, 1},
      {"-x", 0, 1},
      {"--1", 0, 1},
      {"+5", 0, 0},
      {" 5", 0, 0},
      {"abc", 0, 0},
      {"2147483647", 2147483647, 10},
      {"-2147483648", -2147483648ll, 11},
      {"2147483648", 0, kUnwritten},
      {"-2147483649", 0, kUnwritten},
      {"10000000000", 0, kUnwritten},
      {"99999999999999999999999", 0, kUnwritten},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toInt32(&consumed), c.value);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(e.view().toInt32(nullptr), c.value);
  }
}

TEST(ViewParsers, ToUInt32AndToUInt64) {
  const IntCase cases32[] = {
      {"", 0, 0},          {"x", 0, 0},         {"-1", 0, 0},
      {"+1", 0, 0},        {"17;", 17, 2},      {"4294967295", 4294967295ll, 10},
      {"4294967296", 0, kUnwritten},            {"00000000000000000001", 1, 20},
  };
  for (const IntCase &c : cases32) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toUInt32(&consumed), static_cast<unsigned int>(c.value));
    EXPECT_EQ(consumed, c.consumed);
  }
  struct Case64 {
    const char *text;
    unsigned long long value;
    unsigned int consumed;
  } cases64[] = {
      {"", 0, 0},
      {"q", 0, 0},
      {"-5", 0, 0},
      {"1024 ", 1024, 4},
      {"18446744073709551615", 18446744073709551615ull, 20},
      {"18446744073709551616", 0, kUnwritten},
      {"99999999999999999999", 0, kUnwritten},
  };
  for (const Case64 &c : cases64) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toUInt64(&consumed), c.value);
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(ViewParsers, ToHexValueKeepsTheLastEightDigits) {
  const IntCase cases[] = {
      {"", 0, 0},           {"g", 0, 0},          {"-1", 0, 0},
      {"1fZ", 31, 2},       {"FFffFFff", 0xFFFFFFFFll, 8},
      {"123456789", 0x23456789, 9},               {"0x10", 0, 1},
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toHexValue(&consumed), static_cast<unsigned int>(c.value));
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(ViewParsers, ToByteSizeReadsAnUpperCaseUnit) {
  const IntCase cases[] = {
      {"", 0, 0},
      {"B", 0, 0},
      {"512", 512, 3},
      {"4KB", 4096, 3},
      {"2MBx", 2097152, 3},
      {"1GB", 1ll << 30, 3},
      {"4GB", 0, 3},  // shifted in 32 bits
      {"3kb", 3, 1},
      {"7XB", 7, 3},
      {"5K", 5, 1},
      {"KB", 0, 2},
      {"4294967296KB", 0, 0},  // overflow: value 0, nothing consumed
  };
  for (const IntCase &c : cases) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toByteSize(&consumed), static_cast<unsigned int>(c.value));
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(ViewParsers, ParsersStopAtTheEndOfTheView) {
  // The bytes after each view would continue the number.
  const char text[] = "12345.678e9KB";
  unsigned int consumed = kUnwritten;
  EXPECT_EQ(ZVSubString(text, 2).toInt32(&consumed), 12);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(ZVSubString(text, 3).toUInt64(&consumed), 123u);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(ZVSubString(text, 1).toHexValue(&consumed), 1u);
  EXPECT_EQ(ZVSubString(text, 7).toDouble(&consumed), 12345.6);
  EXPECT_EQ(consumed, 7u);
  unsigned int whole = 0;
  float withoutExponent = ZVSubString(text, 9).toFloat(whole);
  EXPECT_EQ(ZVSubString(text, 10).toFloat(consumed), withoutExponent);
  EXPECT_EQ(consumed, 9u);  // "e" with nothing after it in the view
  EXPECT_EQ(whole, 9u);
  EXPECT_EQ(ZVSubString(text + 10, 2).toByteSize(&consumed), 9u);
  EXPECT_EQ(consumed, 1u);  // the unit's 'B' lies outside the view
}

namespace {

struct FloatCase {
  const char *text;
  float value;
  unsigned int consumed;
};

// The float reader as plainly as it can be written: every exponent step is
// taken, however many there are.
float referenceToFloat(const char *s, unsigned int n, unsigned int &consumed) {
  unsigned int i = 0;
  bool neg = false;
  if (n && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == n) {
    consumed = 0;
    return 0;
  }
  bool seen = s[i] >= '0' && s[i] <= '9';
  float v = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9')
    v = (v * 10 + static_cast<float>(s[i++])) - 48;
  if (i < n && s[i] == '.') {
    if (i + 1 == n || !(s[i + 1] >= '0' && s[i + 1] <= '9')) {
      consumed = i;
      return neg ? -v : v;
    }
    int k = 0;
    for (++i; i < n && s[i] >= '0' && s[i] <= '9'; ++i, ++k)
      v = (v * 10 + static_cast<float>(s[i])) - 48;
    while (k--)
      v *= 0.1f;
    seen = true;
  }
  if (seen && n - i >= 2 && (s[i] == 'e' || s[i] == 'E')) {
    unsigned int j = i + 1;
    bool negE = false;
    if (s[j] == '+' || s[j] == '-')
      negE = s[j++] == '-';
    if (j < n && s[j] >= '0' && s[j] <= '9') {
      long long e = 0;
      while (j < n && s[j] >= '0' && s[j] <= '9')
        e = e * 10 + (s[j++] - '0');
      for (long long k = 0; k < e; ++k)
        v *= negE ? 0.1f : 10.0f;
      i = j;
    }
  }
  consumed = i;
  return neg ? -v : v;
}

}  // namespace

TEST(ViewParsers, ToFloat) {
  const FloatCase cases[] = {
      {"", 0, 0},
      {"+", 0, 0},
      {"-", 0, 0},
      {"-x", -0.0f, 1},
      {"x", 0, 0},
      {"e5", 0, 0},
      {"1", 1, 1},
      {"-12", -12, 3},
      {"2.5em", 2.5f, 3},
      {"1e5", 100000, 3},
      {"1E+2", 100, 4},
      {"1em", 1, 1},
      {"1e", 1, 1},
      {"1e+x", 1, 1},
      {"1e+", 1, 1},
      {"1.e5", 1, 1},
      {"5.", 5, 1},
      {".5", 0.5f, 2},
      {".", 0, 0},
      {".e1", 0, 0},
      {"+.25", 0.25f, 4},
      {"12.5%", 12.5f, 4},
      {"1e99999999999999999999", std::numeric_limits<float>::infinity(), 22},
      {"-1e99999999999999999999", -std::numeric_limits<float>::infinity(), 23},
      {"1e-99999999999999999999", 0, 23},
      {"0e99999999999999999999", 0, 22},
  };
  for (const FloatCase &c : cases) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    float v = e.view().toFloat(consumed);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST(ViewParsers, ToFloatStopsEarlyWithTheSameResultAsEveryStep) {
  const char *cases[] = {"1e30",  "1e38", "1e39",    "3.4e38",  "1e-38", "1e-45",
                         "1e-46", "7e-50", "123.456e-7", "9.99e37", "1e400", "0.000001e-40"};
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    Exact e(text);
    unsigned int consumed = 0, expectedConsumed = 0;
    float v = e.view().toFloat(consumed);
    float expected = referenceToFloat(text, static_cast<unsigned int>(std::strlen(text)), expectedConsumed);
    EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << v << " vs " << expected;
    EXPECT_EQ(consumed, expectedConsumed);
  }
}

TEST(ViewParsers, ToFloatLeavesOutDigitsBeyondItsRange) {
  // Digits that would overflow the mantissa lie far beyond the float's
  // precision: the value is that of the numeral without them (whole-number
  // digits still count as powers of ten).
  const std::string pi = "3.14159265358979323846264338327950288419716939937510";
  const std::string ones(45, '1'), huge = "1" + std::string(44, '0');
  struct Case {
    std::string text, same;  // same: a numeral of the same float
  } cases[] = {
      {pi, pi.substr(0, 40)},
      {"-" + pi + "e2", "-" + pi.substr(0, 40) + "e2"},
      {huge + "e-20", huge.substr(0, 39) + "e-14"},
      {huge + ".5e-20", huge.substr(0, 39) + "e-14"},
      {ones + "e-30", ones.substr(0, 39) + "e-24"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    unsigned int consumed = 0, same = 0;
    const float v = ZVSubString(c.text.data(), static_cast<unsigned int>(c.text.size())).toFloat(consumed);
    const float expected = ZVSubString(c.same.data(), static_cast<unsigned int>(c.same.size())).toFloat(same);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, expected);
    EXPECT_EQ(consumed, c.text.size());
  }
  unsigned int consumed = 0;
  // Thirty-eight tenths in single precision drift by a few units in the
  // last place, as for any numeral of that many digits.
  EXPECT_NEAR(ZVSubString(pi.c_str()).toFloat(consumed), 3.14159265f, 4e-6f);
  // A whole number beyond the float's range is still infinite.
  EXPECT_EQ(ZVSubString(huge.c_str()).toFloat(consumed), std::numeric_limits<float>::infinity());
  EXPECT_EQ(consumed, huge.size());
}

TEST(ViewParsers, ToDoubleReadsTheWholeNumeral) {
  struct Case {
    const char *text;
    double value;
    unsigned int consumed;
  } cases[] = {
      {"51.50735098765432", 51.50735098765432, 17},
      {"-0.1278764793827161,", -0.1278764793827161, 19},
      {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288, 37},
      {"  \t12.5e-1x", 1.25, 10},
      {"+7", 7, 2},
      {"-0x1p3", -8, 6},
      {"0x1.8P1", 3, 7},
      {"0x", 0, 1},
      {"0xg", 0, 1},
      {"1.5e", 1.5, 3},
      {"1e+", 1, 1},
      {"1e999", std::numeric_limits<double>::infinity(), 5},
      {"-1e999", -std::numeric_limits<double>::infinity(), 6},
      {"1e-999", 0, 6},
      {"0.0001e-330", 0, 11},
      {"inf", std::numeric_limits<double>::infinity(), 3},
      {"-Infinity", -std::numeric_limits<double>::infinity(), 9},
      {"", 0, 0},
      {"   ", 0, 0},
      {"-", 0, 0},
      {"+-1", 0, 0},
      {".", 0, 0},
      {"e5", 0, 0},
      {"abc", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Exact e(c.text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toDouble(&consumed), c.value);
    EXPECT_EQ(consumed, c.consumed);
  }
  // Far more digits than any fixed buffer would hold.
  char tiny[420] = "0.", huge[420] = "";
  std::memset(tiny + 2, '0', 400);
  tiny[402] = '1';
  std::memset(huge, '9', 400);
  for (const char *text : {tiny, huge}) {
    Exact e(text);
    unsigned int consumed = kUnwritten;
    EXPECT_EQ(e.view().toDouble(&consumed), text == tiny ? 0.0 : std::numeric_limits<double>::infinity());
    EXPECT_EQ(consumed, std::strlen(text));
  }
  Exact nan("nan(123)x");
  unsigned int consumed = 0;
  EXPECT_TRUE(std::isnan(nan.view().toDouble(&consumed)));
  EXPECT_EQ(consumed, 8u);
}

TEST(ViewParsers, ToDoubleAgreesWithStrtodInTheCLocale) {
  const char *cases[] = {"0",        "-0",        "1e10",    "  +.5e+2;", "6.02214076e23", "1.7976931348623157e308",
                         "4.9e-324", "2.5E-3em",  "0x.8p1",  "0X1P-2",    "0x1p",          "12.",
                         ".e1",      "INFINITE",  "nanx",    "\v\f1",     "1_000",         "1e-320"};
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    char *end = nullptr;
    double expected = std::strtod(text, &end);
    Exact e(text);
    unsigned int consumed = kUnwritten;
    double v = e.view().toDouble(&consumed);
    EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << v << " vs " << expected;
    EXPECT_EQ(consumed, static_cast<unsigned int>(end - text));
  }
}

TEST(ViewParsers, NumbersIgnoreTheProcessLocale) {
  // A locale whose decimal separator is ',' where one is installed.
  const char *german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (!german)
    german = std::setlocale(LC_NUMERIC, "de_DE");
  unsigned int consumed = 0;
  EXPECT_EQ(ZVSubString("2.5").toDouble(&consumed), 2.5);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(ZVSubString("2,5").toDouble(&consumed), 2.0);
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(ZVSubString("2.5").toFloat(consumed), 2.5f);
  std::setlocale(LC_NUMERIC, "C");
}

TEST(ViewTrimming, TrimAndConsumeNullTheDataOfAnEmptyResult) {
  struct Case {
    const char *text;
    const char *start, *end;  // after trimStart / after trimEnd; null: data null
  } cases[] = {
      {"   ", nullptr, nullptr},
      {"", nullptr, nullptr},
      {" \t\r\na b \n", "a b \n", " \t\r\na b"},
      {"x", "x", "x"},
      {"\vx\f", "\vx\f", "\vx\f"},  // only space, TAB, LF and CR are blanks
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ZVSubString s(c.text), e(c.text);
    s.trimStart();
    e.trimEnd();
    if (c.start) {
      EXPECT_TRUE(s == ZVString(c.start));
    } else {
      EXPECT_EQ(s.data, nullptr);
      EXPECT_EQ(s.length, 0u);
    }
    if (c.end) {
      EXPECT_TRUE(e == ZVString(c.end));
    } else {
      EXPECT_EQ(e.data, nullptr);
      EXPECT_EQ(e.length, 0u);
    }
  }
  ZVSubString v("abc");
  v.consume(1);
  EXPECT_TRUE(v == ZVString("bc"));
  v.consume(2);
  EXPECT_EQ(v.data, nullptr);
  EXPECT_EQ(v.length, 0u);
  ZVSubString w("ab");
  w.consume(5);  // more than the view holds: clamped
  EXPECT_EQ(w.data, nullptr);
  EXPECT_EQ(w.length, 0u);
}

TEST(ViewSearching, IndexesAndWhitespace) {
  ZVSubString v("a,b,c");
  EXPECT_EQ(v.getIndexOf(','), 1);
  EXPECT_EQ(v.getLastIndexOf(','), 3);
  EXPECT_EQ(v.getIndexOf('x'), -1);
  EXPECT_EQ(v.getLastIndexOf('x'), -1);
  EXPECT_EQ(ZVSubString().getIndexOf('a'), -1);
  EXPECT_EQ(ZVSubString("a", 0).getLastIndexOf('a'), -1);
  EXPECT_EQ(v.getIndexOf("b,c"), 2);
  EXPECT_EQ(v.getIndexOf("c,"), -1);
  EXPECT_EQ(v.getIndexOf(""), -1);
  EXPECT_EQ(v.getIndexOf(static_cast<const char *>(nullptr)), -1);
  EXPECT_EQ(ZVSubString("abcabd", 5).getIndexOf("abd"), -1);  // not past the view
  EXPECT_EQ(ZVSubString("aaab").getIndexOf("aab"), 1);
  EXPECT_TRUE(ZVSubString().isOnlyWhitespace());
  EXPECT_TRUE(ZVSubString(" \t\r\n").isOnlyWhitespace());
  EXPECT_FALSE(ZVSubString(" x ").isOnlyWhitespace());
}

TEST(ViewSearching, SubstringSearchFindsWhatTheNaiveSearchFinds) {
  // Every haystack and needle over two letters up to 12 and 6 bytes, and
  // random ones over three: the first match of each.
  auto check = [](const std::string &hay, const std::string &needle) {
    const size_t at = hay.find(needle);
    ASSERT_EQ(ZVSubString(hay.data(), static_cast<unsigned int>(hay.size())).getIndexOf(needle.c_str()),
              at == std::string::npos ? -1 : static_cast<int>(at))
        << hay << " / " << needle;
  };
  auto word = [](unsigned bits, unsigned n, const char *letters, unsigned base) {
    std::string s;
    for (unsigned i = 0; i < n; ++i, bits /= base) s += letters[bits % base];
    return s;
  };
  for (unsigned hn = 0; hn <= 12; ++hn)
    for (unsigned h = 0; h < (1u << hn); ++h)
      for (unsigned nn = 1; nn <= 6; ++nn)
        for (unsigned n = 0; n < (1u << nn); ++n) check(word(h, hn, "ab", 2), word(n, nn, "ab", 2));
  std::mt19937 rng(7);
  for (int k = 0; k < 20000; ++k)
    check(word(rng(), 1 + rng() % 20, "abc", 3), word(rng(), 1 + rng() % 8, "abc", 3));
}

TEST(ViewSearching, SubstringSearchIsLinearOnRepetitiveText) {
  // A needle of 64 KiB that matches all but its last byte everywhere in
  // 4 MiB: compared naively, some 2^38 byte comparisons.
  const std::string needle = std::string(65535, 'a') + "b";
  const std::string hay = std::string(4 << 20, 'a') + needle + "a";
  const ZVSubString view(hay.data(), static_cast<unsigned int>(hay.size()));
  EXPECT_EQ(view.getIndexOf(needle.c_str()), 4 << 20);
  EXPECT_EQ(view.getIndexOf((std::string(65535, 'a') + "c").c_str()), -1);
  EXPECT_EQ(view.getIndexOf(("b" + std::string(65535, 'a')).c_str()), -1);
}

TEST(ViewSearching, IndicesAreNeverNegativeBeyondTwoGigabytes) {
  // Strings end below 2^31 bytes; a view made longer by hand is searched in
  // its first ZVString::kMaxLength bytes.  Untouched anonymous pages read
  // as zeros without being allocated.
  EXPECT_EQ(ZVString::kMaxLength, 0x7FFFFFFFu);
  EXPECT_TRUE(ZVWritableString::createBuffer(0x80000000u).isNull());
  const size_t size = (size_t(1) << 31) + 4096;
  void *map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char *bytes = static_cast<char *>(map);
  bytes[0x7FFFFFFE] = 'x';
  bytes[0x80000000u] = 'y';
  const ZVSubString view(bytes, static_cast<unsigned int>(size));
  EXPECT_EQ(view.getLastIndexOf('x'), 0x7FFFFFFE);
  EXPECT_EQ(view.getLastIndexOf('y'), -1);
  EXPECT_EQ(view.getIndexOf('y'), -1);
  ::munmap(map, size);
}

TEST(ViewSearching, GetCString) {
  EXPECT_EQ(ZVSubString().getCString(), nullptr);
  EXPECT_EQ(ZVSubString("x", 0).getCString(), nullptr);
  char *c = ZVSubString("hello", 4).getCString();
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c, "hell");
  ZVSubString::freeCString(c);
  zv_test::sweepAllocations([] {
    char *p = ZVSubString("ab").getCString();
    if (p) {
      EXPECT_STREQ(p, "ab");
    }
    ZVString::freeCString(p);
  });
}

TEST(ViewComparing, PrefixesSuffixesAndEquality) {
  ZVString null, empty("");
  ZVSubString ofNull(null), ofEmpty(empty), v("Keep-Alive");
  EXPECT_TRUE(ofNull.startsWith(ZVString()));
  EXPECT_TRUE(ofNull.startsWith(empty));
  EXPECT_FALSE(ofNull.startsWith(ZVString("a")));
  EXPECT_TRUE(ofNull.startsWith(""));
  EXPECT_FALSE(ofNull.startsWith("a"));
  EXPECT_TRUE(v.startsWith(ZVString("Keep")));
  EXPECT_FALSE(v.startsWith(ZVString("Keep-Alive!")));
  EXPECT_TRUE(v.startsWith("Keep-"));
  EXPECT_FALSE(v.startsWith("keep-"));
  EXPECT_TRUE(v.startsWithNoCase("keep-"));
  EXPECT_FALSE(ZVSubString("Kee").startsWith("Keep"));

  EXPECT_FALSE(ofNull.endsWith(ZVSubString()));
  EXPECT_TRUE(ofEmpty.endsWith(ZVSubString()));
  EXPECT_TRUE(v.endsWith(ZVSubString("Alive")));
  EXPECT_FALSE(v.endsWith(ZVSubString("alive")));
  EXPECT_TRUE(v.endsWithNoCase(ZVSubString("ALIVE")));
  EXPECT_FALSE(v.endsWith(ZVSubString("xKeep-Alive")));
  EXPECT_TRUE(ZVSubString("font.TTF").endsWithNoCase(ZVSubString(".ttf")));

  EXPECT_TRUE(ofNull == empty);
  EXPECT_TRUE(ofNull == "");
  EXPECT_FALSE(ofNull == static_cast<const char *>(nullptr));
  EXPECT_TRUE(v == "Keep-Alive");
  EXPECT_FALSE(v == "Keep-Aliv");
  EXPECT_FALSE(v == "Keep-Alive!");
  EXPECT_TRUE(v != "keep-alive");
  EXPECT_FALSE(ZVSubString("a\0b", 3) == "a");
  EXPECT_TRUE(v == ZVString("Keep-Alive"));
  EXPECT_FALSE(v == ZVString("Keep-Alivf"));
  EXPECT_TRUE(ZVSubString("a\0b", 3) == ZVString("a\0c", 3));  // strncmp stops at the NUL
  EXPECT_TRUE(v.equalsNoCase(ZVString("KEEP-alive")));
  EXPECT_FALSE(v.equalsNoCase(ZVString("KEEP-aliv")));
  EXPECT_TRUE(v.equalsNoCase("keep-ALIVE"));
  EXPECT_FALSE(v.equalsNoCase("keep-ALIVEs"));
  EXPECT_FALSE(v.equalsNoCase("keep"));
  EXPECT_TRUE(ofNull.equalsNoCase(""));
  EXPECT_FALSE(ofNull.equalsNoCase("a"));
}

TEST(ViewComparing, CompareOrdersAgainstACString) {
  struct Case {
    ZVSubString v;
    const char *s;
    int sign;
  } cases[] = {
      {ZVSubString(), "", 1},
      {ZVSubString(), nullptr, 0},
      {ZVSubString("a"), nullptr, -1},
      {ZVSubString("ab"), "abc", -1},
      {ZVSubString("abc"), "ab", 1},
      {ZVSubString("abc"), "abc", 0},
      {ZVSubString("abd"), "abc", 1},
      {ZVSubString("Red"), "red", -1},
      {ZVSubString("red"), "Red", 1},
      {ZVSubString("\xE9"), "z", 1},  // bytes order as unsigned
      {ZVSubString("a\0x", 3), "a", 0},  // both end at the NUL, as strncmp sees it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s ? c.s : "(null)");
    int r = c.v.compare(c.s);
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
  EXPECT_EQ(ZVSubString("RED").compareNoCase("red"), 0);
  EXPECT_LT(ZVSubString("RED").compareNoCase("reds"), 0);
  EXPECT_GT(ZVSubString("Reds").compareNoCase("RED"), 0);
  EXPECT_EQ(ZVSubString().compareNoCase(""), 1);
}

TEST(ViewComparing, SeparatedListsCompareWholeElements) {
  struct Case {
    const char *list, *item;
    char sep;
    bool found, foundNoCase;
  } cases[] = {
      {"x-gzip,gzip", "gzip", ',', true, true},
      {"gzips", "gzip", ',', false, false},
      {"gzip", "gzip", ',', true, true},
      {"gzip,", "gzip", ',', true, true},
      {"gz,gzip", "gzip", ',', true, true},
      {"a,,,b", "b", ',', true, true},
      {"a, b", "b", ',', false, false},
      {"a, b", " b", ',', true, true},
      {",a", "", ',', true, true},
      {"a,", "", ',', false, false},
      {"", "", ',', false, false},
      {"close, Keep-Alive", " keep-alive", ',', false, true},
      {"a;b", "b", ';', true, true},
      {"ab", "abc", ',', false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.list << " / " << c.item);
    Exact list(c.list), item(c.item);
    EXPECT_EQ(list.view().containsSeparatedList(item.view(), c.sep), c.found);
    EXPECT_EQ(list.view().containsSeparatedListNoCase(item.view(), c.sep), c.foundNoCase);
  }
}

TEST(ViewLists, ParseCommaList) {
  struct Case {
    const char *text;
    const char *elements[4];
    unsigned int count;
  } cases[] = {
      {"", {}, 0},
      {"a", {"a"}, 1},
      {"a,,b,", {"a", "", "b"}, 3},
      {",a", {"", "a"}, 2},
      {" a , b", {" a ", " b"}, 2},
      {",", {""}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ZVArray<ZVSubString, 1> out;
    Exact e(c.text);
    ASSERT_TRUE(e.view().parseCommaList(out));
    ASSERT_EQ(out.getCount(), c.count);
    for (unsigned int i = 0; i < c.count; ++i) {
      EXPECT_TRUE(out[i] == ZVString(c.elements[i]));
      EXPECT_NE(out[i].data, nullptr);  // empty elements still point into the text
    }
  }
  ZVArray<ZVSubString, 1> kept;
  ASSERT_TRUE(ZVSubString("x").parseCommaList(kept));
  ASSERT_TRUE(ZVSubString("y,z").parseCommaList(kept));  // appends, does not empty
  EXPECT_EQ(kept.getCount(), 3u);

  zv_test::sweepAllocations([] {
    ZVArray<ZVSubString, 1> out;
    bool ok = ZVSubString("a,b,c").parseCommaList(out);
    EXPECT_EQ(out.getCount() == 3, ok);  // a failure keeps what was appended so far
  });
}

TEST(ViewPerformance, NoViewOperationAllocates) {
  unsigned long before = ZVMemoryTestSeam::allocations();
  ZVSubString v("  12.5e3, Keep-Alive ;0x1f");
  unsigned int n = 0;
  v.toFloat(n);
  v.toDouble(&n);
  v.toInt32(&n);
  v.toByteSize(&n);
  v.trimStart();
  v.trimEnd();
  v.getIndexOf("Keep");
  v.compare("12");
  v.containsSeparatedListNoCase(ZVSubString(" keep-alive ;0x1f"), ',');
  v.endsWithNoCase(ZVSubString("1F"));
  EXPECT_FALSE(v == "12.5e3");
  EXPECT_EQ(ZVMemoryTestSeam::allocations(), before);
}
