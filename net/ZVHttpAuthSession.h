// One live authentication session: a protection space (the URLs it covers)
// with the credentials and server values that produce the "Authorization"
// request header for HTTP Basic (RFC 7617) or Digest (RFC 2617: MD5 and
// MD5-sess, qop "auth" and "auth-int").
//
// Life: the authentication store makes a session for a challenge, calls
// update with the challenge's values (again for each stale challenge),
// owns it and deletes it when a fresh challenge for the same space and
// realm replaces it, or when the store goes.  The HTTP connection asks the
// store for the session that covers a request and calls addAuthorization.
//
// A Basic session covers only the origin (scheme, host, effective port) of
// the request that was challenged: a "domain" list naming other origins is
// not followed there, so a password never travels to another server.
// Digest sessions grow by every "domain" URL.  The secret of a Digest
// session is HA1 (32 lower-case hexadecimal digits), of a Basic one the
// password.  Headers hold no CR or LF: one that would is not made.
//
// Main thread only.
#ifndef ZV_NET_ZVHTTPAUTHSESSION_H
#define ZV_NET_ZVHTTPAUTHSESSION_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "net/ZVUrl.h"

#include <cstdint>

namespace zorva {

class ZVHttpAuthSession {
public:
  ZV_MEMORY_OPERATORS

  enum Scheme : uint32_t {
    SCHEME_BASIC = 0,
    SCHEME_DIGEST = 1,
  };
  enum Qop : uint32_t {
    QOP_NONE = 0,
    QOP_AUTH = 1,
    QOP_AUTH_INT = 2,
  };
  enum Algorithm : uint32_t {
    ALGORITHM_MD5 = 0,
    ALGORITHM_MD5_SESS = 1,
  };

  ZVHttpAuthSession(Scheme scheme, const ZVString &realm, const ZVString &user,
                    const ZVString &secret);
  ZVHttpAuthSession(const ZVHttpAuthSession &) = delete;
  ZVHttpAuthSession &operator=(const ZVHttpAuthSession &) = delete;

  // Takes a challenge's values.  Digest: the same non-empty nonce again
  // moves the nonce count on by one; a new nonce restarts it at 1 with a
  // new client nonce.  Then the space grows by the request's origin (an
  // empty domain) or by each blank-separated URL of the domain (quoted or
  // not), resolved against the request URL.  False when the client nonce
  // could not be made, a quoted domain lacks its closing quote, or memory
  // ran out; what was taken before stays.
  bool update(const ZVUrl &url, const ZVSubString &nonce, const ZVSubString &opaque, Qop qop,
              Algorithm algorithm, const ZVSubString &domain);
  // 16 random bytes as 32 lower-case hexadecimal digits; false when the
  // random source fails.
  bool makeClientNonce();

  // Whether a space URL has the request's scheme and host (bytes), its
  // effective port and a path the request's path starts with; tried from
  // the last URL to the first.  False with an empty space.
  bool covers(const ZVUrl &url) const;
  // Covers the URL and has exactly this realm.
  bool matches(const ZVUrl &url, const ZVString &realm) const;

  // The header line without its CR LF: Basic or Digest; the empty string for
  // another scheme, when memory ran out, or when the line would hold CR or
  // LF.  `body` is the request's entity body, hashed for qop "auth-int".
  ZVString addAuthorization(const ZVSubString &method, const ZVUrl &url,
                            const ZVSubString &body = ZVSubString());
  // "Authorization: Basic " and base64 of user ':' secret.
  ZVString basicAuthorization() const;
  // The Digest header for the request; every call uses the next nonce count.
  ZVString digestAuthorization(const ZVSubString &method, const ZVUrl &url,
                               const ZVSubString &body);

  // The port a URL reaches: its own, else 80 for "http" and 443 for "https"
  // (lower case), else 0.
  static uint32_t effectivePort(const ZVUrl &url);

  Scheme getScheme() const { return m_scheme; }
  const ZVString &getRealm() const { return m_realm; }
  const ZVString &getUser() const { return m_user; }
  const ZVString &getSecret() const { return m_secret; }
  Qop getQop() const { return m_qop; }
  Algorithm getAlgorithm() const { return m_algorithm; }
  const ZVString &getNonce() const { return m_nonce; }
  uint32_t getNonceCount() const { return m_nonceCount; }
  const ZVString &getOpaque() const { return m_opaque; }
  const ZVString &getClientNonce() const { return m_clientNonce; }
  const ZVArray<ZVUrl, 1> &getSpace() const { return m_space; }

private:
  bool addOrigin(const ZVUrl &url);
  bool addDomain(const ZVUrl &url, const ZVSubString &domain);

  Scheme m_scheme;
  ZVString m_realm;
  ZVString m_user;
  ZVString m_secret;  // Basic: the password; Digest: HA1
  Qop m_qop;
  Algorithm m_algorithm;
  ZVString m_nonce;
  uint32_t m_nonceCount;  // the next nc value
  ZVString m_opaque;      // empty: none
  ZVString m_clientNonce;
  ZVArray<ZVUrl, 1> m_space;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPAUTHSESSION_H
