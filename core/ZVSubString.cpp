// String views: number parsers, trimming, searching, comparing, lists.
//
// Every loop here is bounded by the view's length: a view is not
// NUL-terminated and its bytes may be followed by anything.
#include "core/ZVSubString.h"

#include "core/ZVArray.h"
#include "core/internal/ZVAscii.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zorva {

namespace {

inline unsigned char foldIf(bool folded, char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return folded ? zv_asciiLower(u) : u;
}

// Unsigned decimal digits at the start of [p, p + n) into a value no larger
// than `limit`.  Answers false on overflow; otherwise *value and *used.
bool readDecimal(const char *p, unsigned int n, unsigned long long limit,
                 unsigned long long *value, unsigned int *used) {
  unsigned long long v = 0;
  unsigned int i = 0;
  for (; i < n && zv_isDigit(p[i]); ++i) {
    unsigned int d = static_cast<unsigned int>(p[i] - '0');
    if (v > (limit - d) / 10)
      return false;
    v = v * 10 + d;
  }
  *value = v;
  *used = i;
  return true;
}

}  // namespace

ZVSubString::ZVSubString(const char *s) : data(s), length(0) {
  if (s) {
    size_t n = std::strlen(s);
    if (n > ZVString::kMaxLength)
      data = nullptr;  // longer than any string: fails like an allocation
    else
      length = static_cast<unsigned int>(n);
  }
}

// --- Integer parsers -------------------------------------------------------

int ZVSubString::toInt32(unsigned int *consumed) const {
  if (length == 0) {
    if (consumed)
      *consumed = 0;
    return 0;
  }
  bool negative = data[0] == '-';
  unsigned int start = negative ? 1 : 0;
  if (negative && (length == 1 || !zv_isDigit(data[1]))) {
    if (consumed)
      *consumed = 1;
    return 0;
  }
  // After a '-' the magnitude may reach 2^31, so -2147483648 is accepted.
  unsigned long long limit = negative ? 2147483648ull : 2147483647ull;
  unsigned long long v;
  unsigned int used;
  if (!readDecimal(data + start, length - start, limit, &v, &used))
    return 0;
  if (consumed)
    *consumed = start + used;
  return negative ? static_cast<int>(-static_cast<long long>(v)) : static_cast<int>(v);
}

unsigned int ZVSubString::toUInt32(unsigned int *consumed) const {
  unsigned long long v;
  unsigned int used;
  if (!readDecimal(data, length, 0xFFFFFFFFull, &v, &used))
    return 0;
  if (consumed)
    *consumed = used;
  return static_cast<unsigned int>(v);
}

unsigned long long ZVSubString::toUInt64(unsigned int *consumed) const {
  unsigned long long v;
  unsigned int used;
  if (!readDecimal(data, length, std::numeric_limits<unsigned long long>::max(), &v, &used))
    return 0;
  if (consumed)
    *consumed = used;
  return v;
}

unsigned int ZVSubString::toHexValue(unsigned int *consumed) const {
  unsigned int v = 0, i = 0;
  for (; i < length; ++i) {
    int d = zv_hexDigitValue(data[i]);
    if (d < 0)
      break;
    v = v * 16 + static_cast<unsigned int>(d);
  }
  if (consumed)
    *consumed = i;
  return v;
}

unsigned int ZVSubString::toByteSize(unsigned int *consumed) const {
  unsigned int n = 0;
  unsigned int value = toUInt32(&n);
  if (length - n >= 2 && data[n + 1] == 'B') {
    switch (data[n]) {
    case 'G': value <<= 30; break;
    case 'M': value <<= 20; break;
    case 'K': value <<= 10; break;
    default: break;
    }
    n += 2;
  }
  if (consumed)
    *consumed = n;
  return value;
}

// --- Floating-point parsers ------------------------------------------------

