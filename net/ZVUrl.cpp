// URLs: parsing, resolution, dot-segment removal, percent-encoding and
// serialisation.  See ZVUrl.h for the rules; the comments here say why the
// code keeps them.
//
// Parsing works on views of the text and makes each field in one
// allocation.  Control bytes are stripped from a field after it is split
// off (so they never change where it ends), and only when the text holds
// any, which is checked once up front.
#include "net/ZVUrl.h"

#include "core/internal/ZVAscii.h"
#include "platform/ZVPlatform.h"

#include <cstring>

namespace zorva {

namespace {

constexpr size_t kMaxLength = 0xFFFFFFFFu;

// Bytes that percentEncode leaves alone.
struct UrlCharTable {
  bool allowed[256];
  constexpr UrlCharTable() : allowed() {
    for (int c = 'A'; c <= 'Z'; ++c)
      allowed[c] = allowed[c + ('a' - 'A')] = true;
    for (int c = '0'; c <= '9'; ++c)
      allowed[c] = true;
    for (const char *p = "-_.~!#$&'()*+,/:;=?@[]"; *p; ++p)
      allowed[static_cast<unsigned char>(*p)] = true;
  }
};
constexpr UrlCharTable kUrlChars;

const char kLowerHex[] = "0123456789abcdef";

bool isHexDigit(char c) {
  return zv_isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Eight bytes at a time: (x - 0x20 per byte) & ~x & 0x80 per byte is
// non-zero exactly when some byte of x is below 0x20.
bool hasControlBytes(const char *p, unsigned int n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t found = 0;
  unsigned int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    found |= (x - 0x20 * kOnes) & ~x & (0x80 * kOnes);
  }
  for (; i < n; ++i)
    found |= isControl(p[i]);
  return found != 0;
}

// Index of the first c at or after `from`, or n.
unsigned int find(const char *p, unsigned int n, unsigned int from, char c) {
  const void *at = from < n ? std::memchr(p + from, c, n - from) : nullptr;
  return at ? static_cast<unsigned int>(static_cast<const char *>(at) - p) : n;
}

// Index of the first of the two bytes, or n.
unsigned int findEither(const char *p, unsigned int n, char a, char b) {
  const unsigned int first = find(p, n, 0, a);
  return find(p, first, 0, b);
}

// Whether an escape ('%' and two hex digits) starts at p[i].
bool isEscape(const char *p, unsigned int n, unsigned int i) {
  return p[i] == '%' && n - i >= 3 && isHexDigit(p[i + 1]) && isHexDigit(p[i + 2]);
}

size_t encodedLength(const char *p, unsigned int n) {
  size_t length = 0;
  for (unsigned int i = 0; i < n; ++i)
    length += kUrlChars.allowed[static_cast<unsigned char>(p[i])] || isEscape(p, n, i) ? 1 : 3;
  return length;
}

// The n bytes at p percent-encoded into a fresh string of `length` bytes.
ZVString encodeInto(const char *p, unsigned int n, size_t length) {
  if (length > kMaxLength)
    return ZVString();
  ZVWritableString w = ZVWritableString::createBuffer(static_cast<unsigned int>(length));
  if (w.getLength() != length)
    return ZVString();
  char *out = w.getBuffer();
  for (unsigned int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (kUrlChars.allowed[c] || isEscape(p, n, i)) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = '%';
      *out++ = kLowerHex[c >> 4];
      *out++ = kLowerHex[c & 15];
    }
  }
  return w;
}

// A copy of n bytes, without its control bytes when `control` says the text
// may hold some; the null string when nothing is left or memory ran out.
ZVString copyField(const char *p, unsigned int n, bool control) {
  if (n == 0 || n > 0x7FFFFFFFu)
    return ZVString();
  const ZVString copy(p, static_cast<int>(n));
  return control ? copy.stripControlChars() : copy;
}

// The scheme "data", compared as it will be stored (without control bytes).
bool isDataScheme(const char *p, unsigned int n) {
  static const char kData[] = "data";
  unsigned int matched = 0;
  for (unsigned int i = 0; i < n; ++i) {
    if (isControl(p[i]))
      continue;
    if (matched == 4 || p[i] != kData[matched])
      return false;
    ++matched;
  }
  return matched == 4;
}

// Whether any segment of the path is "." or "..".
bool hasDotSegment(const char *p, unsigned int n) {
  for (unsigned int i = find(p, n, 0, '.'); i < n; i = find(p, n, i + 1, '.')) {
    if (i > 0 && p[i - 1] != '/')
      continue;
    unsigned int end = i + 1;
    if (end < n && p[end] == '.')
      ++end;
    if (end == n || p[end] == '/')
      return true;
  }
  return false;
}

// The path a + b with its dot segments removed; the null string when memory
// ran out.  One allocation when there is nothing to remove.
ZVString joinedPath(const char *a, unsigned int na, const char *b, unsigned int nb) {
  const size_t n = size_t(na) + nb;
  if (n == 0 || n > kMaxLength)
    return ZVString();
  ZVWritableString w = ZVWritableString::createBuffer(static_cast<unsigned int>(n));
  if (w.getLength() != n)
    return ZVString();
  char *buffer = w.getBuffer();
  if (na)
    std::memcpy(buffer, a, na);
  std::memcpy(buffer + na, b, nb);
  unsigned int length = static_cast<unsigned int>(n);
  ZVUrl::removeDotSegments(buffer, length);
  if (length == n)
    return w;
  return copyField(buffer, length, false);
}

// A reference's path with its dot segments removed, shared when it has none.
ZVString withoutDotSegments(const ZVString &path) {
  if (!hasDotSegment(path.getChars(), path.getLength()))
    return path;
  return joinedPath(nullptr, 0, path.getChars(), path.getLength());
}

bool sameBytes(const ZVString &a, const ZVString &b) {
  const unsigned int n = a.getLength();
  return n == b.getLength() && (n == 0 || std::memcmp(a.getChars(), b.getChars(), n) == 0);
}

}  // namespace

