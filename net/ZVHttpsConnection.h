// The HTTP connection for "https" URLs: the exchange of ZVHttpConnection
// over a ZVSslSocket, directly or through a proxy's tunnel.
//
// Direct: start -> TCP connecting (state 1) -> TCP up -> TLS set up and
// handshake -> the socket's connected -> the request through TLS.
// Through a proxy: start -> TCP up -> the CONNECT request in clear (HTTP/1.0,
// the User-Agent line, the proxy's credentials when a proxy user is set)
// -> the proxy's answer read by the ordinary line splitter with the tunnel's
// filters -> TLS inside the tunnel, verified for the origin, never the
// proxy -> as direct.
//
// Tunnel filters (while tunnelling): the status line "HTTP/1.x 200
// Connection established" is swallowed; any other status line is recorded
// by the base parser (the request keeps the proxy's status and text, its
// receiver hears the line); every other line of the answer is dropped, so
// no redirect, cookie or challenge of the proxy's is acted on.  TLS starts
// after any status: a refusal therefore ends as a TLS failure with the
// proxy's status recorded.  Bytes after the answer's header block in the
// same block are dropped.
//
// The proxy's credentials travel only in the CONNECT text: the tunnelled
// request carries no Proxy-Authorization, and a 407 from inside the tunnel
// is the origin's own.
//
// TLS errors set the request's status text: "SSL Certificate Verify Failed"
// when the server's certificate or name does not verify, "Unknown SSL
// Error" for another error met while writing; the status number is left.
// A reused idle connection keeps its tunnel and TLS session.  Main thread
// only.
#ifndef ZV_NET_ZVHTTPSCONNECTION_H
#define ZV_NET_ZVHTTPSCONNECTION_H

#include "net/ZVHttpConnection.h"
#include "net/ZVSslSocketReceiver.h"

namespace zorva {

class ZVSslSocket;

class ZVHttpsConnection : public ZVHttpConnection, public ZVSslSocketReceiver {
public:
  ZVHttpsConnection(ZVHttpRequest *request, bool viaProxy, const ZVString &proxyHost,
                    unsigned short proxyPort, const ZVString &proxyUser,
                    const ZVString &proxyPassword);
  ~ZVHttpsConnection() override;

  bool isTunnelling() const { return (m_tunnelFlags & kTunnelling) != 0; }

  // --- ZVHttpConnection ----------------------------------------------------
  void writable() override;
  bool isSecure() const override { return true; }
  ZVSocket *createSocket(const ZVString &host, unsigned short port, bool asynchronous) override;
  unsigned short defaultPort() const override { return 443; }
  bool afterConnect() override;
  bool writeTarget(bool viaProxy) override;
  bool writeProxyAuthorization() override { return true; }
  void setState(int state) override;
  bool parseHeaderLine(const ZVSubString &line) override;
  void endOfHeaders(const char *rest, unsigned int restLength) override;

  // --- ZVSslSocketReceiver -----------------------------------------------
  void transportConnected(bool ok) override;
  void sslError(int kind) override;

private:
  enum TunnelFlag : unsigned char { kTunnelling = 1 };

  ZVSslSocket *tlsSocket() const;
  bool buildConnectText();
  // Closes and forgets the socket, then state 5.
  void fail();

  unsigned char m_tunnelFlags;
  ZVString m_connectText;  // the CONNECT request while it is written
  unsigned int m_connectSent;
};

}  // namespace zorva

#endif  // ZV_NET_ZVHTTPSCONNECTION_H
