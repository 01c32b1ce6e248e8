// The formatter driven by fuzzed values through fixed, safe formats and a
// fuzzed buffer size: the text must match the C library's (where the
// conversions agree), never pass the buffer, and follow the cut rule.
#include "core/ZVFormatter.h"
#include "core/ZVString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zorva;

namespace {
void check(bool ok) {
  if (!ok)
    std::abort();
}

template <typename T> T take(const uint8_t *&p, size_t &n) {
  T v{};
  size_t k = n < sizeof v ? n : sizeof v;
  std::memcpy(&v, p, k);
  p += k;
  n -= k;
  return v;
}

// Formats into a block of exactly `size` bytes and checks the cut rule
// against the full text the reference gives.
void compare(unsigned int size, const char *expected, unsigned int (*format)(char *, unsigned int)) {
  char *buf = static_cast<char *>(std::malloc(size ? size : 1));
  unsigned int got = format(buf, size);
  unsigned int full = static_cast<unsigned int>(std::strlen(expected));
  if (full < size) {
    check(got == full && std::memcmp(buf, expected, full) == 0 && buf[full] == 0);
  } else {
    check(got == size && std::memcmp(buf, expected, size) == 0);
  }
  std::free(buf);
}
}  // namespace

static int32_t gI;
static uint32_t gU;
static int64_t gL;
static uint64_t gUL;
static double gD;
static const char *gS;
static int gPrec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t *p = data;
  size_t n = size;
  unsigned int bufSize = take<uint8_t>(p, n);
  gI = take<int32_t>(p, n);
  gU = take<uint32_t>(p, n);
  gL = take<int64_t>(p, n);
  gUL = take<uint64_t>(p, n);
  gD = take<double>(p, n);
  gPrec = take<uint8_t>(p, n) % 40;
  // The rest is a string argument (without NULs it is taken whole).
  char *s = static_cast<char *>(std::malloc(n + 1));
  std::memcpy(s, p, n);
  s[n] = 0;
  gS = s;

  char expected[512];
  std::snprintf(expected, sizeof expected, "%d|%u|%x|%X|%lld|%llu|%c", gI, gU, gU, gU,
                static_cast<long long>(gL), static_cast<unsigned long long>(gUL),
                static_cast<char>(gU | 1));
  compare(bufSize, expected, [](char *b, unsigned int sz) {
    return zv_snprintf(b, sz, "%d|%u|%x|%X|%lld|%llu|%c", gI, gU, gU, gU,
                       static_cast<long long>(gL), static_cast<unsigned long long>(gUL),
                       static_cast<char>(gU | 1));
  });
  std::snprintf(expected, sizeof expected, "%08u|%08x|%08X", gU, gU, gU);
  compare(bufSize, expected, [](char *b, unsigned int sz) {
    return zv_snprintf(b, sz, "%08u|%08x|%08X", gU, gU, gU);
  });
  if (std::strlen(gS) < 400) {
    std::snprintf(expected, sizeof expected, "<%s|%.*s>", gS, gPrec, gS);
    compare(bufSize, expected, [](char *b, unsigned int sz) {
      return zv_snprintf(b, sz, "<%s|%.*s>", gS, gPrec, gS);
    });
  }
  // Floating point: the library defers to the C library's own text, bounded.
  char big[512];
  unsigned int got = zv_snprintf(big, sizeof big, "%f %g", gD, gD);
  check(got < sizeof big && big[got] == 0);

  ZVString str(gS);
  zv_snprintf(big, bufSize < sizeof big ? bufSize : sizeof big, "[%[ZVString]]", &str);
  std::free(s);
  return 0;
}
