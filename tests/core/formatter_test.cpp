#include "core/ZVFormatter.h"
#include "core/ZVString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace zorva;

namespace {

constexpr unsigned int kGuard = 16;
constexpr char kCanary = '\x7E';

// Formats into a buffer of `size` bytes followed by canaries and checks the
// contract every call must keep: the result never exceeds size, a NUL follows
// the text exactly when it is shorter than the buffer, nothing beyond the
// buffer is touched.  Answers the bytes written.
template <typename... Args>
std::string formatSized(unsigned int size, const char *format, Args... args) {
  std::string buffer(size + kGuard, kCanary);
  unsigned int n = zv_snprintf(&buffer[0], size, format, args...);
  EXPECT_LE(n, size) << format;
  n = n > size ? size : n;
  if (n < size) {
    EXPECT_EQ(buffer[n], '\0') << format;
  }
  for (unsigned int i = (n < size ? n + 1 : size); i < size + kGuard; ++i) {
    if (buffer[i] != kCanary) {
      ADD_FAILURE() << format << ": byte " << i << " written beyond the text";
      break;
    }
  }
  return buffer.substr(0, n);
}

template <typename... Args>
std::string format(const char *f, Args... args) {
  return formatSized(512, f, args...);
}

}  // namespace

TEST(Formatter, PlainTextFillingTheBufferCarriesNoNul) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(zv_snprintf(buf, 5, "hello"), 5u);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  EXPECT_EQ(buf[5], 'z');

  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(zv_snprintf(buf, 6, "hello"), 5u);
  EXPECT_EQ(std::memcmp(buf, "hello\0", 6), 0);
  EXPECT_EQ(buf[6], 'z');
}

