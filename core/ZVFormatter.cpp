// The formatter: a parser that reads one conversion from the format without
// touching the arguments, and an engine that takes the argument and writes
// it with the room rule.  Integers go through the digit writers below; only
// %f and %g reach the C library, bounded by a 200-byte temporary and under
// the C locale of the calling thread so that the decimal point is always '.'.
#include "core/ZVFormatter.h"

#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace zorva {

namespace {

// Longest digit run: 20 decimal digits for 2^64 - 1, 16 hex digits.
constexpr unsigned int kDigitScratch = 24;
// The C library's text for %f and %g is cut to this buffer (NUL included).
constexpr unsigned int kFloatScratch = 200;

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

unsigned int copyBytes(char *out, unsigned int room, const char *bytes, unsigned int n) {
  if (n > room)
    n = room;
  if (n > 0)  // bytes may be null when there are none (the null ZVString)
    std::memcpy(out, bytes, n);
  return n;
}

// Writes v in base Radix, most significant digit first, zero-filled on the
// left to `width` digits, within `room`.  The digits are built least
// significant first in a scratch buffer; v = 0 has no digit of its own, so
// it is `width` zeros.  Width 1 is the plain form: "0" for the value 0.  T is
// the argument's own width, so 32-bit values never pay for 64-bit division.
template <unsigned int Radix, typename T>
unsigned int writeDigits(char *out, unsigned int room, T v, unsigned int width,
                         const char *alphabet = kLowerHex) {
  char scratch[kDigitScratch];
  char *const end = scratch + kDigitScratch;
  char *p = end;
  for (; v != 0; v /= Radix)
    *--p = alphabet[v % Radix];
  const unsigned int count = static_cast<unsigned int>(end - p);
  unsigned int zeros = width > count ? width - count : 0;
  if (zeros > room)
    zeros = room;
  std::memset(out, '0', zeros);
  return zeros + copyBytes(out + zeros, room - zeros, p, count);
}

template <typename T>
unsigned int writeUnsigned(char *out, unsigned int room, T v) {
  return writeDigits<10>(out, room, v, 1);
}

template <typename T>
unsigned int writeHex(char *out, unsigned int room, T v, bool upperCase) {
  return writeDigits<16>(out, room, v, 1, upperCase ? kUpperHex : kLowerHex);
}

template <typename U, typename S>
unsigned int writeSigned(char *out, unsigned int room, S v) {
  if (v >= 0)
    return writeUnsigned(out, room, static_cast<U>(v));
  if (room == 0)
    return 0;
  out[0] = '-';
  // The magnitude in unsigned arithmetic, so the most negative value works.
  return 1 + writeUnsigned(out + 1, room - 1, static_cast<U>(0 - static_cast<U>(v)));
}

// The decimal point of %f and %g must not follow the process locale, so the
// C library formats under the "C" locale, set for this thread only.  glibc
// hands out its built-in C locale here without allocating.
unsigned int writeDouble(char *out, unsigned int room, char conversion, double v) {
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char scratch[kFloatScratch];
  locale_t previous = cLocale ? uselocale(cLocale) : static_cast<locale_t>(0);
  int n = conversion == 'f' ? std::snprintf(scratch, sizeof scratch, "%f", v)
                            : std::snprintf(scratch, sizeof scratch, "%g", v);
  if (previous)
    uselocale(previous);
  if (n < 0)
    return 0;
  return copyBytes(out, room, scratch, static_cast<unsigned int>(strnlen(scratch, sizeof scratch)));
}

// What one '%' asks for, read from the format alone.
enum class Conversion {
  Signed,          // %d
  Unsigned,        // %u
  Hex,             // %x, %X
  Pointer,         // %p
  Char,            // %c
  String,          // %s
  CountedString,   // %.*s
  PaddedUnsigned,  // %0<width>u
  PaddedHex,       // %0<width>x, %0<width>X
  Signed64,        // %lld, %I64d
  Unsigned64,      // %llu, %I64u
  Double,          // %f, %g
  Percent,         // %%
  Object,          // %[name]
  Literal,         // not a conversion: `next` is copied as plain text
  End,             // the output ends here
};

struct Spec {
  Conversion kind;
  const char *next;     // first format byte after the conversion
  bool upperCase;       // %X and its padded form
  char letter;          // 'f' or 'g'
  unsigned int width;   // padded conversions
  ZVSubString name;     // %[name]
};

Spec literalAt(const char *p) {
  Spec s{};
  s.kind = Conversion::Literal;
  s.next = p;
  return s;
}

Spec conversionOf(Conversion kind, const char *next) {
  Spec s{};
  s.kind = kind;
  s.next = next;
  return s;
}

// Width digits as strtol reads them, saturated so that a huge width stays a
// huge width (the room bounds the output anyway).
const char *readWidth(const char *p, unsigned int &width) {
  width = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    unsigned int digit = static_cast<unsigned int>(*p - '0');
    width = width > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : width * 10 + digit;
  }
  return p;
}

