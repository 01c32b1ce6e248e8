// The TLS client context and its session cache.  See ZVSslContext.h.
#include "net/ZVSslContext.h"

#include "core/ZVConfigDB.h"
#include "net/ZVSslSocket.h"
#include "platform/ZVPlatform.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace zorva {

namespace {

ZVSslContext *gInstance = nullptr;

void log(const char *message) {
  if (ZVPlatformPublic *p = ZVPlatformPublic::instance())
    p->print(LOG_ERROR, "%s\n", message);
}

// A configured path as a C string (freed with ZVString::freeCString) in
// `path`; null when the key is absent or empty (`present` false) or holds a
// NUL byte (`present` true).  False only when memory ran out.
bool configPath(const char *key, char *&path, bool &present) {
  path = nullptr;
  ZVConfigDB *config = ZVConfigDB::instance();
  if (!config)
    return false;
  ZVString value;
  present = config->get(key, value) && !value.isEmpty();
  if (!present)
    return true;
  for (unsigned int i = 0; i < value.getLength(); ++i)
    if (value[i] == '\0')
      return true;
  path = value.toCString();
  return path != nullptr;
}

bool verificationOff() {
  ZVConfigDB *config = ZVConfigDB::instance();
  bool verify = true;
  return config && config->get("ssl.verify", verify) && !verify;
}

}  // namespace

ZVSslContext *ZVSslContext::instance() {
  if (!gInstance) {
    gInstance = new ZVSslContext();
    if (gInstance && !gInstance->setUp()) {
      delete gInstance;  // out of memory: the next call tries again
      gInstance = nullptr;
    }
  }
  return gInstance;
}

void ZVSslContext::destroyInstance() {
  delete gInstance;
  gInstance = nullptr;
}

ZVSslContext::ZVSslContext() : m_context(nullptr) {}

ZVSslContext::~ZVSslContext() {
  for (unsigned int i = 0; i < m_sessions.getCount(); ++i)
    SSL_SESSION_free(m_sessions[i].session);
  m_sessions.clear();
  SSL_CTX_free(m_context);
}

bool ZVSslContext::setUp() {
  if (!OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr))
    return true;
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx)
    return true;
  // The library's lowest protocol version stays; SSLv3 is refused even
  // where a build still has it.
  SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_NO_SSLv3);
  // A write that could not finish is retried with the unsent rest, which
  // may sit at another address once the caller's buffer has moved.
  SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  bool present, crlPresent;
  char *cafile = nullptr, *capath = nullptr, *crlfile = nullptr;
  if (!configPath("ssl.cafile", cafile, present) || !configPath("ssl.capath", capath, present) ||
      !configPath("ssl.crlfile", crlfile, crlPresent)) {
    ZVString::freeCString(cafile);
    ZVString::freeCString(capath);
    SSL_CTX_free(ctx);
    return false;
  }
  const bool loaded = (cafile || capath) && SSL_CTX_load_verify_locations(ctx, cafile, capath) == 1;
  ZVString::freeCString(cafile);
  ZVString::freeCString(capath);
  if (!loaded) {
    ERR_clear_error();
    ZVString::freeCString(crlfile);
    SSL_CTX_free(ctx);
    log("TLS unavailable: no trusted certificates (ssl.cafile, ssl.capath) could be loaded");
    return true;
  }

  if (verificationOff()) {
    log("TLS: server certificates are not verified (ssl.verify is false)");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  } else {
    if (crlPresent) {
      X509_STORE *store = SSL_CTX_get_cert_store(ctx);
      X509_LOOKUP *lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
      if (!crlfile || !lookup || X509_load_crl_file(lookup, crlfile, X509_FILETYPE_PEM) <= 0) {
        ERR_clear_error();
        log("TLS: the revocation lists (ssl.crlfile) could not be loaded; no server will verify");
      }
      // Set whether or not the lists loaded: without them every chain
      // fails its revocation check instead of passing unchecked.
      X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  }
  ZVString::freeCString(crlfile);
  m_context = ctx;
  return true;
}

int ZVSslContext::findSession(const ZVString &host, unsigned short port,
                              const ZVString &originHost, unsigned short originPort) const {
  for (unsigned int i = 0; i < m_sessions.getCount(); ++i) {
    const ZVSslSessionEntry &e = m_sessions[i];
    if (e.port == port && e.originPort == originPort && e.host == host &&
        e.originHost == originHost)
      return static_cast<int>(i);
  }
  return -1;
}

bool ZVSslContext::hasCachedSession(const ZVString &host, unsigned short port,
                                    const ZVString &originHost, unsigned short originPort) const {
  return findSession(host, port, originHost, originPort) >= 0;
}

namespace {

// The origin's identity for verification: an address is matched against
// the certificate's IP addresses, a name against its DNS names and sent as
// SNI.  False when the host cannot be expressed (a NUL byte, no memory).
bool setIdentity(SSL *ssl, const ZVString &host) {
  unsigned int start = 0, length = host.getLength();
  if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
    start = 1;  // an IPv6 literal as a URL writes it
    length -= 2;
  }
  if (length == 0)
    return false;
  for (unsigned int i = 0; i < length; ++i)
    if (host[start + i] == '\0')
      return false;
  char *name = ZVString(host.getChars() + start, static_cast<int>(length)).toCString();
  if (!name)
    return false;
  bool ok;
  if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name) == 1) {
    ok = true;
  } else {
    ERR_clear_error();
    ok = SSL_set1_host(ssl, name) == 1 && SSL_set_tlsext_host_name(ssl, name) == 1;
  }
  ZVString::freeCString(name);
  return ok;
}

}  // namespace

SSL *ZVSslContext::newSession(ZVSslSocket *socket) {
  if (!m_context || !socket)
    return nullptr;
  SSL *ssl = SSL_new(m_context);
  if (!ssl)
    return nullptr;
  if (!setIdentity(ssl, socket->getOriginHost())) {
    ERR_clear_error();
    SSL_free(ssl);
    return nullptr;
  }
  const int i = findSession(socket->getHost(), socket->getPort(), socket->getOriginHost(),
                            socket->getOriginPort());
  if (i >= 0) {
    SSL_SESSION *session = m_sessions[static_cast<unsigned int>(i)].session;
    SSL_set_session(ssl, session);
    SSL_SESSION_free(session);
    m_sessions.removeAt(static_cast<unsigned int>(i));
  }
  return ssl;
}

void ZVSslContext::releaseSession(ZVSslSocket *socket, SSL *ssl) {
  if (!ssl)
    return;
  SSL_SESSION *session = SSL_get1_session(ssl);
  // OpenSSL keeps a session resumable only when the connection ended in
  // order: shut down here, or closed by the peer's close_notify (nothing
  // more need be sent then).  A connection that failed spoils its session.
  if (socket && socket->isConnected())
    SSL_shutdown(ssl);
  else if (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN)
    SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  SSL_free(ssl);
  ERR_clear_error();
  if (session && SSL_SESSION_is_resumable(session) && socket) {
    if (m_sessions.getCount() >= kMaxSessions) {
      SSL_SESSION_free(m_sessions[0].session);
      m_sessions.removeAt(0);
    }
    ZVSslSessionEntry entry = {socket->getHost(), socket->getPort(), socket->getOriginHost(),
                               socket->getOriginPort(), session};
    if (m_sessions.append(entry))
      session = nullptr;  // the cache's now
  }
  SSL_SESSION_free(session);
}

}  // namespace zorva
