// One authentication session; see ZVHttpAuthSession.h.
#include "net/ZVHttpAuthSession.h"

#include "core/ZVBase64.h"
#include "core/ZVBufferedString.h"
#include "core/ZVFormatter.h"
#include "core/internal/ZVAscii.h"
#include "net/ZVMD5.h"
#include "net/ZVRandomBytes.h"
#include "net/internal/ZVAuthTestSeam.h"
#include "net/internal/ZVSameBytes.h"

#include <cstring>

namespace zorva {

namespace {

#ifdef ZV_TEST_SEAM
char *gSeamNonce = nullptr;
#endif

// The parts joined into one string; the null string when memory ran out.
ZVString joined(const ZVSubString *parts, unsigned int count) {
  ZVBufferedString text;
  unsigned int total = 0;
  for (unsigned int i = 0; i < count; ++i)
    total += parts[i].length;
  if (!text.reserve(total))
    return ZVString();
  for (unsigned int i = 0; i < count; ++i)
    text.append(parts[i]);
  return ZVString(text.getChars(), static_cast<int>(text.getLength()));
}

// MD5 hex of the parts joined by ':'; the null string on any failure.
ZVString md5OfFields(const ZVSubString *fields, unsigned int count) {
  ZVSubString parts[13];
  unsigned int n = 0;
  for (unsigned int i = 0; i < count && n + 2 <= sizeof parts / sizeof parts[0]; ++i) {
    if (i > 0)
      parts[n++] = ZVSubString(":", 1);
    parts[n++] = fields[i];
  }
  const ZVString text = joined(parts, n);
  if (text.isNull() && n > 0)
    return ZVString();
  return zv_md5Hex(ZVSubString(text));
}

bool holdsLineBreak(const ZVString &s) {
  const ZVSubString v(s);
  return v.getIndexOf('\r') >= 0 || v.getIndexOf('\n') >= 0;
}

}  // namespace

#ifdef ZV_TEST_SEAM
void ZVAuthTestSeam::setClientNonce(const char *cnonce) {
  ZVString::freeCString(gSeamNonce);
  gSeamNonce = cnonce ? ZVString(cnonce).toCString() : nullptr;
}
#endif

ZVHttpAuthSession::ZVHttpAuthSession(Scheme scheme, const ZVString &realm, const ZVString &user,
                                     const ZVString &secret)
    : m_scheme(scheme),
      m_realm(realm),
      m_user(user),
      m_secret(secret),
      m_qop(QOP_NONE),
      m_algorithm(ALGORITHM_MD5),
      m_nonceCount(0) {}

// --- The challenge's values --------------------------------------------------------

bool ZVHttpAuthSession::update(const ZVUrl &url, const ZVSubString &nonce, const ZVSubString &opaque,
                               Qop qop, Algorithm algorithm, const ZVSubString &domain) {
  m_opaque = ZVString(opaque.data, static_cast<int>(opaque.length));
  m_qop = qop;
  m_algorithm = algorithm;
  if (m_scheme == SCHEME_DIGEST) {
    if (!m_nonce.isEmpty() && m_nonce.equalsSubString(nonce)) {
      ++m_nonceCount;
    } else {
      m_nonceCount = 1;
      m_nonce = ZVString(nonce.data, static_cast<int>(nonce.length));
      if (!makeClientNonce())
        return false;
    }
  }
  if ((opaque.length > 0 && m_opaque.isNull()) ||
      (m_scheme == SCHEME_DIGEST && nonce.length > 0 && m_nonce.isNull()))
    return false;
  return domain.isEmpty() ? addOrigin(url) : addDomain(url, domain);
}

bool ZVHttpAuthSession::makeClientNonce() {
#ifdef ZV_TEST_SEAM
  if (gSeamNonce) {
    m_clientNonce = ZVString(gSeamNonce);
    return !m_clientNonce.isNull();
  }
#endif
  unsigned char bytes[16];
  if (!zv_randomBytes(bytes, sizeof bytes))
    return false;
  m_clientNonce = zv_lowerHex(bytes, sizeof bytes);
  return !m_clientNonce.isNull();
}

bool ZVHttpAuthSession::addOrigin(const ZVUrl &url) {
  ZVUrl origin;
  origin.setScheme(url.getScheme());
  origin.setHost(url.getHost());
  origin.setPort(url.getPort());
  return m_space.append(origin);
}

bool ZVHttpAuthSession::addDomain(const ZVUrl &url, const ZVSubString &domain) {
  ZVSubString list = domain;
  if (list.length > 0 && list.data[0] == '"') {
    if (list.length < 2 || list.data[list.length - 1] != '"')
      return false;
    list = ZVSubString(list.data + 1, list.length - 2);
  }
  const uint32_t port = effectivePort(url);
  bool any = false;
  while (list.length > 0) {
    unsigned int n = 0;
    while (n < list.length && !zv_isBlank(list.data[n]))
      ++n;
    const ZVSubString token(list.data, n);
    list.consume(n);
    while (list.length > 0 && zv_isBlank(list.data[0]))
      list.consume(1);
    if (token.isEmpty())
      continue;
    const ZVUrl target(url, ZVUrl(token, false));
    // Basic sends the password itself: only the challenged origin may see it.
    if (m_scheme == SCHEME_BASIC &&
        (!zv_sameBytes(target.getScheme(), url.getScheme()) ||
         !zv_sameBytes(target.getHost(), url.getHost()) ||
         effectivePort(target) != port))
      continue;
    if (!m_space.append(target))
      return false;
    any = true;
  }
  return any || addOrigin(url);
}

// --- Coverage ---------------------------------------------------------------------

uint32_t ZVHttpAuthSession::effectivePort(const ZVUrl &url) {
  if (url.getPort() != 0)
    return url.getPort();
  if (url.getScheme() == "http")
    return 80;
  if (url.getScheme() == "https")
    return 443;
  return 0;
}

bool ZVHttpAuthSession::covers(const ZVUrl &url) const {
  const uint32_t port = effectivePort(url);
  for (unsigned int i = m_space.getCount(); i-- > 0;) {
    const ZVUrl &s = m_space[i];
    if (zv_sameBytes(s.getScheme(), url.getScheme()) && zv_sameBytes(s.getHost(), url.getHost()) &&
        effectivePort(s) == port && url.getPath().startsWith(ZVSubString(s.getPath())))
      return true;
  }
  return false;
}

bool ZVHttpAuthSession::matches(const ZVUrl &url, const ZVString &realm) const {
  return covers(url) && zv_sameBytes(m_realm, realm);
}

// --- The header --------------------------------------------------------------------

ZVString ZVHttpAuthSession::addAuthorization(const ZVSubString &method, const ZVUrl &url,
                                             const ZVSubString &body) {
  ZVString header;
  if (m_scheme == SCHEME_BASIC)
    header = basicAuthorization();
  else if (m_scheme == SCHEME_DIGEST)
    header = digestAuthorization(method, url, body);
  return holdsLineBreak(header) ? ZVString() : header;
}

ZVString ZVHttpAuthSession::basicAuthorization() const {
  const ZVSubString credentials[] = {ZVSubString(m_user), ZVSubString(":", 1), ZVSubString(m_secret)};
  const ZVString plain = joined(credentials, 3);
  const ZVString encoded = zv_base64_encode(ZVSubString(plain));
  if (encoded.isNull())
    return ZVString();
  const ZVSubString parts[] = {ZVSubString("Authorization: Basic "), ZVSubString(encoded)};
  return joined(parts, 2);
}

ZVString ZVHttpAuthSession::digestAuthorization(const ZVSubString &method, const ZVUrl &url,
                                                const ZVSubString &body) {
  char nc[9];
  nc[zv_formatUnsignedPadded(nc, 8, m_nonceCount, 8)] = '\0';
  ++m_nonceCount;
  const ZVSubString ncText(nc, 8);

  // The request line's target.
  const ZVSubString path = url.getPath().isEmpty() ? ZVSubString("/", 1) : ZVSubString(url.getPath());
  const bool query = !url.getQuery().isEmpty();
  const ZVSubString uriParts[] = {path, ZVSubString(query ? "?" : ""), ZVSubString(url.getQuery())};
  const ZVString uri = joined(uriParts, 3);

  ZVString ha1 = m_secret;
  if (m_algorithm == ALGORITHM_MD5_SESS) {
    const ZVSubString f[] = {ZVSubString(m_secret), ZVSubString(m_nonce), ZVSubString(m_clientNonce)};
    ha1 = md5OfFields(f, 3);
  }
  ZVString ha2;
  if (m_qop == QOP_AUTH_INT) {
    const ZVString bodyHash = zv_md5Hex(body);
    const ZVSubString f[] = {method, ZVSubString(uri), ZVSubString(bodyHash)};
    ha2 = bodyHash.isNull() ? ZVString() : md5OfFields(f, 3);
  } else {
    const ZVSubString f[] = {method, ZVSubString(uri)};
    ha2 = md5OfFields(f, 2);
  }
  const ZVSubString qopValue(m_qop == QOP_AUTH_INT ? "auth-int" : "auth");
  ZVString response;
  if (m_qop == QOP_NONE) {
    const ZVSubString f[] = {ZVSubString(ha1), ZVSubString(m_nonce), ZVSubString(ha2)};
    response = md5OfFields(f, 3);
  } else {
    const ZVSubString f[] = {ZVSubString(ha1),        ZVSubString(m_nonce), ncText,
                             ZVSubString(m_clientNonce), qopValue,         ZVSubString(ha2)};
    response = md5OfFields(f, 6);
  }
  if (uri.isNull() || ha1.isNull() || ha2.isNull() || response.isNull())
    return ZVString();

  const bool withQop = m_qop != QOP_NONE;
  const bool withOpaque = !m_opaque.isEmpty();
  const ZVSubString parts[] = {
      ZVSubString("Authorization: Digest username=\""), ZVSubString(m_user),
      ZVSubString("\", realm=\""), ZVSubString(m_realm),
      ZVSubString("\", nonce=\""), ZVSubString(m_nonce),
      ZVSubString("\", uri=\""), ZVSubString(uri), ZVSubString("\""),
      ZVSubString(!withQop ? "" : m_qop == QOP_AUTH ? ", qop=\"auth\", nc=" : ", qop=\"auth-int\", nc="),
      withQop ? ncText : ZVSubString(),
      ZVSubString(", cnonce=\""), ZVSubString(m_clientNonce),
      ZVSubString("\", response=\""), ZVSubString(response),
      ZVSubString("\", algorithm="),
      ZVSubString(m_algorithm == ALGORITHM_MD5_SESS ? "MD5-SESS" : "MD5"),
      ZVSubString(withOpaque ? ", opaque=\"" : ""), ZVSubString(m_opaque),
      ZVSubString(withOpaque ? "\"" : ""),
  };
  return joined(parts, sizeof parts / sizeof parts[0]);
}

}  // namespace zorva