// `p` points at the byte after the '%'.
Spec parseConversion(const char *p) {
  switch (p[0]) {
    case '\0':
      return conversionOf(Conversion::End, p);
    case 'd':
      return conversionOf(Conversion::Signed, p + 1);
    case 'u':
      return conversionOf(Conversion::Unsigned, p + 1);
    case 'x':
    case 'X': {
      Spec s = conversionOf(Conversion::Hex, p + 1);
      s.upperCase = p[0] == 'X';
      return s;
    }
    case 'p':
      return conversionOf(Conversion::Pointer, p + 1);
    case 'c':
      return conversionOf(Conversion::Char, p + 1);
    case 's':
      return conversionOf(Conversion::String, p + 1);
    case '%':
      return conversionOf(Conversion::Percent, p + 1);
    case 'f':
    case 'g': {
      Spec s = conversionOf(Conversion::Double, p + 1);
      s.letter = p[0];
      return s;
    }
    case '.':
      if (p[1] == '*' && p[2] == 's')
        return conversionOf(Conversion::CountedString, p + 3);
      return literalAt(p);
    case 'l':
      if (p[1] == 'l' && p[2] == 'd')
        return conversionOf(Conversion::Signed64, p + 3);
      if (p[1] == 'l' && p[2] == 'u')
        return conversionOf(Conversion::Unsigned64, p + 3);
      return literalAt(p);
    case 'I':
      if (p[1] == '6' && p[2] == '4' && p[3] == 'd')
        return conversionOf(Conversion::Signed64, p + 4);
      if (p[1] == '6' && p[2] == '4' && p[3] == 'u')
        return conversionOf(Conversion::Unsigned64, p + 4);
      return literalAt(p);
    case '0': {
      if (p[1] < '0' || p[1] > '9')
        return literalAt(p);
      unsigned int width;
      const char *q = readWidth(p + 1, width);
      Spec s{};
      if (*q == 'u')
        s = conversionOf(Conversion::PaddedUnsigned, q + 1);
      else if (*q == 'x' || *q == 'X')
        s = conversionOf(Conversion::PaddedHex, q + 1);
      else
        return literalAt(q);
      s.upperCase = *q == 'X';
      s.width = width;
      return s;
    }
    case '[': {
      const char *close = std::strchr(p + 1, ']');
      if (!close)
        return conversionOf(Conversion::End, p);
      Spec s = conversionOf(Conversion::Object, close + 1);
      s.name = ZVSubString(p + 1, static_cast<unsigned int>(close - (p + 1)));
      return s;
    }
    default:
      return literalAt(p);
  }
}

unsigned int writeString(char *out, unsigned int room, const char *s) {
  if (!s)
    s = "null";
  unsigned int n = 0;
  while (n < room && s[n] != '\0') {
    out[n] = s[n];
    ++n;
  }
  return n;
}

// At most `count` bytes of s; a negative count writes nothing.
unsigned int writeCountedString(char *out, unsigned int room, int count, const char *s) {
  if (count <= 0)
    return 0;
  if (static_cast<unsigned int>(count) < room)
    room = static_cast<unsigned int>(count);
  return writeString(out, room, s);
}

unsigned int writeObject(char *out, unsigned int room, const ZVSubString &name, const void *object) {
  if (name.compare("ZVString") != 0)
    return writeString(out, room, "[Unknown class]");
  const ZVString *s = static_cast<const ZVString *>(object);
  return s ? copyBytes(out, room, s->getChars(), s->getLength()) : 0;
}

}  // namespace