// Fills a cleared URL from text, in the order the text is read.
class ZVUrl::Parser {
public:
  Parser(ZVUrl &url, bool encode, bool control)
      : m_url(url), m_encode(encode), m_control(control) {}

  void parse(const char *p, unsigned int n) {
    // The scheme ends at the first ':' unless a query or a fragment starts
    // first ("?a:b" and "#a:b" are references into the base document), and
    // text that starts with '/' is a path ('/wiki/File:x', '//h:81/x'),
    // control bytes before the '/' not counted.
    unsigned int lead = 0;
    while (m_control && lead < n && isControl(p[lead]))
      ++lead;
    unsigned int colon = lead < n && p[lead] == '/' ? n : 0;
    while (colon < n && p[colon] != ':' && p[colon] != '?' && p[colon] != '#')
      ++colon;
    if (colon == n || p[colon] != ':') {
      parsePathQueryFragment(p, n);
      return;
    }
    m_url.m_scheme = copyField(p, colon, m_control);
    const char *rest = p + colon + 1;
    const unsigned int restLength = n - colon - 1;
    if (isDataScheme(p, colon))
      m_url.m_path = encodedField(rest, restLength);
    else
      parseHierarchy(rest, restLength);
  }

  // What follows "scheme:": the run of slashes decides whether an authority
  // comes next.
  void parseHierarchy(const char *p, unsigned int n) {
    unsigned int slashes = 0;
    while (slashes < n && p[slashes] == '/')
      ++slashes;
    if (slashes <= 1) {
      parsePathQueryFragment(p, n);
      return;
    }
    if (slashes == 3) {
      // An empty authority: the path starts at the third '/'.
      parsePathQueryFragment(p + 2, n - 2);
      return;
    }
    unsigned int end = slashes;
    while (end < n && p[end] != '/' && p[end] != '?' && p[end] != '#')
      ++end;
    parseAuthority(p + slashes, end - slashes);
    parsePathQueryFragment(p + end, n - end);
  }

private:
  void parseAuthority(const char *p, unsigned int n) {
    const unsigned int at = find(p, n, 0, '@');
    if (at < n) {
      const unsigned int colon = find(p, at, 0, ':');
      m_url.m_user = copyField(p, colon, m_control);
      if (colon < at)
        m_url.m_password = copyField(p + colon + 1, at - colon - 1, m_control);
      p += at + 1;
      n -= at + 1;
    }
    if (n == 0)
      return;
    const unsigned int colon = find(p, n, 0, ':');
    m_url.m_host = copyField(p, colon, m_control);
    if (colon < n)
      m_url.m_port = static_cast<uint16_t>(ZVSubString(p + colon + 1, n - colon - 1).toUInt32());
  }

  void parsePathQueryFragment(const char *p, unsigned int n) {
    const unsigned int mark = findEither(p, n, '?', '#');
    m_url.m_path = encodedField(p, mark);
    if (mark == n)
      return;
    if (p[mark] == '#') {
      m_url.m_fragment = encodedField(p + mark + 1, n - mark - 1);
      return;
    }
    const unsigned int hash = find(p, n, mark + 1, '#');
    if (hash < n)
      m_url.m_fragment = encodedField(p + hash + 1, n - hash - 1);
    m_url.m_query = encodedField(p + mark + 1, hash - mark - 1);
  }

