// HTTPS connections and proxy tunnels.  See ZVHttpsConnection.h.
#include "net/ZVHttpsConnection.h"

#include "core/ZVFormatter.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVSslSocket.h"
#include "platform/ZVPlatform.h"

namespace zorva {

ZVHttpsConnection::ZVHttpsConnection(ZVHttpRequest *request, bool viaProxy,
                                     const ZVString &proxyHost, unsigned short proxyPort,
                                     const ZVString &proxyUser, const ZVString &proxyPassword)
    : ZVHttpConnection(request, viaProxy, proxyHost, proxyPort, proxyUser, proxyPassword),
      m_tunnelFlags(0), m_connectSent(0) {}

ZVHttpsConnection::~ZVHttpsConnection() {}

ZVSslSocket *ZVHttpsConnection::tlsSocket() const {
  return static_cast<ZVSslSocket *>(getSocket());  // only ever one of ours
}

ZVSocket *ZVHttpsConnection::createSocket(const ZVString &host, unsigned short port,
                                          bool asynchronous) {
  ZVSslSocket *s = ZVSslSocket::create(*this, *this, host, port, asynchronous);
  if (!s)
    return nullptr;
  s->setTimeout(getTimeout());
  // Through a tunnel the server to verify is the origin, not the proxy.
  s->setOrigin(getHost(), getPort() ? getPort() : defaultPort());
  return s;
}

bool ZVHttpsConnection::writeTarget(bool) {
  // The origin form, also through a proxy: the tunnel carries the request
  // as if direct.
  return ZVHttpConnection::writeTarget(false);
}

void ZVHttpsConnection::fail() {
  closeSocket();
  changeState(kFailed);
}

bool ZVHttpsConnection::buildConnectText() {
  ZVBufferedString &text = requestText();
  text.length = 0;
  char port[8];
  const unsigned int portLength =
      zv_snprintf(port, sizeof port, "%u", static_cast<unsigned int>(getPort() ? getPort() : 443));
  bool ok = text.append("CONNECT ") && text.append(getHost()) && text.append(':') &&
            text.append(ZVSubString(port, portLength)) && text.append(" HTTP/1.0\r\n");
  ZVHttpRequest *r = getRequest();
  if (ok && r && !(r->m_flags & ZVHttpRequest::kOwnUserAgent)) {
    ZVPlatform *platform = ZVPlatform::instance();
    ok = text.append("User-Agent: ") && text.append(platform ? platform->getUserAgent() : nullptr) &&
         text.append("\r\n");
  }
  ok = ok && ZVHttpConnection::writeProxyAuthorization() && text.append("\r\n");
  if (ok) {
    m_connectText = ZVString(text.getChars(), static_cast<int>(text.getLength()));
    ok = !m_connectText.isNull();
  }
  // The request text is built afresh for the tunnelled request.
  text.length = 0;
  text.anchor.resize(0);
  m_connectSent = 0;
  return ok;
}

bool ZVHttpsConnection::afterConnect() {
  ZVSslSocket *s = tlsSocket();
  if (!s)
    return false;
  if (isViaProxy())
    m_tunnelFlags |= kTunnelling;
  else
    m_tunnelFlags &= static_cast<unsigned char>(~kTunnelling);
  if (!isTunnelling())
    return s->mayConnectSSL();
  if (!buildConnectText())
    return false;
  if (s->isAsync())
    return true;  // written when the TCP connection is up
  const bool sent = s->send(m_connectText.getChars(), m_connectText.getLength());
  m_connectText = ZVString();
  if (!sent)
    return false;
  // The answer, and TLS inside the tunnel, are read in place, until the
  // answer ends, a read fails or the socket closes.
  ZVSocket *socket = getSocket();
  ZVDeletedCheck guard(deletedHook());
  while (getSocket() == socket && !socket->isClosed() && isTunnelling() && socket->read()) {
  }
  if (guard.wasDeleted()) {
    delete socket;  // closed and forgotten inside the read, which owns it now
    return false;
  }
  const bool ok = getSocket() == socket && !socket->isClosed() && !isTunnelling();
  // A socket closed inside the read is this loop's to delete (ZVSocket's
  // rule).
  if (socket->isClosed()) {
    if (getSocket() == socket)
      closeSocket();
    else
      delete socket;
  }
  return ok;
}

void ZVHttpsConnection::transportConnected(bool ok) {
  ZVSslSocket *s = tlsSocket();
  if (!s)
    return;
  if (!ok) {
    fail();
    return;
  }
  if (!isTunnelling()) {
    s->enableSSL();
    return;
  }
  if (!m_connectText.isNull())
    writable();
}

void ZVHttpsConnection::writable() {
  if (!isTunnelling()) {
    ZVHttpConnection::writable();
    return;
  }
  ZVSocket *s = getSocket();
  if (!s || m_connectText.isNull() || m_connectSent >= m_connectText.getLength())
    return;
  unsigned int written = 0;
  const unsigned int rest = m_connectText.getLength() - m_connectSent;
  if (!s->write(m_connectText.getChars() + m_connectSent, rest, written) || written > rest) {
    fail();
    return;
  }
  m_connectSent += written;
  if (m_connectSent == m_connectText.getLength()) {
    m_connectText = ZVString();
    m_connectSent = 0;
  }
}

bool ZVHttpsConnection::parseHeaderLine(const ZVSubString &line) {
  if (!isTunnelling())
    return ZVHttpConnection::parseHeaderLine(line);
  if (!line.startsWith("HTTP/1."))
    return true;  // a header of the proxy's answer: not the origin's
  unsigned int i = 7;
  while (i < line.getLength() && line[i] >= '0' && line[i] <= '9')
    ++i;
  while (i < line.getLength() && line[i] == ' ')
    ++i;
  if (ZVSubString(line.getChars() + i, line.getLength() - i) == "200 Connection established")
    return true;
  return ZVHttpConnection::parseHeaderLine(line);
}

void ZVHttpsConnection::setState(int state) {
  if (isTunnelling()) {
    if (state == kHeaders || state < kNew || state > kFailed)
      return;  // the proxy's answer is not the response
    if (state >= kComplete)
      m_tunnelFlags &= static_cast<unsigned char>(~kTunnelling);
  }
  ZVHttpConnection::setState(state);
}

void ZVHttpsConnection::endOfHeaders(const char *rest, unsigned int restLength) {
  if (!isTunnelling()) {
    ZVHttpConnection::endOfHeaders(rest, restLength);
    return;
  }
  // The proxy's answer is over: the real response starts from its status
  // line; the bytes after the answer are not the origin's and are dropped.
  m_tunnelFlags &= static_cast<unsigned char>(~kTunnelling);
  resetResponse();
  ZVSslSocket *s = tlsSocket();
  if (!s || !s->enableSSL() || !s->mayConnectSSL())
    fail();
}

void ZVHttpsConnection::sslError(int kind) {
  ZVHttpRequest *r = getRequest();
  if (!r)
    return;
  if (kind == kVerifyFailed)
    r->m_statusText = ZVString("SSL Certificate Verify Failed");
  else if (kind == kOtherError)
    r->m_statusText = ZVString("Unknown SSL Error");
}

}  // namespace zorva
