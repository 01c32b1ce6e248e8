// URLs: the one URL type of the library.
//
// A ZVUrl holds eight fields: scheme, user, password, host, port, path,
// query and fragment.  The strings are shared ZVStrings, so a copy is cheap
// and a URL stays on one thread.  An empty field and a missing one are the
// same thing (an empty query is no query).  After a parse no string field
// holds a byte below 0x20; bytes from 0x80 up are kept as they are.
//
// Parsing is lenient: it never fails, never changes letter case and decodes
// nothing; text that does not look like a URL lands in the path.
//   - The scheme is the text before the first ':' when no '?' or '#' comes
//     before it and the text does not start with '/' ('a/b:c' has the
//     scheme "a/b"; '#a:b' is a fragment, '/wiki/File:x' a path).
//   - After the scheme, one '/' or none means no authority; exactly three
//     mean an empty authority and a path from the third '/'; two, or four
//     and more, are all skipped and an authority follows
//     ('file:////server/share' has the host "server").
//   - The authority ends at the first '/', '?' or '#'.  Its first '@' ends
//     the user information (user, ':', password); in the rest the first ':'
//     ends the host, and the port is the value of the digits after it, kept
//     to 16 bits (':70000' is 4464; no digits, or too many, give 0).  No
//     IPv6 literals.  A path of just '/' after an authority is the empty
//     path, so 'http://h/' and 'http://h' are one URL, as are 'http://h/?x'
//     and 'http://h?x'.
//   - Text without a scheme has no authority: '//h/x' is a path until it is
//     resolved against a base with a scheme.
//   - For the scheme "data" all that follows "data:" is the path.
//
// Resolution follows RFC 3986 section 5.2, except that a reference with a
// scheme or an authority is taken exactly as it is (its dot segments stay),
// and that an empty query is no query ("?" against a base keeps the base's
// query).  A fragment-only reference stays in the base document.
//
// toString writes text that parses back to an equal URL, for every URL that
// parsing or resolution makes.  The one exception is a data: URL that got a
// query, fragment or authority from resolving against a data: base: those
// are written after its path and read back as part of it.  Fields set one
// by one are written as they are, without checks.
#ifndef ZV_NET_ZVURL_H
#define ZV_NET_ZVURL_H

#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <cstdint>

namespace zorva {

class ZVUrl {
public:
  ZV_MEMORY_OPERATORS

  ZVUrl() : m_port(0) {}
  // Parses the text.  With encode set the path, fragment and query are
  // percent-encoded (percentEncode) before control bytes are stripped; only
  // an HTTP redirect target asks for it.
  ZVUrl(const ZVSubString &text, bool encode);
  ZVUrl(const ZVString &text, bool encode) : ZVUrl(ZVSubString(text), encode) {}
  ZVUrl(const char *text, bool encode) : ZVUrl(ZVSubString(text), encode) {}
  // The reference resolved against the base.  A failed allocation leaves
  // the result's path empty.
  ZVUrl(const ZVUrl &base, const ZVUrl &reference);

  // All eight fields, strings byte for byte (so "HTTP" is not "http").
  bool operator==(const ZVUrl &o) const;
  bool operator!=(const ZVUrl &o) const { return !(*this == o); }

  // The URL as text, with the fragment only when asked.  Nothing is escaped
  // or unescaped; an empty path is written as nothing.  The null string for
  // an empty URL or a failed allocation.
  ZVString toString(bool withFragment) const;

  // A URL from a text that may be a URL or a local path: "" (or null) gives
  // the empty URL, text beginning "http:" or "https:" (any case) is parsed,
  // anything else goes through pathToUrlString first.
  static ZVUrl createFromPath(const char *arg);
  // The file: URL text of a local path, as the platform object converts it
  // (ZVPlatform::pathToUrlString); empty without a platform object.
  static ZVString pathToUrlString(const char *path);
  // The local path of a file: URL, converted without its fragment by the
  // platform layer, which defines it (wince/); the empty string when the URL
  // names no local file.
  ZVString toPlatformFilename() const;

  // Whether the byte may stand in a URL as it is: letters, digits and
  // - _ . ~ ! # $ & ' ( ) * + , / : ; = ? @ [ ].
  static bool isUrlChar(unsigned char c);
  // Every byte that is not a URL character becomes '%' and two lower-case
  // hex digits, except a '%' that already starts an escape ('%' and two hex
  // digits), which stays.  The same string when nothing changes; the null
  // string when the allocation fails.
  static ZVString percentEncode(const ZVString &s);
  // RFC 3986's remove_dot_segments over the `length` bytes at p, in place;
  // `length` becomes the new length (never longer).  A path that does not
  // begin with '/' stays relative: a ".." with nothing left to remove is
  // kept ('a/../../b' gives '../b').
  static void removeDotSegments(char *p, unsigned int &length);

  const ZVString &getScheme() const { return m_scheme; }
  const ZVString &getUser() const { return m_user; }
  const ZVString &getPassword() const { return m_password; }
  const ZVString &getHost() const { return m_host; }
  // 0 means the scheme's default port.
  uint16_t getPort() const { return m_port; }
  const ZVString &getPath() const { return m_path; }
  const ZVString &getQuery() const { return m_query; }
  const ZVString &getFragment() const { return m_fragment; }

  void setScheme(const ZVString &s) { m_scheme = s; }
  void setUser(const ZVString &s) { m_user = s; }
  void setPassword(const ZVString &s) { m_password = s; }
  void setHost(const ZVString &s) { m_host = s; }
  void setPort(uint16_t port) { m_port = port; }
  void setPath(const ZVString &s) { m_path = s; }
  void setQuery(const ZVString &s) { m_query = s; }
  void setFragment(const ZVString &s) { m_fragment = s; }

  // A user, password, host or port is set.
  bool hasAuthority() const {
    return !m_user.isEmpty() || !m_password.isEmpty() || !m_host.isEmpty() || m_port != 0;
  }

private:
  class Parser;

  // An empty path in place of a lone '/' after an authority.
  void dropLoneSlash();
  // The base's directory joined with a relative reference path, dot
  // segments removed.
  static ZVString mergedPath(const ZVUrl &base, const ZVString &path);

  // Declared in field order; destroyed in reverse (fragment first).
  ZVString m_scheme;
  ZVString m_user;
  ZVString m_password;
  ZVString m_host;
  uint16_t m_port;
  ZVString m_path;
  ZVString m_query;
  ZVString m_fragment;
};

}  // namespace zorva

#endif  // ZV_NET_ZVURL_H
