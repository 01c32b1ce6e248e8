// One HTTP cookie; see ZVHttpCookie.h.
#include "net/ZVHttpCookie.h"

#include "core/ZVBufferedString.h"
#include "core/internal/ZVAscii.h"
#include "net/ZVUrl.h"
#include "net/internal/ZVPublicSuffix.h"
#include "net/internal/ZVSameBytes.h"
#include "wince/internal/WinCETime.h"

#include <cstring>

namespace zorva {

namespace {

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The latest expiry a Max-Age gives: 9999-12-31 23:59:59 UTC, the last
// second the file's four-digit year can hold [s since 1970].
const int64_t kLatestExpiry = 253402300799LL;

// The current UTC time, all zero when the clock cannot be converted.
struct tm nowUtc() {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  const time_t now = zv_time(nullptr);
  if (const struct tm *g = zv_gmtime(&now))
    t = *g;
  return t;
}

// <0, 0, >0 as a is earlier than, equal to or later than b, field by field
// from the year down to the second.
int compareTimes(const struct tm &a, const struct tm &b) {
  const int fa[6] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
  const int fb[6] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
  for (int i = 0; i < 6; ++i)
    if (fa[i] != fb[i])
      return fa[i] < fb[i] ? -1 : 1;
  return 0;
}

// `count` digits at p; a blank may stand for the first one when
// `leadingBlank` (as "%e" writes a day).  -1 when they are not digits.
int readDigits(const char *p, unsigned int count, bool leadingBlank) {
  int v = 0;
  for (unsigned int i = 0; i < count; ++i) {
    if (i == 0 && leadingBlank && p[i] == ' ' && count > 1)
      continue;
    if (!zv_isDigit(p[i]))
      return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// A host written as an IPv4 address (digits and dots only, ending with a
// digit), in any of the forms a resolver reads.
bool isIPv4Host(const ZVString &host) {
  const unsigned int n = host.getLength();
  if (n == 0 || !zv_isDigit(host[n - 1]))
    return false;
  for (unsigned int i = 0; i < n; ++i)
    if (!zv_isDigit(host[i]) && host[i] != '.')
      return false;
  return true;
}

// The domain without its leading dots.
ZVSubString bareDomain(const ZVString &domain) {
  ZVSubString v(domain);
  unsigned int dots = 0;
  while (dots < v.length && v.data[dots] == '.')
    ++dots;
  v.consume(dots);
  return v;
}

// Whether `name` is `base` or ends with '.' followed by `base` (bytes).
bool onDotBoundary(const ZVSubString &name, const ZVSubString &base) {
  if (name.length == base.length)
    return base.length == 0 || std::memcmp(name.data, base.data, base.length) == 0;
  if (name.length <= base.length)
    return false;
  const unsigned int at = name.length - base.length;
  return name.data[at - 1] == '.' && std::memcmp(name.data + at, base.data, base.length) == 0;
}

// A string of the view; false when the allocation failed.
bool copyOf(const ZVSubString &v, ZVString &out) {
  out = ZVString(v.data, static_cast<int>(v.length));
  return v.length == 0 || !out.isNull();
}

}  // namespace

ZVHttpCookie::ZVHttpCookie() : m_secure(0), m_httpOnly(0), m_persistent(0) {
  std::memset(&m_expiry, 0, sizeof m_expiry);
}

ZVHttpCookie::ZVHttpCookie(const ZVUrl &url) : ZVHttpCookie() {
  m_domain = url.getHost();
  const ZVString &path = url.getPath();
  const int slash = ZVSubString(path).getLastIndexOf('/');
  if (slash < 0)
    m_path = ZVString("/");
  else
    m_path = ZVString(path.getChars(), slash);
}

// --- Parsing ---------------------------------------------------------------------

ZVHttpCookie::ParseResult ZVHttpCookie::parseValue(const ZVSubString &text) {
  ZVSubString rest = text;
  rest.trimStart();
  rest.trimEnd();
  if (rest.isEmpty())
    return PARSE_DONE;
  if (rest.getIndexOf('\n') >= 0)
    return PARSE_REFUSED;
  // Work on a copy, so that a refusal or a failed allocation changes nothing.
  ZVHttpCookie work(*this);
  bool first = true;
  while (rest.length > 0) {
    while (rest.length > 0 && zv_isBlank(rest.data[0]))
      rest.consume(1);
    const int semicolon = rest.getIndexOf(';');
    ZVSubString item(rest.data, semicolon < 0 ? rest.length : static_cast<unsigned int>(semicolon));
    rest.consume(semicolon < 0 ? rest.length : static_cast<unsigned int>(semicolon) + 1);
    const int equals = item.getIndexOf('=');
    if (first) {
      if (equals < 0)
        return PARSE_REFUSED;
      first = false;
      const unsigned int e = static_cast<unsigned int>(equals);
      if (!work.setNameValue(ZVSubString(item.data, e),
                             ZVSubString(item.data + e + 1, item.length - e - 1)))
        return PARSE_NO_MEMORY;
      continue;
    }
    if (equals >= 0) {
      const unsigned int e = static_cast<unsigned int>(equals);
      if (!work.applyAttribute(ZVSubString(item.data, e),
                               ZVSubString(item.data + e + 1, item.length - e - 1)))
        return PARSE_NO_MEMORY;
    } else if (item.equalsNoCase("httpOnly")) {
      work.m_httpOnly = 1;
    } else if (item.equalsNoCase("secure")) {
      work.m_secure = 1;
    }
  }
  *this = work;
  return PARSE_DONE;
}

bool ZVHttpCookie::setNameValue(const ZVSubString &name, const ZVSubString &value) {
  ZVSubString n = name, v = value;
  if (n.length > kMaxNameValueBytes) {
    n.length = kMaxNameValueBytes;
    v = ZVSubString();
  } else if (n.length + v.length > kMaxNameValueBytes) {
    v.length = kMaxNameValueBytes - n.length;
  }
  return copyOf(n, m_name) && copyOf(v, m_value);
}

bool ZVHttpCookie::applyAttribute(const ZVSubString &key, const ZVSubString &value) {
  if (key.equalsNoCase("domain"))
    return applyDomain(value);
  if (key.equalsNoCase("path"))
    return copyOf(value, m_path);
  if (key.equalsNoCase("expires"))
    parseExpires(value);
  else if (key.equalsNoCase("max-age"))
    applyMaxAge(value);
  return true;
}

bool ZVHttpCookie::applyDomain(const ZVSubString &value) {
  unsigned int dots = 0;
  for (unsigned int i = 0; i < value.length; ++i)
    dots += value.data[i] == '.';
  if (dots < 2 || isIPv4Host(m_domain))
    return true;
  ZVSubString bare = value;
  if (bare.length > 0 && bare.data[0] == '.')
    bare.consume(1);
  if (!onDotBoundary(ZVSubString(m_domain), bare) || zv_isPublicSuffix(bare))
    return true;
  if (m_domain.equalsSubString(value))
    return true;
  return copyOf(value, m_domain);
}

void ZVHttpCookie::applyMaxAge(const ZVSubString &value) {
  // An optional '-' and digits, saturating; no digits read as 0.
  ZVSubString digits = value;
  const bool negative = digits.length > 0 && digits.data[0] == '-';
  if (negative)
    digits.consume(1);
  int64_t age = 0;
  for (unsigned int i = 0; i < digits.length && zv_isDigit(digits.data[i]); ++i) {
    age = age * 10 + (digits.data[i] - '0');
    if (age > kLatestExpiry) {
      age = kLatestExpiry;
      break;
    }
  }
  if (negative)
    age = -age;
  // In 64 bits and kept within the years the file can write.
  int64_t when = static_cast<int64_t>(zv_time(nullptr)) + age;
  if (when < 0)
    when = 0;
  if (when > kLatestExpiry)
    when = kLatestExpiry;
  const time_t t = static_cast<time_t>(when);
  if (const struct tm *g = zv_gmtime(&t))
    m_expiry = *g;
  else
    std::memset(&m_expiry, 0, sizeof m_expiry);
  m_persistent = 1;
}

bool ZVHttpCookie::parseExpires(const ZVSubString &date) {
  if (date.length != 29)
    return false;
  const char *p = date.data;
  if (p[3] != ',' || p[4] != ' ' || p[16] != ' ' || p[19] != ':' || p[22] != ':' || p[25] != ' ')
    return false;
  if ((p[7] != ' ' && p[7] != '-') || (p[11] != ' ' && p[11] != '-'))
    return false;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::memcmp(p + 8, kMonths[i], 3) == 0)
      month = i;
  const int day = readDigits(p + 5, 2, true);
  const int year = readDigits(p + 12, 4, false);
  const int hour = readDigits(p + 17, 2, false);
  const int minute = readDigits(p + 20, 2, false);
  const int second = readDigits(p + 23, 2, false);
  if (month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
    return false;
  std::memset(&m_expiry, 0, sizeof m_expiry);
  m_expiry.tm_sec = second;
  m_expiry.tm_min = minute;
  m_expiry.tm_hour = hour;
  m_expiry.tm_mday = day;
  m_expiry.tm_mon = month;
  m_expiry.tm_year = year - 1900;
  m_persistent = 1;
  return true;
}

// --- Matching ----------------------------------------------------------------------

bool ZVHttpCookie::matches(const ZVUrl &url, bool excludeHttpOnly) const {
  if (excludeHttpOnly && m_httpOnly)
    return false;
  if (m_secure && !url.getScheme().equalsNoCase("https"))
    return false;
  if (m_domain.isEmpty())
    return url.getScheme().equalsNoCase("file");
  const ZVString &host = url.getHost();
  const bool domainMatch =
      host.equalsNoCase(m_domain) ||
      (m_domain.getLength() >= 2 && m_domain[0] == '.' && host.endsWithNoCase(ZVSubString(m_domain)));
  if (!domainMatch)
    return false;
  if (m_path == "/" && url.getPath().isEmpty())
    return true;
  return url.getPath().startsWith(ZVSubString(m_path));
}

bool ZVHttpCookie::isExpired() const {
  return m_persistent && compareTimes(m_expiry, nowUtc()) < 0;
}

bool ZVHttpCookie::isSameCookie(const ZVHttpCookie &existing, const ZVHttpCookie &incoming,
                                bool protect) {
  if (protect && (existing.m_httpOnly || existing.m_secure))
    return false;
  if (!zv_sameBytes(existing.m_name, incoming.m_name))
    return false;
  if (existing.m_domain.isEmpty() || incoming.m_domain.isEmpty())
    return existing.m_domain.isEmpty() && incoming.m_domain.isEmpty();
  return onDotBoundary(bareDomain(incoming.m_domain), bareDomain(existing.m_domain));
}

// --- The file line -------------------------------------------------------------------

ZVString ZVHttpCookie::serialise() const {
  ZVBufferedString line(64);
  bool ok = true;
  bool any = false;
  auto item = [&](const char *key, const ZVString &value) {
    if (any)
      ok = ok && line.append("; ");
    any = true;
    ok = ok && line.append(key) && line.append(value);
  };
  if (!m_domain.isEmpty())
    item("domain=", m_domain);
  // Always, even for an empty name: without it the next item would be read
  // back as the name and value.
  item("", m_name);
  ok = ok && line.append('=') && line.append(m_value);
  if (!m_domain.isEmpty())
    item("domain=", m_domain);
  // A domain cookie's empty path is written too: the loader would give it
  // "/" otherwise.
  if (!m_path.isEmpty() || !m_domain.isEmpty())
    item("path=", m_path);
  if (m_secure)
    item("secure", ZVString());
  if (m_httpOnly)
    item("httpOnly", ZVString());
  if (m_persistent) {
    // "%e" and "%Y" pad with blanks; the file writes digits there, so that
    // the date keeps its 29 bytes and reads back.
    char date[32];
    if (zv_strftime(date, sizeof date, "%e-%b-%Y %H:%M:%S", &m_expiry) == 0 ||
        std::strlen(date) != 20)
      return ZVString();
    static const unsigned int kPadded[] = {0, 7, 8, 9};  // day, year
    for (unsigned int i : kPadded)
      if (date[i] == ' ')
        date[i] = '0';
    item("expires=..., ", ZVString());
    ok = ok && line.append(ZVSubString(date, 20)) && line.append(" GMT");
  }
  if (!ok)
    return ZVString();
  return ZVString(line.getChars(), static_cast<int>(line.getLength()));
}

}  // namespace zorva
