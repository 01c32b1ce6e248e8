// UTF-8 and UTF-16 for paths, debug output and the %S conversions.
//
// The same rules as the library's wide strings, so text crosses the
// boundary unchanged: UTF-8 is decoded by the ranges of well-formed
// sequences (after E0 only A0-BF, after ED 80-9F, after F0 90-BF, after F4
// 80-8F), and each maximal ill-formed part becomes one U+FFFD, decoding
// resuming at the byte that broke it; an unpaired surrogate of UTF-16
// becomes U+FFFD.
#include "zvce_internal.h"

namespace zvce {

namespace {

const char32_t kReplacement = 0xFFFD;

// The scalar value at in[i] (i < len), or U+FFFD for an ill-formed part;
// i moves past what was used, and `wellFormed` says which it was.
char32_t decode(const unsigned char *in, size_t len, size_t &i, bool &wellFormed) {
  wellFormed = false;
  const unsigned char lead = in[i++];
  if (lead < 0x80) {
    wellFormed = true;
    return lead;
  }
  if (lead < 0xC2 || lead > 0xF4)
    return kReplacement;
  unsigned more = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead == 0xE0)
    lo = 0xA0;
  else if (lead == 0xED)
    hi = 0x9F;
  else if (lead == 0xF0)
    lo = 0x90;
  else if (lead == 0xF4)
    hi = 0x8F;
  char32_t cp = lead & (0x3Fu >> more);
  for (; more > 0; --more) {
    if (i == len || in[i] < lo || in[i] > hi)
      return kReplacement;
    cp = cp << 6 | (in[i++] & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  wellFormed = true;
  return cp;
}

bool high(WCHAR u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low(WCHAR u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

size_t utf8ToUtf16(const char *in, size_t len, WCHAR *out, size_t room) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(in);
  size_t units = 0;
  for (size_t i = 0; i < len;) {
    bool ok;
    const char32_t cp = decode(b, len, i, ok);
    if (cp >= 0x10000) {
      if (out && units + 2 <= room) {
        out[units] = static_cast<WCHAR>(0xD800 + ((cp - 0x10000) >> 10));
        out[units + 1] = static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
      }
      units += 2;
    } else {
      if (out && units < room)
        out[units] = static_cast<WCHAR>(cp);
      ++units;
    }
  }
  return units;
}

size_t utf16ToUtf8(const WCHAR *in, size_t len, char *out, size_t room) {
  size_t bytes = 0;
  for (size_t i = 0; i < len; ++i) {
    char32_t cp = in[i];
    if (high(in[i]) && i + 1 < len && low(in[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (high(in[i]) || low(in[i])) {
      cp = kReplacement;
    }
    unsigned char seq[4];
    size_t n;
    if (cp < 0x80) {
      seq[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      seq[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
      seq[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      seq[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
      seq[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      seq[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
      seq[1] = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
      seq[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (out && bytes + n <= room)
      memcpy(out + bytes, seq, n);
    bytes += n;
  }
  return bytes;
}

bool isUtf8(const char *in, size_t len) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(in);
  for (size_t i = 0; i < len;) {
    bool ok;
    decode(b, len, i, ok);
    if (!ok)
      return false;
  }
  return true;
}

bool isUtf16(const WCHAR *in, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    if (high(in[i]) && i + 1 < len && low(in[i + 1]))
      ++i;
    else if (high(in[i]) || low(in[i]))
      return false;
  }
  return true;
}

size_t wideLength(const WCHAR *s) {
  size_t n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

char *toNativePath(LPCWSTR path) {
  if (!path) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t n = wideLength(path);
  if (!isUtf16(path, n)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const size_t bytes = utf16ToUtf8(path, n, nullptr, 0);
  char *out = static_cast<char *>(malloc(bytes + 1));
  if (!out) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  utf16ToUtf8(path, n, out, bytes);
  out[bytes] = 0;
  for (size_t i = 0; i < bytes; ++i)
    if (out[i] == '\\')
      out[i] = '/';
  return out;
}

}  // namespace zvce