namespace {

// Which way an out-of-range numeral went: true when its magnitude is huge
// (overflow to infinity), false when tiny (underflow to zero).  `p` points
// at the first digit or '.', after any sign and hexadecimal prefix; the
// numeral is known to be well formed.
bool numeralOverflows(const char *p, const char *end, bool hex) {
  const char expChar = hex ? 'p' : 'e';
  const long long digitScale = hex ? 4 : 1;  // the exponent counts bits in hex
  long long scale = 0;  // where the first non-zero digit stands
  bool seenNonZero = false, inFraction = false;
  for (; p < end && (*p | 0x20) != expChar; ++p) {
    if (*p == '.') {
      inFraction = true;
    } else if (seenNonZero || *p != '0') {
      seenNonZero = true;
      if (!inFraction)
        scale += digitScale;
    } else if (inFraction) {
      scale -= digitScale;
    }
  }
  long long exponent = 0;
  if (p < end) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+'))
      ++p;
    for (; p < end && zv_isDigit(*p); ++p)
      if (exponent < 1000000000)
        exponent = exponent * 10 + (*p - '0');
    if (negative)
      exponent = -exponent;
  }
  return scale + exponent > 0;
}

}  // namespace

double ZVSubString::toDouble(unsigned int *consumed) const {
  // The grammar of strtod in the C locale, read in place: leading white
  // space, an optional sign, then a decimal or hexadecimal numeral, or an
  // infinity or NaN.  std::from_chars does the correctly rounded
  // conversion; it neither reads past its range nor consults the locale.
  if (!length) {  // an empty view may hold a null pointer: no arithmetic on it
    if (consumed)
      *consumed = 0;
    return 0;
  }
  const char *p = data, *end = data + length;
  while (p < end && (zv_isBlank(*p) || *p == '\v' || *p == '\f'))
    ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  double value = 0;
  const char *stop = nullptr;
  if (p + 1 < end && p[0] == '0' && (p[1] | 0x20) == 'x') {
    const char *h = p + 2;
    bool hasDigits = h < end && (zv_hexDigitValue(*h) >= 0 ||
                                 (*h == '.' && h + 1 < end && zv_hexDigitValue(h[1]) >= 0));
    std::from_chars_result r{h, std::errc::invalid_argument};
    if (hasDigits)
      r = std::from_chars(h, end, value, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) {
      value = 0;  // "0x" without hexadecimal digits reads as the numeral 0
      stop = p + 1;
    } else {
      if (r.ec == std::errc::result_out_of_range)
        value = numeralOverflows(h, r.ptr, true) ? std::numeric_limits<double>::infinity() : 0.0;
      stop = r.ptr;
    }
  } else if (p < end && *p != '+' && *p != '-') {
    std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
      value = numeralOverflows(p, r.ptr, false) ? std::numeric_limits<double>::infinity() : 0.0;
    if (r.ec != std::errc::invalid_argument)
      stop = r.ptr;
  }
  if (!stop) {
    if (consumed)
      *consumed = 0;
    return 0;
  }
  if (consumed)
    *consumed = static_cast<unsigned int>(stop - data);
  return negative ? -value : value;
}

namespace {

// value x 10^powers by repeated multiplication, stopping once the value is
// infinite or zero (it no longer changes then).
float scaledByTen(float value, int64_t powers) {
  const float factor = powers < 0 ? 0.1f : 10.0f;
  for (int64_t n = powers < 0 ? -powers : powers;
       n > 0 && value != 0.0f && value != std::numeric_limits<float>::infinity(); --n)
    value *= factor;
  return value;
}

// One more digit on the mantissa; false, with the value unchanged, when it
// would carry the value past the float's range.  Such a digit lies far
// beyond the float's precision.
inline bool appendDigit(float &value, char digit) {
  const float next = (value * 10.0f + static_cast<float>(digit)) - 48.0f;
  if (next == std::numeric_limits<float>::infinity())
    return false;
  value = next;
  return true;
}

}  // namespace

