// Small pieces of HTTP/1.1 message syntax (RFC 9110, RFC 9112) shared by the
// request, the connection and its tests.  Bytes, no allocation.
#ifndef ZV_NET_INTERNAL_ZVHTTPSYNTAX_H
#define ZV_NET_INTERNAL_ZVHTTPSYNTAX_H

#include "core/ZVSubString.h"
#include "core/internal/ZVAscii.h"

namespace zorva {

// tchar of RFC 9110 section 5.6.2.
inline bool zv_isHttpTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return true;
  switch (c) {
  case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
  case '-': case '.': case '^': case '_': case '`': case '|': case '~':
    return true;
  default:
    return false;
  }
}

// A non-empty run of tchar.
inline bool zv_isHttpToken(const ZVSubString &s) {
  if (s.isEmpty())
    return false;
  for (unsigned int i = 0; i < s.getLength(); ++i)
    if (!zv_isHttpTokenChar(s[i]))
      return false;
  return true;
}

// True when a header line is the field `name` (letters folded, no blank
// before the colon); `value` then gets the text after the colon with spaces
// and tabs trimmed at both ends.
inline bool zv_httpFieldValue(const ZVSubString &line, const char *name, ZVSubString &value) {
  unsigned int n = 0;
  while (name[n])
    ++n;
  if (line.getLength() <= n || line[n] != ':' || !zv_equalsFolded(line.getChars(), name, n))
    return false;
  unsigned int b = n + 1, e = line.getLength();
  while (b < e && (line[b] == ' ' || line[b] == '\t'))
    ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t'))
    --e;
  value = ZVSubString(line.getChars() + b, e - b);
  return true;
}

}  // namespace zorva

#endif  // ZV_NET_INTERNAL_ZVHTTPSYNTAX_H
