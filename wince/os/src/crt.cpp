// The C runtime's Microsoft-style formatting: _snprintf, _vsnprintf and
// _snwprintf.
//
// Conversions are the C library's, read with the argument types of this
// machine's callers; what differs on Microsoft's side is kept:
//   - the result and termination rules (see windows.h);
//   - %S and %C take the other width of text than the function's own (a
//     wide string in the narrow forms, a narrow UTF-8 one in the wide form),
//     %ls / %ws and %hs name the width explicitly, and the precision counts
//     units of the argument;
//   - the size prefixes I64, I32 and I;
//   - a null string prints "(null)"; %n writes nothing.
// The common integer, string and character conversions are formatted
// directly; other formats without those letters go to vsnprintf.
#include "zvce_internal.h"

#include <stdio.h>

namespace zvce {

namespace {

// A growing UTF-8 output buffer.
struct Out {
  char *data;
  size_t length, capacity;
  bool failed;

  void append(const char *p, size_t n) {
    if (failed)
      return;
    if (length + n + 1 > capacity) {
      size_t c = capacity ? capacity : 256;
      while (c < length + n + 1)
        c *= 2;
      void *q = realloc(data, c);
      if (!q) {
        failed = true;
        return;
      }
      data = static_cast<char *>(q);
      capacity = c;
    }
    memcpy(data + length, p, n);
    length += n;
  }
};

// Formats one conversion through snprintf and appends it.
template <class T> void appendFormatted(Out &out, const char *spec, T value) {
  char small[128];
  const int n = snprintf(small, sizeof small, spec, value);
  if (n < 0)
    return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  char *big = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  if (!big) {
    out.failed = true;
    return;
  }
  snprintf(big, static_cast<size_t>(n) + 1, spec, value);
  out.append(big, static_cast<size_t>(n));
  free(big);
}

// A string argument as UTF-8 bytes, at most `precision` units of it
// (negative: all), padded by the conversion's flags and width.
void appendText(Out &out, const char *flags, int width, const void *arg, bool wideArg,
                int precision) {
  const char *bytes = nullptr;
  size_t n = 0;
  char *converted = nullptr;
  if (!arg) {
    bytes = "(null)";
    n = 6;
    if (precision >= 0 && static_cast<size_t>(precision) < n)
      n = static_cast<size_t>(precision);
  } else if (!wideArg) {
    bytes = static_cast<const char *>(arg);
    n = precision >= 0 ? strnlen(bytes, static_cast<size_t>(precision)) : strlen(bytes);
  } else {
    const WCHAR *w = static_cast<const WCHAR *>(arg);
    size_t units = 0;
    while ((precision < 0 || units < static_cast<size_t>(precision)) && w[units] != 0)
      ++units;
    n = utf16ToUtf8(w, units, nullptr, 0);
    converted = static_cast<char *>(malloc(n + 1));
    if (!converted) {
      out.failed = true;
      return;
    }
    utf16ToUtf8(w, units, converted, n);
    bytes = converted;
  }
  const bool left = strchr(flags, '-') != nullptr;
  const size_t pad = width > 0 && static_cast<size_t>(width) > n ? static_cast<size_t>(width) - n : 0;
  for (size_t i = 0; !left && i < pad; ++i)
    out.append(" ", 1);
  out.append(bytes, n);
  for (size_t i = 0; left && i < pad; ++i)
    out.append(" ", 1);
  free(converted);
}

void appendChar(Out &out, const char *flags, int width, unsigned value, bool wideArg) {
  if (!wideArg) {
    char c = static_cast<char>(value);
    char s[2] = {c, 0};
    // A NUL character still counts as one byte of output.
    if (c == 0) {
      out.append(s, 1);
      return;
    }
    appendText(out, flags, width, s, false, -1);
    return;
  }
  WCHAR w[2] = {static_cast<WCHAR>(value), 0};
  if (w[0] == 0) {
    out.append("", 1);
    return;
  }
  appendText(out, flags, width, w, true, -1);
}

// Formats into out; `wide` selects the wide function's reading of s and c.
void format(Out &out, const char *f, va_list args, bool wide) {
  while (*f) {
    const char *pct = strchr(f, '%');
    if (!pct) {
      out.append(f, strlen(f));
      return;
    }
    out.append(f, static_cast<size_t>(pct - f));
    const char *p = pct + 1;
    char flags[8];
    size_t nf = 0;
    while (*p && strchr("-+ #0", *p)) {
      if (nf < sizeof flags - 1)
        flags[nf++] = *p;
      ++p;
    }
    flags[nf] = 0;
    int width = -1, precision = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      if (width < 0) {  // a negative width means left-justified
        width = -width;
        if (nf < sizeof flags - 1) {
          flags[nf++] = '-';
          flags[nf] = 0;
        }
      }
      ++p;
    } else {
      for (width = 0; *p >= '0' && *p <= '9'; ++p)
        width = width * 10 + (*p - '0');
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        for (precision = 0; *p >= '0' && *p <= '9'; ++p)
          precision = precision * 10 + (*p - '0');
      }
    }
    // Size prefix: 'L' long, 'l' long, 'q' long long, 'h' short, 'H' char,
    // 'z' size_t, 'j' intmax_t, 't' ptrdiff_t, 'D' long double, 'w' wide.
    char size = 0;
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      size = 'q';
      p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
      p += 3;
    } else if (p[0] == 'I') {
      size = 'z';
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      size = 'q';
      p += 2;
    } else if (p[0] == 'h' && p[1] == 'h') {
      size = 'H';
      p += 2;
    } else if (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'w') {
      size = *p++;
    } else if (*p == 'L') {
      size = 'D';
      ++p;
    }
    const char conv = *p;
    if (conv == 0)
      return;
    f = p + 1;
    char spec[64];
    const char *lengthMod = size == 'q' ? "ll" : size == 'l' ? "l" : size == 'h' ? "h"
                          : size == 'H' ? "hh" : size == 'z' ? "z" : size == 'j' ? "j"
                          : size == 't' ? "t" : size == 'D' ? "L" : "";
    char widthText[16] = "", precisionText[16] = "";
    if (width > 0)
      snprintf(widthText, sizeof widthText, "%d", width);
    if (precision >= 0)
      snprintf(precisionText, sizeof precisionText, ".%d", precision);
    snprintf(spec, sizeof spec, "%%%s%s%s%s%c", flags, widthText, precisionText, lengthMod, conv);
    switch (conv) {
    case 'd':
    case 'i':
      if (size == 'q') appendFormatted(out, spec, va_arg(args, long long));
      else if (size == 'l') appendFormatted(out, spec, va_arg(args, long));
      else if (size == 'z') appendFormatted(out, spec, va_arg(args, size_t));
      else if (size == 'j') appendFormatted(out, spec, va_arg(args, intmax_t));
      else if (size == 't') appendFormatted(out, spec, va_arg(args, ptrdiff_t));
      else appendFormatted(out, spec, va_arg(args, int));
      break;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (size == 'q') appendFormatted(out, spec, va_arg(args, unsigned long long));
      else if (size == 'l') appendFormatted(out, spec, va_arg(args, unsigned long));
      else if (size == 'z') appendFormatted(out, spec, va_arg(args, size_t));
      else if (size == 'j') appendFormatted(out, spec, va_arg(args, uintmax_t));
      else if (size == 't') appendFormatted(out, spec, va_arg(args, ptrdiff_t));
      else appendFormatted(out, spec, va_arg(args, unsigned));
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      if (size == 'D') appendFormatted(out, spec, va_arg(args, long double));
      else appendFormatted(out, spec, va_arg(args, double));
      break;
    case 'p':
      appendFormatted(out, spec, va_arg(args, void *));
      break;
    case 's':
    case 'S': {
      const bool wideArg = size == 'l' || size == 'w' ? true : size == 'h' ? false
                           : (conv == 'S') != wide;
      appendText(out, flags, width, va_arg(args, const void *), wideArg, precision);
      break;
    }
    case 'c':
    case 'C': {
      const bool wideArg = size == 'l' || size == 'w' ? true : size == 'h' ? false
                           : (conv == 'C') != wide;
      appendChar(out, flags, width, static_cast<unsigned>(va_arg(args, int)), wideArg);
      break;
    }
    case 'n':
      (void)va_arg(args, void *);  // never written through
      break;
    case '%':
      out.append("%", 1);
      break;
    default:
      out.append(&conv, 1);
      break;
    }
  }
}

