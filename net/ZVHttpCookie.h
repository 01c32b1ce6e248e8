// One HTTP cookie: made for the URL that set it, filled from a Set-Cookie
// value, matched against request URLs, written to and read from a line of
// the cookie file.
//
// Names, values and paths are exact bytes (case-sensitive, never trimmed
// inside); domains compare ignoring case when matching a URL and exactly
// when a Domain attribute or a replacement is judged.  The expiry is a
// broken-down UTC time (struct tm: month 0-11, year minus 1900) and counts
// only when the cookie is persistent; times come from the port's clock
// (zv_time, zv_gmtime), whole seconds.
//
// A Domain attribute is taken only when it has two dots or more, lies on a
// '.' boundary of the cookie's host ("example.com" or ".example.com" for
// the host "a.example.com", never for "badexample.com"), names no public
// suffix and the host is not an IPv4 address; otherwise it is ignored.
// A Set-Cookie value holding a line feed is refused whole: it would split a
// line of the cookie file.
//
// Not checked: the characters of names and values (anything but ';' and
// LF), the letters of dates' weekday and zone, the scheme of the setting URL.
#ifndef ZV_NET_ZVHTTPCOOKIE_H
#define ZV_NET_ZVHTTPCOOKIE_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cstdint>
#include <ctime>

namespace zorva {

class ZVUrl;

class ZVHttpCookie {
public:
  ZV_MEMORY_OPERATORS

  // The most bytes name and value keep together.
  static const unsigned int kMaxNameValueBytes = 4096;

  // An empty cookie: no domain, no path (the file loader fills them).
  ZVHttpCookie();
  // Name and value empty, flags clear; the domain is the URL's host and the
  // path the URL's path up to (not including) its last '/' ("/" when the
  // path is empty or holds no '/').
  explicit ZVHttpCookie(const ZVUrl &url);
  ZVHttpCookie(const ZVHttpCookie &o) = default;
  ZVHttpCookie &operator=(const ZVHttpCookie &o) = default;

  enum ParseResult {
    PARSE_DONE = 0,       // applied (an empty or blank value changes nothing)
    PARSE_REFUSED = 1,    // the first item has no '=', or a line feed: unchanged
    PARSE_NO_MEMORY = 2,  // an allocation failed: unchanged
  };
  // Applies a Set-Cookie value.
  ParseResult parseValue(const ZVSubString &value);
  // parseValue answering PARSE_DONE.
  bool parse(const ZVSubString &value) { return parseValue(value) == PARSE_DONE; }
  bool parseString(const ZVString &value) { return parse(ZVSubString(value)); }

  // Reads 'Wdy, DD Mon YYYY HH:MM:SS GMT' (exactly 29 bytes; '-' may stand
  // for the spaces around the month; a blank may stand for the day's first
  // digit, as "%e" writes it) into the expiry and makes the cookie
  // persistent.  False, changing nothing, for any other text.
  bool parseExpires(const ZVSubString &date);

  // Whether the cookie is sent with a request for the URL.
  bool matches(const ZVUrl &url, bool excludeHttpOnly) const;
  // Persistent and its expiry strictly before the current UTC second.
  bool isExpired() const;
  // Whether `existing` is replaced by `incoming` in the store: the names
  // are equal, both have a domain or neither has, and the incoming domain
  // (leading dots aside) is the existing one or lies below it on a '.'
  // boundary.  Paths are not compared.  With `protect`, an httpOnly or
  // secure existing cookie is never replaced.
  static bool isSameCookie(const ZVHttpCookie &existing, const ZVHttpCookie &incoming,
                           bool protect);

  // The cookie-file line (without its LF): "domain=" and the domain (for the
  // loader), name=value, "domain=", "path=", "secure", "httpOnly" and
  // "expires=..., DD-Mon-YYYY HH:MM:SS GMT", joined by "; ", each but
  // name=value (always) and path= (always for a cookie with a domain) only
  // when set.  The null string when memory ran out.
  // Meaningful for persistent cookies.
  ZVString serialise() const;

  const ZVString &getName() const { return m_name; }
  const ZVString &getValue() const { return m_value; }
  const ZVString &getDomain() const { return m_domain; }
  const ZVString &getPath() const { return m_path; }
  const struct tm &getExpiry() const { return m_expiry; }
  bool isSecure() const { return m_secure != 0; }
  bool isHttpOnly() const { return m_httpOnly != 0; }
  bool isPersistent() const { return m_persistent != 0; }

  void setDomain(const ZVString &domain) { m_domain = domain; }
  void setPath(const ZVString &path) { m_path = path; }

private:
  // False when memory ran out.
  bool applyAttribute(const ZVSubString &key, const ZVSubString &value);
  bool applyDomain(const ZVSubString &value);
  void applyMaxAge(const ZVSubString &value);
  // False when memory ran out.
  bool setNameValue(const ZVSubString &name, const ZVSubString &value);

  ZVString m_name;
  ZVString m_value;
  ZVString m_domain;  // empty for cookies of "file" URLs
  ZVString m_path;    // empty matches every path
  struct tm m_expiry;
  uint8_t m_secure;
  uint8_t m_httpOnly;
  uint8_t m_persistent;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPCOOKIE_H