float ZVSubString::toFloat(unsigned int &consumed) const {
  // Single precision throughout, in the order of operations written here:
  // callers depend on the exact float this produces.  Digits that cannot
  // join the mantissa without overflowing it are left out: whole-number ones
  // count as powers of ten still to apply, fraction ones are dropped.
  unsigned int i = 0;
  bool negative = false;
  if (length > 0 && (data[0] == '+' || data[0] == '-')) {
    negative = data[0] == '-';
    i = 1;
  }
  if (i == length) {
    consumed = 0;
    return 0;
  }
  bool mantissaSeen = zv_isDigit(data[i]);
  float value = 0;
  int64_t powers = 0;  // of ten, for whole-number digits left out
  for (; i < length && zv_isDigit(data[i]); ++i)
    if (!appendDigit(value, data[i]))
      ++powers;
  if (i == length) {
    consumed = length;
    value = scaledByTen(value, powers);
    return negative ? -value : value;
  }
  if (data[i] == '.') {
    if (i + 1 == length || !zv_isDigit(data[i + 1])) {
      consumed = i;
      value = scaledByTen(value, powers);
      return negative ? -value : value;
    }
    unsigned int fractionDigits = 0;
    for (++i; i < length && zv_isDigit(data[i]); ++i)
      if (appendDigit(value, data[i]))
        ++fractionDigits;
    while (fractionDigits-- > 0)
      value *= 0.1f;
    mantissaSeen = true;
  }
  if (mantissaSeen && length - i >= 2 && (data[i] == 'e' || data[i] == 'E')) {
    unsigned int j = i + 1;
    bool negativeExponent = false;
    if (data[j] == '+' || data[j] == '-') {
      negativeExponent = data[j] == '-';
      ++j;
    }
    if (j < length && zv_isDigit(data[j])) {
      // The count saturates: far beyond it the value is infinite or zero.
      unsigned int e = 0;
      for (; j < length && zv_isDigit(data[j]); ++j)
        if (e < 100000000u)
          e = e * 10 + static_cast<unsigned int>(data[j] - '0');
      powers += negativeExponent ? -static_cast<int64_t>(e) : static_cast<int64_t>(e);
      i = j;
    }
  }
  consumed = i;
  value = scaledByTen(value, powers);
  return negative ? -value : value;
}

// --- Trimming, moving, searching -------------------------------------------

void ZVSubString::trimStart() {
  while (length > 0 && zv_isBlank(*data)) {
    ++data;
    --length;
  }
  if (length == 0)
    data = nullptr;
}

void ZVSubString::trimEnd() {
  while (length > 0 && zv_isBlank(data[length - 1]))
    --length;
  if (length == 0)
    data = nullptr;
}

void ZVSubString::consume(unsigned int n) {
  if (n > length)
    n = length;
  data += n;
  length -= n;
  if (length == 0)
    data = nullptr;
}