TEST(Formatter, BuffersOfSizeZeroAndOne) {
  char buf[4] = {'z', 'z', 'z', 'z'};
  EXPECT_EQ(zv_snprintf(buf, 0, "abc%d", 5), 0u);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(zv_snprintf(nullptr, 0, "%s", "x"), 0u);

  // One byte: the first byte of the text and no NUL, or a lone NUL.
  const struct {
    const char *format;
    std::string expected;
  } cases[] = {
      {"abc", "a"}, {"%d", "-"}, {"%u", "4"}, {"%%", "%"}, {"%y", "y"},
      {"", ""},     {"%", ""},   {"%[", ""},  {"%05d", "d"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(formatSized(1, c.format, -4, 4u), c.expected) << c.format;
  EXPECT_EQ(formatSized(1, "%s", static_cast<const char *>(nullptr)), "n");
}

TEST(Formatter, IntegerConversions) {
  EXPECT_EQ(format("%d", 0), "0");
  EXPECT_EQ(format("%d", -1), "-1");
  EXPECT_EQ(format("%d", INT_MIN), "-2147483648");
  EXPECT_EQ(format("%d", INT_MAX), "2147483647");
  EXPECT_EQ(format("%u", 0u), "0");
  EXPECT_EQ(format("%u", UINT_MAX), "4294967295");
  EXPECT_EQ(format("%x", 0u), "0");
  EXPECT_EQ(format("%x", 0xDEADBEEFu), "deadbeef");
  EXPECT_EQ(format("%X", 0xDEADBEEFu), "DEADBEEF");
  EXPECT_EQ(format("%lld", LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(format("%I64d", LLONG_MIN), "-9223372036854775808");
  EXPECT_EQ(format("%llu", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(format("%I64u", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(format("%I64d|%d", 5LL, 7), "5|7");
}

TEST(Formatter, ZeroPaddedConversions) {
  EXPECT_EQ(format("%08X", 0x1Fu), "0000001F");
  EXPECT_EQ(format("%08x", 0xABCu), "00000abc");
  EXPECT_EQ(format("%04u", 0u), "0000");
  EXPECT_EQ(format("%04u", 42u), "0042");
  EXPECT_EQ(format("%02u", 12345u), "12345");
  EXPECT_EQ(format("%00u|", 0u), "|");  // the value 0 has no digits of its own
  EXPECT_EQ(format("%01x", 0u), "0");
  EXPECT_EQ(format("%012u", UINT_MAX), "004294967295");
  // A width far beyond the buffer is bounded by the room.
  EXPECT_EQ(formatSized(6, "%099999999999u", 7u), "000000");
}

TEST(Formatter, PointersPrintAllTheirBits) {
  EXPECT_EQ(format("%p", static_cast<void *>(nullptr)), "0x0");
  EXPECT_EQ(format("%p", reinterpret_cast<void *>(uintptr_t{0x1F})), "0x1f");
  if (sizeof(void *) == 8) {
    EXPECT_EQ(format("%p", reinterpret_cast<void *>(uintptr_t{0xFEDCBA9876543210u})),
              "0xfedcba9876543210");
  }
}

TEST(Formatter, CharactersAndStrings) {
  EXPECT_EQ(format("[%c]", 'A'), "[A]");
  EXPECT_EQ(format("%c", 0), std::string(1, '\0'));
  EXPECT_EQ(format("%s|%s", "abc", ""), "abc|");
  EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)), "null");
  EXPECT_EQ(format("%.*s", 2, "abc"), "ab");
  EXPECT_EQ(format("%.*s", 9, "abc"), "abc");
  EXPECT_EQ(format("%.*s", 0, "abc"), "");
  EXPECT_EQ(format("%.*s|", -3, "abc"), "|");
  // A null string reads as "null" under the count.
  EXPECT_EQ(format("%.*s", 4, static_cast<const char *>(nullptr)), "null");
  EXPECT_EQ(format("%.*s", 2, static_cast<const char *>(nullptr)), "nu");
  EXPECT_EQ(format("%.*s|", 0, static_cast<const char *>(nullptr)), "|");
  // The count bounds the read: bytes past it need not exist.
  const char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(format("%.*s", 3, unterminated), "xyz");
}

TEST(Formatter, PercentSigns) {
  EXPECT_EQ(format("100%%"), "100%");
  EXPECT_EQ(format("%%d", 99), "%d");
  EXPECT_EQ(format("%%%d", 7), "%7");
}

// An unlisted sequence takes no argument: the '%' is dropped and the byte
// after it (after "%0" and its width: after the digits) is plain text.
TEST(Formatter, UnknownSequencesPrintWithoutTheirPercent) {
  const struct {
    const char *format;
    const char *expected;
  } cases[] = {
      {"%y", "y"},          {"%ld", "ld"},      {"%lu", "lu"},      {"%l", "l"},
      {"%lx", "lx"},        {"%I64x", "I64x"},  {"%I6", "I6"},      {"%I", "I"},
      {"%.5s", ".5s"},      {"%.*d", ".*d"},    {"%.", "."},        {"%05d", "d"},
      {"%0z", "0z"},        {"%0", "0"},        {"%012", ""},       {"%05%d", "%d"},
      {"%5d", "5d"},        {"%-d", "-d"},      {"%ZVString]", "ZVString]"},
      {"a%", "a"},          {"a%[ZVString", "a"}, {"%[x", ""},
      {"%hd", "hd"},        {"%e", "e"},        {"%n", "n"},        {"%ls", "ls"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(format(c.format, 111, 222, 333), c.expected) << c.format;
  // No argument was taken, so the next conversion gets the first one.
  EXPECT_EQ(format("%y%d", 5), "y5");
  EXPECT_EQ(format("%05z%u", 9u), "z9");
}

TEST(Formatter, ZVStringObjects) {
  ZVString abc("abc");
  ZVString empty("");
  ZVString null;
  EXPECT_EQ(format("<%[ZVString]>", &abc), "<abc>");
  EXPECT_EQ(format("<%[ZVString]>", &empty), "<>");
  EXPECT_EQ(format("<%[ZVString]>", &null), "<>");
  EXPECT_EQ(format("<%[ZVString]>", static_cast<const ZVString *>(nullptr)), "<>");
  ZVString withNul("a\0b", 3);
  EXPECT_EQ(format("%[ZVString]", &withNul), std::string("a\0b", 3));
  // Other names print a marker and still take their argument.
  EXPECT_EQ(format("%[ZVPoint]%d", &abc, 5), "[Unknown class]5");
  EXPECT_EQ(format("%[]%d", &abc, 5), "[Unknown class]5");
  EXPECT_EQ(format("%[ZVStrin]%d", &abc, 5), "[Unknown class]5");
  EXPECT_EQ(format("%[ZVStringX]%d", &abc, 5), "[Unknown class]5");
  EXPECT_EQ(formatSized(4, "%[ZVString]", &abc), "abc");
  EXPECT_EQ(formatSized(2, "%[ZVString]", &abc), "ab");
}

TEST(Formatter, ConversionsAreCutAtTheRoom) {
  EXPECT_EQ(formatSized(3, "%d", 12345), "123");
  EXPECT_EQ(formatSized(5, "ab%d", 12345), "ab123");
  EXPECT_EQ(formatSized(3, "%d", -12345), "-12");
  EXPECT_EQ(formatSized(4, "%p", reinterpret_cast<void *>(uintptr_t{0xABCDEF})), "0xab");
  EXPECT_EQ(formatSized(1, "%p", static_cast<void *>(nullptr)), "0");
  EXPECT_EQ(formatSized(3, "%08X", 0x1Fu), "000");
  EXPECT_EQ(formatSized(7, "%08X", 0x1Fu), "0000001");
  EXPECT_EQ(formatSized(5, "%s!", "hello"), "hello");
  EXPECT_EQ(formatSized(3, "x%.*s", 5, "hello"), "xhe");
  EXPECT_EQ(formatSized(9, "%[ZVPoint]", nullptr), "[Unknown ");
  EXPECT_EQ(formatSized(2, "%f", 1.5), "1.");
}

TEST(Formatter, DigitWritersKeepTheMostSignificantDigits) {
  char buf[32];
  EXPECT_EQ(zv_formatUnsigned(buf, 0, 7), 0u);
  EXPECT_EQ(zv_formatSigned(buf, 1, -7), 1u);
  EXPECT_EQ(buf[0], '-');
  EXPECT_EQ(zv_formatSigned64(buf, 4, INT64_MIN), 4u);
  EXPECT_EQ(std::string(buf, 4), "-922");
  EXPECT_EQ(zv_formatHex(buf, 3, 0xABCDEu, true), 3u);
  EXPECT_EQ(std::string(buf, 3), "ABC");
  EXPECT_EQ(zv_formatUnsignedPadded(buf, 32, 0, 0), 0u);
  EXPECT_EQ(zv_formatHexPadded(buf, 32, 0, 3, false), 3u);
  EXPECT_EQ(std::string(buf, 3), "000");
  EXPECT_EQ(zv_formatUnsigned64(buf, 32, 0), 1u);
  EXPECT_EQ(buf[0], '0');
}

TEST(Formatter, FloatingPointMatchesTheCLibraryCutTo199Bytes) {
  EXPECT_EQ(format("%f", 1.5), "1.500000");
  EXPECT_EQ(format("%g", 0.0001), "0.0001");
  EXPECT_EQ(format("%g", 1e100), "1e+100");
  EXPECT_EQ(format("%f", -0.0), "-0.000000");
  char full[400];
  int n = std::snprintf(full, sizeof full, "%f", DBL_MAX);
  ASSERT_GT(n, 300);
  EXPECT_EQ(format("%f|", DBL_MAX), std::string(full, 199) + "|");
}

// The decimal point is '.' whatever locale the process or thread has set.
// A comma-decimal locale is compiled into a scratch directory; it is loaded
// in a child process, since glibc keeps (and LeakSanitizer reports) what it
// allocates for a LOCPATH search.
namespace {

enum { kLocaleOk = 0, kLocaleMismatch = 1, kLocaleUnavailable = 3 };

int checkUnderCommaLocale(const char *dir, int report) {
  setenv("LOCPATH", dir, 1);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    return kLocaleUnavailable;
  std::string failures;
  char native[32];
  std::snprintf(native, sizeof native, "%f", 1.5);
  if (std::string(native) != "1,500000")
    failures += std::string("locale not in force: ") + native + "\n";
  std::string got = format("%f %g %d", 1.5, 2.25, 1000);
  if (got != "1.500000 2.25 1000")
    failures += "process locale: " + got + "\n";

  // A thread-local locale is honoured by the C library, ignored here, and
  // still in force afterwards.
  std::setlocale(LC_ALL, "C");
  locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
  if (!comma)
    return kLocaleUnavailable;
  uselocale(comma);
  got = format("%g", 0.5);
  if (got != "0.5")
    failures += "thread locale: " + got + "\n";
  std::snprintf(native, sizeof native, "%g", 0.5);
  if (std::string(native) != "0,5")
    failures += std::string("thread locale lost: ") + native + "\n";
  uselocale(LC_GLOBAL_LOCALE);
  if (write(report, failures.data(), failures.size()) < 0)
    return kLocaleMismatch;
  return failures.empty() ? kLocaleOk : kLocaleMismatch;
}

}  // namespace

TEST(Formatter, FloatingPointIgnoresTheProcessLocale) {
  char dir[] = "/tmp/zvformat-locale-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string build = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  const bool built = std::system(build.c_str()) == 0;
  int status = -1;
  std::string failures;
  if (built) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      _exit(checkUnderCommaLocale(dir, fds[1]));
    }
    close(fds[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
      failures.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  (void)std::system((std::string("rm -rf ") + dir).c_str());
  if (!built || (WIFEXITED(status) && WEXITSTATUS(status) == kLocaleUnavailable))
    GTEST_SKIP() << "no comma-decimal locale could be built here";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kLocaleOk) << failures;
}

// ---------------------------------------------------------------------------
// Differential test against the C library: for many random values of each
// supported conversion, and random buffer sizes, the output must be the C
// library's text cut at the buffer (with %f and %g first cut to 199 bytes).

namespace {

std::mt19937_64 &rng() {
  static std::mt19937_64 r(0x5EED1234u);
  return r;
}

template <typename... Args>
std::string reference(const char *cformat, Args... args) {
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf, cformat, args...);
  EXPECT_GE(n, 0);
  EXPECT_LT(n, static_cast<int>(sizeof buf));
  return std::string(buf, static_cast<size_t>(n));
}

template <typename... Args>
void expectSame(const char *format, const std::string &expected, Args... args) {
  const unsigned int sizes[] = {static_cast<unsigned int>(rng()() % (expected.size() + 3)),
                                static_cast<unsigned int>(expected.size()),
                                static_cast<unsigned int>(expected.size() + 1), 256};
  for (unsigned int size : sizes) {
    std::string got = formatSized(size, format, args...);
    std::string want = expected.substr(0, size);
    if (got != want) {
      ADD_FAILURE() << format << " size " << size << ": got '" << got << "' want '" << want
                    << "'";
      return;
    }
  }
}

constexpr int kRounds = 20000;

uint64_t randomBits() {
  // Spread over magnitudes: keep a random number of low bits.
  uint64_t v = rng()();
  return v >> (rng()() % 64);
}

}  // namespace

TEST(FormatterDifferential, SignedAndUnsignedDecimal) {
  for (int i = 0; i < kRounds; ++i) {
    int d = static_cast<int>(static_cast<uint32_t>(randomBits()));
    unsigned int u = static_cast<unsigned int>(randomBits());
    long long ll = static_cast<long long>(randomBits() * (rng()() & 1 ? 1 : -1));
    unsigned long long ull = randomBits();
    expectSame("%d", reference("%d", d), d);
    expectSame("%u", reference("%u", u), u);
    expectSame("%lld", reference("%lld", ll), ll);
    expectSame("%I64d", reference("%lld", ll), ll);
    expectSame("%llu", reference("%llu", ull), ull);
    expectSame("%I64u", reference("%llu", ull), ull);
  }
}

TEST(FormatterDifferential, HexadecimalAndPointers) {
  for (int i = 0; i < kRounds; ++i) {
    unsigned int u = static_cast<unsigned int>(randomBits());
    expectSame("%x", reference("%x", u), u);
    expectSame("%X", reference("%X", u), u);
    void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(randomBits() | 1));
    expectSame("%p", reference("%p", p), p);
  }
}

TEST(FormatterDifferential, ZeroPadded) {
  for (int i = 0; i < kRounds; ++i) {
    unsigned int u = static_cast<unsigned int>(randomBits());
    int width = 1 + static_cast<int>(rng()() % 24);
    std::string w = std::to_string(width);
    std::string fu = "%0" + w + "u", fx = "%0" + w + "x", fX = "%0" + w + "X";
    expectSame(fu.c_str(), reference("%0*u", width, u), u);
    expectSame(fx.c_str(), reference("%0*x", width, u), u);
    expectSame(fX.c_str(), reference("%0*X", width, u), u);
  }
}

TEST(FormatterDifferential, CharactersAndStrings) {
  for (int i = 0; i < kRounds; ++i) {
    int c = static_cast<int>(rng()() % 256);
    expectSame("%c", reference("%c", c), c);
    std::string s;
    for (size_t n = rng()() % 40; n > 0; --n)
      s += static_cast<char>(1 + rng()() % 255);
    expectSame("%s", reference("%s", s.c_str()), s.c_str());
    int count = static_cast<int>(rng()() % 50);
    expectSame("%.*s", reference("%.*s", count, s.c_str()), count, s.c_str());
  }
}

TEST(FormatterDifferential, FloatingPoint) {
  for (int i = 0; i < kRounds; ++i) {
    double v;
    switch (i % 3) {
      case 0: {  // any bit pattern: subnormals, huge values, infinities, NaNs
        uint64_t bits = rng()();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      case 1:  // ordinary magnitudes
        v = std::ldexp(static_cast<double>(rng()() >> 11), static_cast<int>(rng()() % 120) - 100);
        break;
      default:  // short decimals
        v = static_cast<double>(static_cast<int64_t>(rng()() % 2000001) - 1000000) / 1000.0;
        break;
    }
    expectSame("%f", reference("%f", v).substr(0, 199), v);
    expectSame("%g", reference("%g", v).substr(0, 199), v);
  }
}

TEST(FormatterDifferential, MixedFormats) {
  for (int i = 0; i < kRounds / 4; ++i) {
    int d = static_cast<int>(rng()());
    unsigned int u = static_cast<unsigned int>(rng()());
    double g = static_cast<double>(d) / 7.0;
    expectSame("id=%d hex=%08X %s %g%%", reference("id=%d hex=%08X %s %g%%", d, u, "ok", g), d, u,
               "ok", g);
  }
}