unsigned int zv_formatUnsigned(char *out, unsigned int room, uint32_t value) {
  return writeUnsigned(out, room, value);
}

unsigned int zv_formatSigned(char *out, unsigned int room, int32_t value) {
  return writeSigned<uint32_t>(out, room, value);
}

unsigned int zv_formatUnsigned64(char *out, unsigned int room, uint64_t value) {
  return writeUnsigned(out, room, value);
}

unsigned int zv_formatSigned64(char *out, unsigned int room, int64_t value) {
  return writeSigned<uint64_t>(out, room, value);
}

unsigned int zv_formatHex(char *out, unsigned int room, uint32_t value, bool upperCase) {
  return writeHex(out, room, value, upperCase);
}

unsigned int zv_formatUnsignedPadded(char *out, unsigned int room, uint32_t value,
                                     unsigned int width) {
  return writeDigits<10>(out, room, value, width);
}

unsigned int zv_formatHexPadded(char *out, unsigned int room, uint32_t value,
                                unsigned int width, bool upperCase) {
  return writeDigits<16>(out, room, value, width, upperCase ? kUpperHex : kLowerHex);
}

unsigned int zv_vsnprintf(char *out, unsigned int size, const char *format, va_list args) {
  if (size == 0)
    return 0;
  va_list ap;
  va_copy(ap, args);
  unsigned int pos = 0;
  const char *f = format;
  while (pos < size && *f != '\0') {
    if (*f != '%') {
      out[pos++] = *f++;
      continue;
    }
    Spec spec = parseConversion(f + 1);
    char *at = out + pos;
    unsigned int room = size - pos;
    f = spec.next;
    switch (spec.kind) {
      case Conversion::Signed:
        pos += zv_formatSigned(at, room, va_arg(ap, int));
        break;
      case Conversion::Unsigned:
        pos += zv_formatUnsigned(at, room, va_arg(ap, unsigned int));
        break;
      case Conversion::Hex:
        pos += zv_formatHex(at, room, va_arg(ap, unsigned int), spec.upperCase);
        break;
      case Conversion::Pointer: {
        uintptr_t p = reinterpret_cast<uintptr_t>(va_arg(ap, void *));
        pos += copyBytes(at, room, "0x", 2);
        pos += writeHex(out + pos, size - pos, p, false);
        break;
      }
      case Conversion::Char:
        out[pos++] = static_cast<char>(va_arg(ap, int));
        break;
      case Conversion::String:
        pos += writeString(at, room, va_arg(ap, const char *));
        break;
      case Conversion::CountedString: {
        int count = va_arg(ap, int);
        pos += writeCountedString(at, room, count, va_arg(ap, const char *));
        break;
      }
      case Conversion::PaddedUnsigned:
        pos += zv_formatUnsignedPadded(at, room, va_arg(ap, unsigned int), spec.width);
        break;
      case Conversion::PaddedHex:
        pos += zv_formatHexPadded(at, room, va_arg(ap, unsigned int), spec.width, spec.upperCase);
        break;
      case Conversion::Signed64:
        pos += zv_formatSigned64(at, room, va_arg(ap, long long));
        break;
      case Conversion::Unsigned64:
        pos += zv_formatUnsigned64(at, room, va_arg(ap, unsigned long long));
        break;
      case Conversion::Double:
        pos += writeDouble(at, room, spec.letter, va_arg(ap, double));
        break;
      case Conversion::Percent:
        out[pos++] = '%';
        break;
      case Conversion::Object:
        pos += writeObject(at, room, spec.name, va_arg(ap, const void *));
        break;
      case Conversion::Literal:
        // The byte after the dropped '%' (and width) is plain text, even a '%'.
        if (*f != '\0')
          out[pos++] = *f++;
        break;
      case Conversion::End:
        f = "";
        break;
    }
  }
  va_end(ap);
  if (pos < size)
    out[pos] = '\0';
  return pos;
}

unsigned int zv_snprintf(char *out, unsigned int size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  unsigned int n = zv_vsnprintf(out, size, format, args);
  va_end(args);
  return n;
}

}  // namespace zorva