namespace {

// The bytes a search looks at: at most a string's worth, so that every
// index found fits an int.
inline size_t searchedLength(unsigned int length) {
  return length < ZVString::kMaxLength ? length : ZVString::kMaxLength;
}

// The start of the lexicographically greatest suffix of x[0, m) (by the
// byte order, or by its reverse), less one, and that suffix's period.
int64_t maximalSuffix(const unsigned char *x, int64_t m, bool reversed, int64_t &period) {
  int64_t start = -1, j = 0, k = 1;
  period = 1;
  while (j + k < m) {
    const unsigned char a = x[j + k], b = x[start + k];
    if (a == b) {
      if (k == period) {
        j += period;
        k = 1;
      } else {
        ++k;
      }
    } else if ((a < b) != reversed) {
      j += k;
      k = 1;
      period = j - start;
    } else {
      start = j++;
      k = period = 1;
    }
  }
  return start;
}

// The first occurrence of x[0, m) in y[0, n), 1 <= m <= n, or -1: the
// two-way search, linear in n + m in constant space.  The needle splits at
// a critical point; its right part is matched left to right, and a
// mismatch there shifts by the distance matched; a full right part then
// checks the left part right to left, and a match or a mismatch shifts by
// the needle's period (remembering how much of a periodic needle is known
// to match) or past the longer part.
int64_t twoWaySearch(const unsigned char *x, int64_t m, const unsigned char *y, int64_t n) {
  int64_t p, q;
  const int64_t forward = maximalSuffix(x, m, false, p);
  const int64_t backward = maximalSuffix(x, m, true, q);
  const int64_t split = forward > backward ? forward : backward;  // last byte of the left part
  int64_t period = forward > backward ? p : q;
  if (std::memcmp(x, x + period, static_cast<size_t>(split + 1)) == 0) {
    int64_t memory = -1;  // x[0, memory] is known to match at j
    for (int64_t j = 0; j <= n - m;) {
      int64_t i = (split > memory ? split : memory) + 1;
      while (i < m && x[i] == y[i + j])
        ++i;
      if (i < m) {
        j += i - split;
        memory = -1;
        continue;
      }
      for (i = split; i > memory && x[i] == y[i + j]; --i) {
      }
      if (i <= memory)
        return j;
      j += period;
      memory = m - period - 1;
    }
    return -1;
  }
  period = (split + 1 > m - split - 1 ? split + 1 : m - split - 1) + 1;
  for (int64_t j = 0; j <= n - m;) {
    int64_t i = split + 1;
    while (i < m && x[i] == y[i + j])
      ++i;
    if (i < m) {
      j += i - split;
      continue;
    }
    for (i = split; i >= 0 && x[i] == y[i + j]; --i) {
    }
    if (i < 0)
      return j;
    j += period;
  }
  return -1;
}

}  // namespace

int ZVSubString::getIndexOf(char c) const {
  if (length == 0)
    return -1;
  const void *hit = std::memchr(data, c, searchedLength(length));
  return hit ? static_cast<int>(static_cast<const char *>(hit) - data) : -1;
}

int ZVSubString::getIndexOf(const char *s) const {
  if (!s || !*s)
    return -1;
  const size_t n = std::strlen(s), searched = searchedLength(length);
  if (n > searched)
    return -1;
  const int64_t at = twoWaySearch(reinterpret_cast<const unsigned char *>(s), static_cast<int64_t>(n),
                                  reinterpret_cast<const unsigned char *>(data), static_cast<int64_t>(searched));
  return static_cast<int>(at);
}

int ZVSubString::getLastIndexOf(char c) const {
  if (length == 0)
    return -1;
  const void *hit = memrchr(data, c, searchedLength(length));
  return hit ? static_cast<int>(static_cast<const char *>(hit) - data) : -1;
}

bool ZVSubString::isOnlyWhitespace() const {
  for (unsigned int i = 0; i < length; ++i)
    if (!zv_isBlank(data[i]))
      return false;
  return true;
}

char *ZVSubString::getCString() const {
  if (length == 0 || length == 0xFFFFFFFFu)
    return nullptr;
  char *c = static_cast<char *>(zvmalloc(length + 1));
  if (!c)
    return nullptr;
  std::memcpy(c, data, length);
  c[length] = '\0';
  return c;
}

// --- Comparing -------------------------------------------------------------

bool ZVSubString::startsWith(const ZVString &s) const {
  if (length == 0)
    return s.getLength() == 0;
  unsigned int n = s.getLength();
  return n <= length && (n == 0 || std::memcmp(data, s.getChars(), n) == 0);
}

namespace {

// Whether the bytes [p, p + n) begin with all of the C string s.
bool beginsWith(const char *p, unsigned int n, const char *s, bool folded) {
  unsigned int i = 0;
  for (; s[i] != '\0'; ++i)
    if (i >= n || foldIf(folded, p[i]) != foldIf(folded, s[i]))
      return false;
  return true;
}

// Whether the view p[0..n) starts with the NUL-terminated s (false for a
// null s; an empty view starts only with the empty string).
bool startsWithText(const char *p, unsigned int n, const char *s, bool folded) {
  if (!s)
    return false;
  if (n == 0)
    return *s == '\0';
  return beginsWith(p, n, s, folded);
}

}  // namespace

