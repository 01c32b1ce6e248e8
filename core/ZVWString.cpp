// UTF-16 strings and the UTF-8 <-> UTF-16 conversion.
//
// UTF-8 is decoded strictly by the ranges of well-formed sequences: after
// the lead byte, the second byte's range depends on the lead (E0: A0-BF,
// ED: 80-9F, F0: 90-BF, F4: 80-8F, else 80-BF), which excludes overlong
// forms, surrogates and values above U+10FFFF in one test; every later byte
// is 80-BF.  An ill-formed sequence gives one U+FFFD for the bytes read up to
// the one that broke it, and decoding resumes at that byte.
#include "core/ZVWString.h"

#include "core/ZVSubStringUTF8.h"

#include <cstdint>
#include <cstring>

namespace zorva {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at in[i] (i < len); answers the scalar value, or
// U+FFFD for an ill-formed part, and moves i past what it used.
char32_t decodeScalar(const unsigned char *in, unsigned int len, unsigned int &i) {
  const unsigned char lead = in[i++];
  if (lead < 0x80)
    return lead;
  unsigned int more;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead < 0xC2)
    return kReplacement;  // continuation byte, or overlong C0 / C1
  if (lead < 0xE0) {
    more = 1;
  } else if (lead < 0xF0) {
    more = 2;
    if (lead == 0xE0)
      lo = 0xA0;
    else if (lead == 0xED)
      hi = 0x9F;
  } else if (lead < 0xF5) {
    more = 3;
    if (lead == 0xF0)
      lo = 0x90;
    else if (lead == 0xF4)
      hi = 0x8F;
  } else {
    return kReplacement;
  }
  char32_t cp = lead & (0x3Fu >> more);
  for (; more > 0; --more) {
    if (i == len || in[i] < lo || in[i] > hi)
      return kReplacement;
    cp = cp << 6 | (in[i++] & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

bool isHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

char16_t *allocateUnits(uint64_t count) {
  return static_cast<char16_t *>(ZVMemory::allocSize((count + 1) * sizeof(char16_t)));
}

unsigned int unitsBeforeTerminator(const char16_t *s) {
  unsigned int n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

}  // namespace

unsigned int ZVWString::fromUTF8(const char *in, unsigned int len, char16_t *out,
                                 unsigned int room) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(in);
  unsigned int units = 0;  // never more than the bytes read, so no overflow
  unsigned int i = 0;
  while (i < len) {
    const char32_t cp = decodeScalar(bytes, len, i);
    const unsigned int need = cp >= 0x10000 ? 2 : 1;
    if (out) {
      if (room - units < need)
        return 0;
      if (need == 1) {
        out[units] = static_cast<char16_t>(cp);
      } else {
        out[units] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[units + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      }
    }
    units += need;
  }
  return units;
}

unsigned int ZVWString::toUTF8(const char16_t *in, unsigned int len, char *out,
                               unsigned int room) {
  uint64_t bytes = 0;
  for (unsigned int i = 0; i < len; ++i) {
    char32_t cp = in[i];
    if (isHighSurrogate(in[i]) && i + 1 < len && isLowSurrogate(in[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(in[i]) || isLowSurrogate(in[i])) {
      cp = kReplacement;
    }
    unsigned char seq[4];
    const unsigned int n = static_cast<unsigned int>(ZVSubStringUTF8::charToSeq(cp, seq));
    if (out) {
      if (room - bytes < n)
        return 0;
      std::memcpy(out + bytes, seq, n);
    }
    bytes += n;
    if (bytes > 0xFFFFFFFFu)
      return 0;
  }
  return static_cast<unsigned int>(bytes);
}

ZVWString::ZVWString(const char16_t *s) : m_units(nullptr) {
  if (!s)
    return;
  const unsigned int n = unitsBeforeTerminator(s);
  m_units = allocateUnits(n);
  if (m_units)
    std::memcpy(m_units, s, (static_cast<size_t>(n) + 1) * sizeof(char16_t));
}

ZVWString::ZVWString(const ZVWString &o) : ZVWString(o.m_units) {}

ZVWString::ZVWString(const ZVSubString &utf8) : m_units(nullptr) {
  adopt(utf8.data, utf8.length);
}

ZVWString::ZVWString(const char *utf8) : m_units(nullptr) {
  adopt(utf8, static_cast<unsigned int>(std::strlen(utf8)));
}

void ZVWString::adopt(const char *utf8, unsigned int len) {
  if (!utf8 || len == 0)
    return;
  const unsigned int n = fromUTF8(utf8, len, nullptr, 0);
  char16_t *units = n == 0 ? nullptr : allocateUnits(n);
  if (!units)
    return;
  fromUTF8(utf8, len, units, n);
  units[n] = 0;
  m_units = units;
}

ZVWString::~ZVWString() {
  zvfree(m_units);
  m_units = nullptr;
}

ZVWString &ZVWString::operator=(const ZVWString &o) {
  ZVWString copy(o);
  char16_t *old = m_units;
  m_units = copy.m_units;
  copy.m_units = old;
  return *this;
}

unsigned int ZVWString::getLength() const {
  return m_units ? unitsBeforeTerminator(m_units) : 0;
}

ZVWString::operator ZVString() const {
  if (!m_units)
    return ZVString();
  const unsigned int units = unitsBeforeTerminator(m_units);
  const unsigned int n = toUTF8(m_units, units, nullptr, 0);
  if (n == 0)
    return ZVString();
  ZVWritableString text = ZVWritableString::createBuffer(n);
  if (text.getLength() != n)
    return ZVString();
  toUTF8(m_units, units, text.getBuffer(), n);
  return text;
}

}  // namespace zorva