// Whether the format needs more than the C library's own reading.
bool needsOwnReading(const char *f) {
  for (const char *p = strchr(f, '%'); p; p = strchr(p + 1, '%')) {
    const char *q = p + 1;
    if (*q == '%') {
      p = q;
      continue;
    }
    bool sized = false;
    while (*q && !strchr("diuoxXeEfFgGaAcCsSpn", *q)) {
      if (*q == 'I' || *q == 'w')
        return true;
      sized = sized || *q == 'l' || *q == 'h';
      ++q;
    }
    if (*q == 'S' || *q == 'C' || *q == 'n' || *q == 0)
      return true;  // %n is never written through
    if (sized && (*q == 's' || *q == 'c'))
      return true;  // %ls and %lc take 16-bit units here
    p = q;
  }
  return false;
}

// The conversions that make up nearly every format the port writes (%d,
// %u, %x, %X with an optional '0' flag, width and l / ll / I64 size; %s and
// %c without flags; %%), formatted here without the C library's general
// machinery.  False, with nothing consumed that matters (the caller passes
// a copy of its arguments), for any other format or text longer than out.
bool formatSimple(const char *f, va_list args, char *out, size_t room, size_t &n) {
  n = 0;
  while (*f) {
    if (*f != '%') {
      if (n == room)
        return false;
      out[n++] = *f++;
      continue;
    }
    ++f;
    bool zero = false;
    if (*f == '0') {
      zero = true;
      ++f;
    }
    unsigned width = 0;
    while (*f >= '0' && *f <= '9' && width < 100)
      width = width * 10 + static_cast<unsigned>(*f++ - '0');
    int size = 0;  // 0 int, 1 long, 2 long long
    if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
      size = 2;
      f += 3;
    } else if (f[0] == 'l' && f[1] == 'l') {
      size = 2;
      f += 2;
    } else if (f[0] == 'l') {
      size = 1;
      ++f;
    }
    const char conv = *f++;
    char digits[24];
    const char *text = digits;
    size_t length = 0;
    bool negative = false;
    if (conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X') {
      unsigned long long v;
      if (conv == 'd' || conv == 'i') {
        const long long sv = size == 2 ? va_arg(args, long long)
                             : size == 1 ? va_arg(args, long) : va_arg(args, int);
        negative = sv < 0;
        v = negative ? 0ull - static_cast<unsigned long long>(sv) : static_cast<unsigned long long>(sv);
      } else {
        v = size == 2 ? va_arg(args, unsigned long long)
            : size == 1 ? va_arg(args, unsigned long) : va_arg(args, unsigned);
      }
      const unsigned base = conv == 'x' || conv == 'X' ? 16 : 10;
      const char *alphabet = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      char *end = digits + sizeof digits, *p = end;
      do {
        *--p = alphabet[v % base];
        v /= base;
      } while (v);
      text = p;
      length = static_cast<size_t>(end - p);
    } else if (conv == 's' && !zero && width == 0 && size == 0) {
      text = va_arg(args, const char *);
      if (!text)
        text = "(null)";
      length = strlen(text);
    } else if (conv == 'c' && !zero && width == 0 && size == 0) {
      digits[0] = static_cast<char>(va_arg(args, int));
      length = 1;
    } else if (conv == '%' && !zero && width == 0 && size == 0) {
      digits[0] = '%';
      length = 1;
    } else {
      return false;
    }
    const size_t total = length + (negative ? 1 : 0);
    const size_t pad = width > total ? width - total : 0;
    if (room - n < pad + total)
      return false;
    if (negative && zero)
      out[n++] = '-';
    memset(out + n, zero ? '0' : ' ', pad);
    n += pad;
    if (negative && !zero)
      out[n++] = '-';
    memcpy(out + n, text, length);
    n += length;
  }
  return true;
}