bool ZVSubString::startsWith(const char *s) const { return startsWithText(data, length, s, false); }

bool ZVSubString::startsWithNoCase(const char *s) const { return startsWithText(data, length, s, true); }

bool ZVSubString::endsWith(ZVSubString t) const {
  if (!data || t.length > length)
    return false;
  return t.length == 0 || std::memcmp(data + (length - t.length), t.data, t.length) == 0;
}

bool ZVSubString::endsWithNoCase(ZVSubString t) const {
  if (!data || t.length > length)
    return false;
  return zv_equalsFolded(data + (length - t.length), t.data, t.length);
}

bool ZVSubString::operator==(const ZVString &s) const {
  return length == s.getLength() && (length == 0 || std::strncmp(data, s.getChars(), length) == 0);
}

bool ZVSubString::operator==(const char *s) const {
  if (!s)
    return false;
  // s holds no NUL within its length, so strncmp equality is byte
  // equality here; s is read only up to its NUL or the view's length.
  unsigned int i = 0;
  for (; i < length && s[i] != '\0'; ++i)
    if (s[i] != data[i])
      return false;
  return i == length && s[i] == '\0';
}

bool ZVSubString::equalsNoCase(const ZVString &s) const {
  return length == s.getLength() && zv_equalsFolded(data, s.getChars(), length);
}

bool ZVSubString::equalsNoCase(const char *s) const {
  if (!s)
    return false;
  if (length == 0)
    return *s == '\0';
  return zv_equalsCStringFolded(data, length, s);
}

// strncmp (or its folded form) over the view's length, then the view's
// own rules for the empty cases and for a longer s.
template <bool Folded> int ZVSubString::compareWith(const char *s) const {
  if (!s)
    return length == 0 ? 0 : -1;
  if (length == 0)
    return 1;
  for (unsigned int i = 0; i < length; ++i) {
    int a = foldIf(Folded, data[i]), b = foldIf(Folded, s[i]);
    if (a != b)
      return a - b;
    if (a == 0)
      return 0;  // both end here, as strncmp sees it; s has nothing more
  }
  return s[length] != '\0' ? -1 : 0;
}

int ZVSubString::compare(const char *s) const { return compareWith<false>(s); }

int ZVSubString::compareNoCase(const char *s) const { return compareWith<true>(s); }

template <bool Folded>
bool ZVSubString::containsElement(const ZVSubString &item, char sep) const {
  unsigned int pos = 0;
  while (pos < length) {
    unsigned int j = 0;
    while (pos + j < length && j < item.length &&
           foldIf(Folded, data[pos + j]) == foldIf(Folded, item.data[j]))
      ++j;
    bool whole = j == item.length;
    pos += j;
    if (pos == length)
      return whole;
    if (whole && data[pos] == sep)
      return true;
    while (pos < length && data[pos] != sep)
      ++pos;
    if (pos == length)
      return false;
    while (pos < length && data[pos] == sep)
      ++pos;
  }
  return false;
}

bool ZVSubString::containsSeparatedList(const ZVSubString &item, char sep) const {
  return containsElement<false>(item, sep);
}

bool ZVSubString::containsSeparatedListNoCase(const ZVSubString &item, char sep) const {
  return containsElement<true>(item, sep);
}

// --- Lists -----------------------------------------------------------------

bool ZVSubString::parseCommaList(ZVArray<ZVSubString, 1> &out) const {
  unsigned int start = 0;
  for (unsigned int i = 0; i < length; ++i) {
    if (data[i] == ',') {
      if (!out.append(ZVSubString(data + start, i - start)))
        return false;
      start = i + 1;
    }
  }
  if (start < length && !out.append(ZVSubString(data + start, length - start)))
    return false;
  return true;
}

}  // namespace zorva