  // Path, query and fragment are percent-encoded when asked; the escapes
  // leave no control bytes behind.
  ZVString encodedField(const char *p, unsigned int n) {
    if (!m_encode)
      return copyField(p, n, m_control);
    const size_t length = encodedLength(p, n);
    return length == n ? copyField(p, n, false) : encodeInto(p, n, length);
  }

  ZVUrl &m_url;
  bool m_encode;
  bool m_control;  // the text holds bytes below 0x20
};

// --- Parsing ------------------------------------------------------------------

ZVUrl::ZVUrl(const ZVSubString &text, bool encode) : m_port(0) {
  const char *p = text.getChars();
  const unsigned int n = p ? text.getLength() : 0;
  if (n == 0)
    return;
  Parser(*this, encode, hasControlBytes(p, n)).parse(p, n);
  dropLoneSlash();
}

void ZVUrl::dropLoneSlash() {
  // 'http://h/' and 'http://h' are one URL, and so are 'http://h/?x' and
  // 'http://h?x': a request sends "/" for both.  The empty path is the one
  // form kept, so that equal resources compare equal.
  if (m_path.getLength() == 1 && m_path[0] == '/' && hasAuthority())
    m_path = ZVString();
}

// --- Resolution ---------------------------------------------------------------

ZVUrl::ZVUrl(const ZVUrl &base, const ZVUrl &reference) : m_port(0) {
  if (!reference.m_scheme.isEmpty() || reference.hasAuthority()) {
    *this = reference;
    return;
  }
  m_scheme = base.m_scheme;
  m_fragment = reference.m_fragment;
  const ZVString &path = reference.m_path;
  const unsigned int length = path.getLength();
  if (length >= 2 && path[0] == '/' && path[1] == '/' && !base.m_scheme.isEmpty()) {
    // A network-path reference: its authority replaces the base's.
    Parser(*this, false, false).parseHierarchy(path.getChars(), length);
    m_path = withoutDotSegments(m_path);
    m_query = reference.m_query;
  } else {
    m_user = base.m_user;
    m_password = base.m_password;
    m_host = base.m_host;
    m_port = base.m_port;
    if (length == 0) {
      // "", "?y" and "#s" stay in the base document.
      m_path = base.m_path;
      m_query = reference.m_query.isEmpty() ? base.m_query : reference.m_query;
    } else {
      m_query = reference.m_query;
      m_path = path[0] == '/' ? withoutDotSegments(path) : mergedPath(base, path);
    }
  }
  dropLoneSlash();
}

ZVString ZVUrl::mergedPath(const ZVUrl &base, const ZVString &path) {
  const char *b = base.m_path.getChars();
  unsigned int keep = base.m_path.getLength();
  while (keep > 0 && b[keep - 1] != '/')
    --keep;
  if (keep == 0 && base.hasAuthority())
    return joinedPath("/", 1, path.getChars(), path.getLength());
  return joinedPath(b, keep, path.getChars(), path.getLength());
}

// RFC 3986 section 5.2.4, one segment at a time.  Invariant: the output
// p[0, w) is empty or ends in '/', and for an absolute path begins with the
// '/'; it never grows past the bytes read, so the work is done in place.
void ZVUrl::removeDotSegments(char *p, unsigned int &length) {
  const unsigned int n = length;
  const bool absolute = n > 0 && p[0] == '/';
  unsigned int r = absolute ? 1 : 0;  // start of the segment being read
  unsigned int w = r;                 // end of the output
  while (r < n) {
    const unsigned int end = find(p, n, r, '/');
    const unsigned int size = end - r;
    const bool slash = end < n;
    const bool dot = size == 1 && p[r] == '.';
    const bool dotDot = size == 2 && p[r] == '.' && p[r + 1] == '.';
    r = slash ? end + 1 : end;
    if (dot)
      continue;
    if (dotDot) {
      // The last output segment starts after the '/' before its own.
      unsigned int last = w > 0 ? w - 1 : 0;
      while (last > 0 && p[last - 1] != '/')
        --last;
      const bool climbs = w - last == 3 && p[last] == '.' && p[last + 1] == '.';
      if (w > (absolute ? 1u : 0u) && !climbs) {
        w = last;
        continue;
      }
      if (absolute)
        continue;  // nothing above the root
      // A relative path keeps the ".." it cannot apply.
    }
    std::memmove(p + w, p + end - size, size);
    w += size;
    if (slash)
      p[w++] = '/';
  }
  length = w;
}

// --- Percent-encoding -----------------------------------------------------------

bool ZVUrl::isUrlChar(unsigned char c) { return kUrlChars.allowed[c]; }

