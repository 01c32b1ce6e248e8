// The TLS socket.  See ZVSslSocket.h for its protocol and events.
#include "net/ZVSslSocket.h"

#include "net/ZVSocketReceiver.h"
#include "net/ZVSslContext.h"
#include "net/ZVSslSocketReceiver.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>

namespace zorva {

ZVSslSocket::ZVSslSocket(ZVSocketReceiver &receiver, ZVSslSocketReceiver &tlsReceiver,
                         const ZVString &host, unsigned short port, bool asynchronous)
    : ZVSocket(receiver, host, port, asynchronous), m_tlsReceiver(&tlsReceiver), m_ssl(nullptr),
      m_tlsFlags(0), m_originPort(port), m_originHost(host) {}

ZVSslSocket *ZVSslSocket::create(ZVSocketReceiver &receiver, ZVSslSocketReceiver &tlsReceiver,
                                 const ZVString &host, unsigned short port, bool asynchronous) {
  return new ZVSslSocket(receiver, tlsReceiver, host, port, asynchronous);
}

ZVSslSocket::~ZVSslSocket() {
  if (m_ssl) {
    if (ZVSslContext *context = ZVSslContext::instance())
      context->releaseSession(this, m_ssl);
    else
      SSL_free(m_ssl);
    m_ssl = nullptr;
  }
}

void ZVSslSocket::setOrigin(const ZVString &host, unsigned short port) {
  m_originHost = host;
  m_originPort = port;
}

bool ZVSslSocket::isSessionReused() const { return m_ssl && SSL_session_reused(m_ssl) == 1; }

bool ZVSslSocket::setupTls() {
  if (m_ssl)
    return true;
  ZVSslContext *context = ZVSslContext::instance();
  m_ssl = context ? context->newSession(this) : nullptr;
  if (!m_ssl)
    return false;
  const unsigned int fd = nativeHandle();
  if (fd > static_cast<unsigned int>(INT_MAX) || SSL_set_fd(m_ssl, static_cast<int>(fd)) != 1) {
    ERR_clear_error();
    return false;
  }
  return true;
}

bool ZVSslSocket::enableSSL() {
  if (!setupTls()) {
    onConnected(false);
    return false;
  }
  return startStep();
}

bool ZVSslSocket::mayConnectSSL() {
  m_tlsFlags |= kMayStart;
  if (!isAsync() && !setupTls())
    return false;
  return startStep();
}

bool ZVSslSocket::startStep() {
  if ((m_tlsFlags & kMayStart) && m_ssl && getState() == kConnected)
    return handshakeStep();
  return true;
}

bool ZVSslSocket::handshakeStep() {
  ERR_clear_error();
  const int result = SSL_connect(m_ssl);
  const int error = SSL_get_error(m_ssl, result);
  // A blocking socket stops short of the handshake's end only when its
  // time-out has passed: the handshake has failed then, not started.
  if (!isAsync() && (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)) {
    ERR_clear_error();
    return false;
  }
  switch (error) {
  case SSL_ERROR_NONE:
  case SSL_ERROR_WANT_READ:
    if (isAsync())
      onConnected(true);
    return true;
  case SSL_ERROR_WANT_WRITE:
    setWaitingForWritable(true);
    return true;
  default:
    reportError(false);
    if (isAsync())
      onConnected(false);
    return false;
  }
}

void ZVSslSocket::reportError(bool always) {
  const unsigned long first = ERR_peek_error();
  const bool verify = (first != 0 && ERR_GET_REASON(first) == SSL_R_CERTIFICATE_VERIFY_FAILED) ||
                      (m_ssl && (SSL_get_verify_mode(m_ssl) & SSL_VERIFY_PEER) &&
                       SSL_get_verify_result(m_ssl) != X509_V_OK);
  ERR_clear_error();
  if (verify || always) {
    Callback call(*this);
    m_tlsReceiver->sslError(verify ? ZVSslSocketReceiver::kVerifyFailed
                                   : ZVSslSocketReceiver::kOtherError);
  }
}

unsigned int ZVSslSocket::wantedEvents() {
  // Up in clear before TLS (a proxy's CONNECT exchange): the socket reads
  // and writes like a connected one.
  if (getState() == kNew && (m_tlsFlags & kTcpUp) && !m_ssl)
    return isWaitingForWritable() ? kReadable | kWritable : kReadable;
  return ZVSocket::wantedEvents();
}

void ZVSslSocket::handleEvents(unsigned int mask) {
  if (!m_ssl) {
    if (getState() == kNew && (m_tlsFlags & kTcpUp) && !(mask & kConnectFailed)) {
      // Up in clear before TLS: one event kind per delivery, as for a
      // plain socket.
      if (mask & kReadable)
        readPlatform();
      else if (mask & kWritable)
        writableStep();
      return;
    }
    ZVSocket::handleEvents(mask);
    return;
  }
  if (getState() == kClosed)
    return;
  if (getState() == kNew) {
    // A failed connect or the connect time-out ends the handshake; any
    // other event is the next step.
    if (mask & kConnectFailed)
      onConnected(false);
    else
      handshakeStep();
    return;
  }
  if (mask & kReadable) {
    if (m_tlsFlags & kWriteWaitsForReadable)
      writableStep();
    else
      tlsRead();
  }
  if ((mask & kWritable) && getState() != kClosed) {
    if (m_tlsFlags & kReadWaitsForWritable)
      tlsRead();
    else
      writableStep();
  }
}

void ZVSslSocket::writableStep() {
  if (getState() == kClosed)
    return;
  setWaitingForWritable(false);
  Callback call(*this);
  receiver().writable();
}

void ZVSslSocket::tlsRead() {
  for (;;) {
    m_tlsFlags &= ~kReadWaitsForWritable;
    ERR_clear_error();
    const int n = SSL_read(m_ssl, buffer(), static_cast<int>(kBufferSize));
    switch (SSL_get_error(m_ssl, n)) {
    case SSL_ERROR_NONE:
      handData(buffer(), static_cast<unsigned int>(n));
      if (getState() == kClosed)
        return;
      break;
    case SSL_ERROR_WANT_READ:
      return;
    case SSL_ERROR_WANT_WRITE:
      setWaitingForWritable(true);
      m_tlsFlags |= kReadWaitsForWritable;
      break;
    case SSL_ERROR_ZERO_RETURN:
      closeWithReason(ZVSocketReceiver::kPeerClosed);
      return;
    default:
      // A reset, an end of the stream without close_notify, a bad record.
      reportError(false);
      closeWithReason(ZVSocketReceiver::kFailure);
      return;
    }
    // Bytes OpenSSL has already decrypted would wait for an event that
    // never comes.
    if (SSL_pending(m_ssl) == 0)
      return;
  }
}

bool ZVSslSocket::read() {
  if (!m_ssl)
    return ZVSocket::read();
  if (isAsync() || getState() != kConnected)
    return false;
  ERR_clear_error();
  const int n = SSL_read(m_ssl, buffer(), static_cast<int>(kBufferSize));
  switch (SSL_get_error(m_ssl, n)) {
  case SSL_ERROR_NONE:
    handData(buffer(), static_cast<unsigned int>(n));
    return getState() != kClosed;
  case SSL_ERROR_ZERO_RETURN:
    closeWithReason(ZVSocketReceiver::kPeerClosed);
    return false;
  default:
    // Also the socket's receive time-out (OpenSSL's "wants to read").
    reportError(false);
    closeWithReason(ZVSocketReceiver::kFailure);
    return false;
  }
}

bool ZVSslSocket::write(const char *bytes, unsigned int length, unsigned int &written) {
  if (getState() == kClosed || (getState() != kConnected && !(m_tlsFlags & kTcpUp)))
    return false;
  if (!m_ssl)
    return ZVSocket::write(bytes, length, written);
  m_tlsFlags &= ~kWriteWaitsForReadable;
  written = 0;
  if (length == 0)
    return true;
  ERR_clear_error();
  const int n = SSL_write(m_ssl, bytes, length > INT_MAX ? INT_MAX : static_cast<int>(length));
  switch (SSL_get_error(m_ssl, n)) {
  case SSL_ERROR_NONE:
    written = static_cast<unsigned int>(n);
    if (written == length)
      setWaitingForWritable(false);
    return true;
  case SSL_ERROR_WANT_READ:
    m_tlsFlags |= kWriteWaitsForReadable;
    return true;
  case SSL_ERROR_WANT_WRITE:
    setWaitingForWritable(true);
    return true;
  case SSL_ERROR_ZERO_RETURN:
    closeWithReason(ZVSocketReceiver::kPeerClosed);
    return true;
  default:
    reportError(true);
    return false;
  }
}

void ZVSslSocket::close() {
  // The owner ends a working connection: TLS says so (close_notify), which
  // also keeps the session resumable for the next connection.
  if (m_ssl && getState() == kConnected && SSL_is_init_finished(m_ssl)) {
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
  }
  ZVSocket::close();
}

void ZVSslSocket::onConnected(bool ok) {
  if (m_ssl) {
    ZVSocket::onConnected(ok);
    return;
  }
  // The TCP connection's outcome, or TLS that could not be set up; the
  // state waits for the handshake.
  if (getState() != kNew && ok)
    return;
  if (ok)
    m_tlsFlags |= kTcpUp;
  Callback call(*this);
  m_tlsReceiver->transportConnected(ok);
}

}  // namespace zorva
