// Shared byte strings: block management, comparisons, joins.
#include "core/ZVString.h"

#include "core/internal/ZVAscii.h"
#include "core/ZVSubString.h"

#include <cstring>

namespace zorva {

namespace {

constexpr size_t kMaxLength = ZVString::kMaxLength;

// One new block holding a's bytes then b's; together they are not empty.
ZVString join(const char *a, size_t na, const char *b, size_t nb) {
  size_t total = na + nb;
  if (total > kMaxLength)
    return ZVString();
  ZVWritableString w = ZVWritableString::createBuffer(static_cast<unsigned int>(total));
  if (w.getLength() != total)
    return ZVString();
  std::memcpy(w.getBuffer(), a, na);
  std::memcpy(w.getBuffer() + na, b, nb);
  return w;
}

// A new string holding a copy of n bytes at p; an empty block for n = 0.
ZVString copyOf(const char *p, size_t n) {
  return n == 0 ? ZVString(p, 0) : join(p, n, p, 0);
}

// strncmp over n bytes that may hold anything: equal when the bytes match up
// to n or up to a NUL that both hold at the same place.
bool equalsLikeStrncmp(const char *a, const char *b, unsigned int n) {
  return n == 0 || std::strncmp(a, b, n) == 0;
}

}  // namespace

ZVString::ZVString(const char *s) : m_block(nullptr) {
  if (!s)
    return;
  size_t n = std::strlen(s);
  if (n <= kMaxLength && makeBlock(static_cast<unsigned int>(n)))
    std::memcpy(m_block->bytes(), s, n);
}

ZVString::ZVString(const char *p, int n) : m_block(nullptr) {
  if (p && n >= 0 && makeBlock(static_cast<unsigned int>(n)))
    std::memcpy(m_block->bytes(), p, static_cast<size_t>(n));
}

ZVString &ZVString::operator=(const ZVString &o) noexcept {
  if (m_block == o.m_block)
    return *this;
  o.retain();
  release();
  m_block = o.m_block;
  return *this;
}

ZVString &ZVString::operator=(ZVString &&o) noexcept {
  if (this != &o) {
    release();
    m_block = o.m_block;
    o.m_block = nullptr;
  }
  return *this;
}

void ZVString::release() {
  if (m_block && --m_block->count == 0)
    zvfree(m_block);
  m_block = nullptr;
}

bool ZVString::makeBlock(unsigned int n) {
  release();
  if (n > kMaxLength)
    return false;
  size_t bytes = sizeof(Block) + static_cast<size_t>(n);
  m_block = static_cast<Block *>(zvmalloc(static_cast<unsigned int>(bytes)));
  if (!m_block)
    return false;
  m_block->length = n;
  m_block->count = 1;
  return true;
}

bool ZVString::allocateBlock(unsigned int n) {
  if (n == 0) {
    release();
    return true;
  }
  return makeBlock(n);
}

char *ZVString::toCString() const {
  if (!m_block)
    return nullptr;
  unsigned int n = m_block->length;
  char *c = static_cast<char *>(zvmalloc(n + 1));
  if (!c)
    return nullptr;
  std::memcpy(c, m_block->bytes(), n);
  c[n] = '\0';
  return c;
}

void ZVString::freeCString(const char *p) { zvfree(const_cast<char *>(p)); }

// --- Comparison ------------------------------------------------------------

bool ZVString::startsWith(const ZVSubString &p) const {
  if (!m_block)
    return p.length == 0;
  if (m_block->length < p.length)
    return false;
  return p.length == 0 || std::memcmp(m_block->bytes(), p.data, p.length) == 0;
}

bool ZVString::startsWithNoCase(const ZVSubString &p) const {
  if (!m_block)
    return p.length == 0;
  if (m_block->length < p.length)
    return false;
  return zv_equalsFolded(m_block->bytes(), p.data, p.length);
}

bool ZVString::endsWith(const ZVSubString &p) const {
  if (!m_block)
    return p.length == 0;
  if (m_block->length < p.length)
    return false;
  return p.length == 0 ||
         std::memcmp(m_block->bytes() + (m_block->length - p.length), p.data, p.length) == 0;
}

bool ZVString::endsWithNoCase(const ZVSubString &p) const {
  if (!m_block)
    return p.length == 0;
  if (m_block->length < p.length)
    return false;
  return zv_equalsFolded(m_block->bytes() + (m_block->length - p.length), p.data, p.length);
}

bool ZVString::equalsNoCase(const char *s) const {
  if (!m_block || !s)
    return !m_block && !s;
  return zv_equalsCStringFolded(m_block->bytes(), m_block->length, s);
}

bool ZVString::equalsNoCase(const ZVString &o) const {
  unsigned int n = getLength();
  if (n != o.getLength())
    return false;
  return n == 0 || zv_equalsFolded(getChars(), o.getChars(), n);
}

bool ZVString::operator==(const ZVString &o) const {
  if (m_block == o.m_block)
    return true;
  if (!m_block || !o.m_block)
    return false;
  return m_block->length == o.m_block->length &&
         equalsLikeStrncmp(m_block->bytes(), o.m_block->bytes(), m_block->length);
}

bool ZVString::operator==(const char *s) const {
  if (!m_block || !s)
    return false;
  return std::strlen(s) == m_block->length &&
         equalsLikeStrncmp(m_block->bytes(), s, m_block->length);
}

bool ZVString::operator!=(const char *s) const {
  if (!m_block || !s)
    return (m_block == nullptr) != (s == nullptr);
  return std::strlen(s) != m_block->length ||
         !equalsLikeStrncmp(m_block->bytes(), s, m_block->length);
}

bool ZVString::equalsSubString(const ZVSubString &v) const {
  unsigned int n = getLength();
  if (n == 0 && v.length == 0)
    return true;
  return n == v.length && equalsLikeStrncmp(getChars(), v.data, n);
}

// --- Joining ---------------------------------------------------------------

ZVString ZVString::operator+(const ZVString &o) const {
  if (isEmpty())
    return o;
  if (o.isEmpty())
    return *this;
  return join(getChars(), getLength(), o.getChars(), o.getLength());
}

ZVString ZVString::operator+(const char *s) const {
  if (!s)
    return *this;
  size_t n = std::strlen(s);
  if (isEmpty())
    return copyOf(s, n);
  if (n == 0)
    return *this;
  return join(getChars(), getLength(), s, n);
}

ZVString ZVString::operator+(char c) const {
  if (isEmpty())
    return copyOf(&c, 1);
  return join(getChars(), getLength(), &c, 1);
}

ZVString operator+(const ZVString &a, const ZVSubString &v) {
  if (a.isEmpty())
    return v.data ? copyOf(v.data, v.length) : ZVString();
  if (v.length == 0)
    return a;
  return join(a.getChars(), a.getLength(), v.data, v.length);
}

// --- Other operations ------------------------------------------------------

ZVString ZVString::stripControlChars() const {
  unsigned int n = getLength();
  const char *b = getChars();
  unsigned int kept = 0;
  for (unsigned int i = 0; i < n; ++i)
    kept += static_cast<unsigned char>(b[i]) >= 0x20;
  if (kept == n)
    return *this;  // also the null string and the empty block
  if (kept == 0)
    return ZVString();
  ZVWritableString w = ZVWritableString::createBuffer(kept);
  if (w.getLength() != kept)
    return ZVString();
  char *out = w.getBuffer();
  for (unsigned int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(b[i]) >= 0x20)
      *out++ = b[i];
  return w;
}

ZVWritableString ZVWritableString::createBuffer(unsigned int n) {
  ZVWritableString w;
  w.allocateBlock(n);
  return w;
}

ZVString zv_splitAtLast(const ZVString &s, ZVString &head, char sep) {
  const char *b = s.getChars();
  unsigned int n = s.getLength();
  for (unsigned int i = n; i-- > 0;) {
    if (b[i] == sep) {
      head = copyOf(b, i);
      return copyOf(b + i + 1, n - i - 1);
    }
  }
  head = ZVString("");
  return s;
}

}  // namespace zorva