ZVString ZVUrl::percentEncode(const ZVString &s) {
  const unsigned int n = s.getLength();
  const size_t length = encodedLength(s.getChars(), n);
  return length == n ? s : encodeInto(s.getChars(), n, length);
}

// --- Serialisation --------------------------------------------------------------

namespace {

// Appends to a buffer sized beforehand.
struct Writer {
  char *out;
  void bytes(const char *p, unsigned int n) {
    if (n) {
      std::memcpy(out, p, n);
      out += n;
    }
  }
  void text(const ZVString &s) { bytes(s.getChars(), s.getLength()); }
  void byte(char c) { *out++ = c; }
};

unsigned int decimalLength(unsigned int v) {
  unsigned int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

}  // namespace

ZVString ZVUrl::toString(bool withFragment) const {
  // What stands after the colon decides how the rest reads back: "//" opens
  // an authority, and an empty authority before a path that itself starts
  // with "//" is written "//@", since "s:////x" would make "x" the host.
  const bool authority = hasAuthority();
  const unsigned int pathLength = m_path.getLength();
  const bool colon = !m_scheme.isEmpty() || authority ||
                     (pathLength && m_path[0] != '/' &&
                      std::memchr(m_path.getChars(), ':', pathLength));
  const char *lead = "";
  const bool data = m_scheme.getLength() == 4 && std::memcmp(m_scheme.getChars(), "data", 4) == 0;
  if (colon && !data) {
    if (authority || pathLength == 0)
      lead = "//";
    else if (m_path[0] == '/')
      lead = pathLength > 1 && m_path[1] == '/' ? "//@" : "//";
  }
  const unsigned int leadLength = lead[0] == 0 ? 0 : lead[2] == 0 ? 2 : 3;
  // A host holding '@' needs the '@' before it, even with no user.
  const bool userInfo = authority && (!m_user.isEmpty() || !m_password.isEmpty() ||
                                      (!m_host.isEmpty() &&
                                       std::memchr(m_host.getChars(), '@', m_host.getLength())));
  const bool fragment = withFragment && !m_fragment.isEmpty();

  size_t total = size_t(m_scheme.getLength()) + colon + leadLength + pathLength;
  if (userInfo)
    total += m_user.getLength() + (m_password.isEmpty() ? 0 : 1 + m_password.getLength()) + 1;
  total += m_host.getLength();
  if (m_port)
    total += 1 + decimalLength(m_port);
  if (!m_query.isEmpty())
    total += 1 + m_query.getLength();
  if (fragment)
    total += 1 + m_fragment.getLength();
  if (total == 0 || total > kMaxLength)
    return ZVString();
  ZVWritableString s = ZVWritableString::createBuffer(static_cast<unsigned int>(total));
  if (s.getLength() != total)
    return ZVString();

  Writer w{s.getBuffer()};
  w.text(m_scheme);
  if (colon)
    w.byte(':');
  w.bytes(lead, leadLength);
  if (userInfo) {
    w.text(m_user);
    if (!m_password.isEmpty()) {
      w.byte(':');
      w.text(m_password);
    }
    w.byte('@');
  }
  w.text(m_host);
  if (m_port) {
    w.byte(':');
    char digits[5];
    unsigned int count = decimalLength(m_port);
    for (unsigned int v = m_port, i = count; i-- > 0; v /= 10)
      digits[i] = static_cast<char>('0' + v % 10);
    w.bytes(digits, count);
  }
  w.text(m_path);
  if (!m_query.isEmpty()) {
    w.byte('?');
    w.text(m_query);
  }
  if (fragment) {
    w.byte('#');
    w.text(m_fragment);
  }
  return s;
}

// --- Comparison -----------------------------------------------------------------

bool ZVUrl::operator==(const ZVUrl &o) const {
  return m_port == o.m_port && sameBytes(m_scheme, o.m_scheme) && sameBytes(m_user, o.m_user) &&
         sameBytes(m_password, o.m_password) && sameBytes(m_host, o.m_host) &&
         sameBytes(m_path, o.m_path) && sameBytes(m_query, o.m_query) &&
         sameBytes(m_fragment, o.m_fragment);
}

// --- Local paths ----------------------------------------------------------------

ZVUrl ZVUrl::createFromPath(const char *arg) {
  if (!arg || !*arg)
    return ZVUrl();
  const ZVSubString text(arg);
  if (text.startsWithNoCase("http:") || text.startsWithNoCase("https:"))
    return ZVUrl(text, false);
  return ZVUrl(pathToUrlString(arg), false);
}

ZVString ZVUrl::pathToUrlString(const char *path) {
  ZVPlatform *platform = ZVPlatform::instance();
  return platform && path ? platform->pathToUrlString(path) : ZVString();
}

}  // namespace zorva