// Microsoft's rules for copying `n` units of text into `count` units.
template <class U> int finish(U *buffer, size_t count, const U *text, size_t n) {
  if (n < count) {
    memcpy(buffer, text, n * sizeof(U));
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  if (count > 0)
    memcpy(buffer, text, count * sizeof(U));
  return n == count ? static_cast<int>(n) : -1;
}

}  // namespace

}  // namespace zvce

using namespace zvce;

ZVCE_API int _vsnprintf(char *buffer, size_t count, const char *fmt, va_list args) {
  if (!fmt || (!buffer && count > 0))
    return -1;
  {
    char text[256];
    size_t n;
    va_list copy;
    va_copy(copy, args);
    const bool simple = formatSimple(fmt, copy, text, sizeof text, n);
    va_end(copy);
    if (simple)
      return finish(buffer, count, text, n);
  }
  if (!needsOwnReading(fmt)) {
    va_list copy;
    va_copy(copy, args);
    const int n = vsnprintf(buffer, count, fmt, copy);
    va_end(copy);
    if (n < 0)
      return -1;
    if (static_cast<size_t>(n) < count)
      return n;  // vsnprintf terminated it, as Microsoft does
  }
  Out out = {nullptr, 0, 0, false};
  va_list copy;
  va_copy(copy, args);
  format(out, fmt, copy, false);
  va_end(copy);
  if (out.failed) {
    free(out.data);
    return -1;
  }
  const int r = finish(buffer, count, out.data ? out.data : "", out.length);
  free(out.data);
  return r;
}

ZVCE_API int _snprintf(char *buffer, size_t count, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int r = _vsnprintf(buffer, count, fmt, args);
  va_end(args);
  return r;
}

ZVCE_API int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *fmt, ...) {
  if (!fmt || (!buffer && count > 0))
    return -1;
  const size_t fmtUnits = wideLength(fmt);
  const size_t fmtBytes = utf16ToUtf8(fmt, fmtUnits, nullptr, 0);
  char *narrowFormat = static_cast<char *>(malloc(fmtBytes + 1));
  if (!narrowFormat)
    return -1;
  utf16ToUtf8(fmt, fmtUnits, narrowFormat, fmtBytes);
  narrowFormat[fmtBytes] = 0;
  Out out = {nullptr, 0, 0, false};
  va_list args;
  va_start(args, fmt);
  format(out, narrowFormat, args, true);
  va_end(args);
  free(narrowFormat);
  int r = -1;
  if (!out.failed) {
    const size_t units = utf8ToUtf16(out.data ? out.data : "", out.length, nullptr, 0);
    WCHAR *wide = static_cast<WCHAR *>(malloc((units + 1) * sizeof(WCHAR)));
    if (wide) {
      utf8ToUtf16(out.data ? out.data : "", out.length, wide, units);
      r = finish(buffer, count, wide, units);
      free(wide);
    }
  }
  free(out.data);
  return r;
}
