// The process-wide TLS client context over OpenSSL and its small cache of
// TLS sessions for resuming connections.
//
// Set-up (first instance()) reads the configuration keys once:
//   "ssl.cafile"   a PEM file of trusted certificates;
//   "ssl.capath"   a directory of them (OpenSSL's hashed names);
//   "ssl.crlfile"  a PEM file of revocation lists: every certificate of a
//                  chain is then checked against them;
//   "ssl.verify"   "false" in any case turns server verification off (logged
//                  once); any other value, or none, verifies.
// Without a CA file or directory that loads, TLS is unavailable: every
// newSession answers null.  The system's own trust store is never used.
// A revocation file that does not load is logged, and verification then
// fails for every server (revocation is checked with no list to check
// against) rather than passing unchecked.
//
// Verification checks the chain and the server's identity: the name (or
// address) the socket's origin gives, never a proxy's.  A name also goes
// out as SNI; an address does not.
//
// Session cache: at most kMaxSessions entries, oldest first, keyed by the
// TCP peer's host and port and the origin's host and port (the same pair
// twice for a direct connection), compared byte for byte.  A session is
// taken out when a new socket with the same key uses it and comes back when
// that socket is deleted, so no two connections resume one session at once
// and a session made for one server is never offered to another.  Only
// resumable sessions (a finished handshake) are kept.
//
// Main thread only; the context lives as long as the process.
#ifndef ZV_NET_ZVSSLCONTEXT_H
#define ZV_NET_ZVSSLCONTEXT_H

#include "core/ZVArray.h"
#include "core/ZVMemory.h"
#include "core/ZVString.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;

namespace zorva {

class ZVSslSocket;

struct ZVSslSessionEntry {
  ZVString host;  // the TCP peer: the server, or the proxy of a tunnel
  unsigned short port;
  ZVString originHost;  // the server the session was verified for
  unsigned short originPort;
  ssl_session_st *session;  // one reference, owned by the cache
};

class ZVSslContext {
public:
  ZV_MEMORY_OPERATORS
  static constexpr unsigned int kMaxSessions = 4;

  // The context, set up on the first call; null only when memory runs out
  // (the next call tries again).  A context whose set-up failed is kept:
  // TLS is then unavailable.
  static ZVSslContext *instance();
  // Deletes the context and its cached sessions; the next instance() sets
  // up afresh.  Nothing in the library calls it (tests and hosts that tear
  // everything down do), and no TLS socket may be alive.
  static void destroyInstance();

  // False when set-up failed (no context: TLS unavailable).
  bool isAvailable() const { return m_context != nullptr; }
  // A new TLS session for the socket, resuming the cached session of its
  // key when there is one, with the origin's identity to verify; null when
  // TLS is unavailable or OpenSSL fails.
  ssl_st *newSession(ZVSslSocket *socket);
  // From the socket's destructor: the session goes back to the cache (a
  // full cache drops its oldest entry), a connected socket's TLS is shut
  // down, and `ssl` is freed.
  void releaseSession(ZVSslSocket *socket, ssl_st *ssl);

  unsigned int cachedSessions() const { return m_sessions.getCount(); }
  bool hasCachedSession(const ZVString &host, unsigned short port, const ZVString &originHost,
                        unsigned short originPort) const;

  ~ZVSslContext();

private:
  ZVSslContext();
  ZVSslContext(const ZVSslContext &) = delete;
  ZVSslContext &operator=(const ZVSslContext &) = delete;
  // False when memory ran out (the context is then deleted).
  bool setUp();
  int findSession(const ZVString &host, unsigned short port, const ZVString &originHost,
                  unsigned short originPort) const;

  ssl_ctx_st *m_context;  // null when set-up failed
  ZVArray<ZVSslSessionEntry, 1> m_sessions;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSSLCONTEXT_H
