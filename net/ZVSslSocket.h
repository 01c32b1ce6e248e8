// A ZVSocket that switches to TLS once its TCP connection is up.
//
// Protocol, asynchronous:
//   connect()            TCP connecting (state 0);
//   TCP up               TLS flag kTcpUp; the TLS receiver's
//                        transportConnected(true); the state stays 0.  Until
//                        TLS is set up the socket reads and writes in clear
//                        (a proxy's CONNECT exchange);
//   enableSSL()          TLS set up; the handshake steps run on the events
//                        that follow, the first on the writable condition a
//                        fresh connection has;
//   first step that      onConnected(true): state 4.  OpenSSL finishes the
//   waits for the peer   handshake inside the reads and writes that follow;
//   closed (state 5)     the peer's close_notify closes with reason 1, any
//                        other end of the stream or TLS error with reason 2,
//                        so a truncated stream never looks complete;
//   close() by the owner a connection whose handshake finished sends its
//                        close_notify;
//   deleted              the session goes back to the context's cache (kept
//                        only after an orderly end); a socket still
//                        connected shuts TLS down first.
// Protocol, blocking: connect() (state 4), then mayConnectSSL() sets TLS up
// and runs the whole handshake in place (a peer silent for the socket's
// time-out fails it); then send and read.
//
// The state reaches 4 only once the handshake has started, never at TCP up.
// Both a readable and a writable condition may be handled in one delivery:
// OpenSSL may need the one to finish an operation started on the other, so
// a TLS read waiting for room and a TLS write waiting for data are resumed
// by the other event (kReadWaitsForWritable, kWriteWaitsForReadable).
//
// The server's identity checked is the origin's (setOrigin), by default the
// socket's own host and port; through a proxy's tunnel the owner sets the
// origin before enableSSL.
//
// Errors: a handshake that fails tells onConnected(false) (asynchronous) or
// answers false (blocking); a failed write tells the TLS receiver's
// sslError(kind) and answers false; a certificate that does not verify is
// told as kind 1 wherever it is met.  Main thread only.
#ifndef ZV_NET_ZVSSLSOCKET_H
#define ZV_NET_ZVSSLSOCKET_H

#include "net/ZVSocket.h"

struct ssl_st;

namespace zorva {

class ZVSslSocketReceiver;

class ZVSslSocket : public ZVSocket {
public:
  ZVSslSocket(ZVSocketReceiver &receiver, ZVSslSocketReceiver &tlsReceiver, const ZVString &host,
              unsigned short port, bool asynchronous);
  // Null when memory runs out.
  static ZVSslSocket *create(ZVSocketReceiver &receiver, ZVSslSocketReceiver &tlsReceiver,
                             const ZVString &host, unsigned short port, bool asynchronous);
  ~ZVSslSocket() override;

  // Sets TLS up now and runs the start step.  On failure the socket hears
  // onConnected(false) (without a TLS session the TLS receiver's
  // transportConnected(false)) and the answer is false.
  bool enableSSL();
  // Lets the handshake start as soon as the connection is up.  A blocking
  // socket sets TLS up when it has not yet and runs the handshake in place:
  // false when either fails.
  bool mayConnectSSL();

  // The server whose certificate is checked and whose sessions are resumed;
  // call before TLS is set up.
  void setOrigin(const ZVString &host, unsigned short port);
  const ZVString &getOriginHost() const { return m_originHost; }
  unsigned short getOriginPort() const { return m_originPort; }
  bool hasTls() const { return m_ssl != nullptr; }
  // True when the handshake resumed a cached session.
  bool isSessionReused() const;

  // --- ZVSocket ----------------------------------------------------------
  unsigned int wantedEvents() override;
  void handleEvents(unsigned int mask) override;
  bool write(const char *bytes, unsigned int length, unsigned int &written) override;
  bool read() override;
  void onConnected(bool ok) override;
  // A connected socket whose handshake finished sends its close_notify.
  void close() override;

private:
  enum TlsFlag : unsigned char {
    kReadWaitsForWritable = 1,
    kWriteWaitsForReadable = 2,
    kMayStart = 4,  // the handshake may start (mayConnectSSL)
    kTcpUp = 8,     // the TCP connection is up (asynchronous)
  };

  bool setupTls();
  bool startStep();
  bool handshakeStep();
  void tlsRead();
  void writableStep();
  // Tells the TLS receiver of a verification failure found in the error
  // queue (always when `always`, with the kind), then empties the queue.
  void reportError(bool always);

  ZVSslSocketReceiver *m_tlsReceiver;  // not owned
  ssl_st *m_ssl;                       // null until TLS is set up
  unsigned char m_tlsFlags;
  unsigned short m_originPort;
  ZVString m_originHost;
};

}  // namespace zorva

#endif  // ZV_NET_ZVSSLSOCKET_H
