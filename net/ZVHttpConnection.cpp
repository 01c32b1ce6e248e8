// The HTTP connection: starting, the request text, writing, and the
// response (line splitter, header rules, body forms, peer close).  See
// ZVHttpConnection.h for states and framing.
#include "net/ZVHttpConnection.h"

#include "core/ZVBase64.h"
#include "core/ZVFormatter.h"
#include "core/ZVSubString.h"
#include "net/ZVGUnzip.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpAuthSession.h"
#include "net/ZVHttpCookie.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVSocket.h"
#include "net/internal/ZVHttpSyntax.h"
#include "platform/ZVPlatform.h"

namespace zorva {

namespace {

int gLiveConnections = 0;

bool appendDecimal(ZVBufferedString &out, unsigned long long v) {
  char digits[24];
  const unsigned int n = zv_snprintf(digits, sizeof digits, "%llu", v);
  return out.append(ZVSubString(digits, n));
}

bool isHexDigit(char c, unsigned int &value) {
  if (c >= '0' && c <= '9')
    value = static_cast<unsigned int>(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = static_cast<unsigned int>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = static_cast<unsigned int>(c - 'A' + 10);
  else
    return false;
  return true;
}

}  // namespace

int ZVHttpConnection::getLiveCount() { return gLiveConnections; }

ZVHttpConnection::ZVHttpConnection(ZVHttpRequest *request, bool viaProxy,
                                   const ZVString &proxyHost, unsigned short proxyPort,
                                   const ZVString &proxyUser, const ZVString &proxyPassword)
    : m_next(nullptr), m_request(request), m_text(256), m_sent(0), m_socket(nullptr),
      m_host(request ? request->getUrl().getHost() : ZVString()),
      m_port(request ? request->getUrl().getPort() : 0), m_proxyUser(proxyUser),
      m_proxyPassword(proxyPassword), m_proxyHost(proxyHost), m_proxyPort(proxyPort),
      m_flags(static_cast<unsigned char>((viaProxy ? kViaProxy : 0) | kPersistent)),
      m_textBuilt(false), m_receivedAny(false), m_authRefused(false), m_lineLength(0),
      m_headerBytes(0), m_lineCount(0), m_state(kNew), m_chunkState(kChunkSize), m_lineFeeds(0),
      m_chunkDigits(false), m_contentLength(-1), m_chunkRemaining(0), m_gunzip(nullptr),
      m_timeout(kDefaultTimeout) {
  m_line[0] = '\0';
  ++gLiveConnections;
}

ZVHttpConnection::~ZVHttpConnection() {
  --gLiveConnections;
  closeSocket();
  delete m_gunzip;
}

// --- Starting and sending ----------------------------------------------------

void ZVHttpConnection::resetResponse() {
  m_flags &= static_cast<unsigned char>(~(kResponseKeepAlive | kChunked));
  m_contentLength = -1;
  m_chunkState = kChunkSize;
  m_chunkRemaining = 0;
  m_chunkDigits = false;
  m_lineCount = 0;
  m_lineFeeds = 0;
  m_authRefused = false;
  delete m_gunzip;
  m_gunzip = nullptr;
}

void ZVHttpConnection::attachRequest(ZVHttpRequest *request) {
  m_request = request;
  m_text.length = 0;  // the block stays for the next text
  m_sent = 0;
  m_state = kNew;
  resetResponse();
}

bool ZVHttpConnection::start(const ZVString &method, bool persistent) {
  m_method = method;
  if (persistent)
    m_flags |= kPersistent;
  else
    m_flags &= static_cast<unsigned char>(~kPersistent);
  resetResponse();
  if (m_request) {
    m_request->m_status = 0;
    m_request->m_statusText = ZVString();
    m_responseUrl = m_request->getUrl();
  }
  m_lineLength = 0;
  m_headerBytes = 0;
  m_receivedAny = false;
  m_textBuilt = false;
  m_text.length = 0;
  m_sent = 0;
  m_body = ZVString();

  if (!m_socket) {
    const ZVString &host = isViaProxy() ? m_proxyHost : m_host;
    const unsigned short port =
        isViaProxy() ? m_proxyPort : (m_port ? m_port : defaultPort());
    m_socket = createSocket(host, port, persistent);
    bool ok = m_socket && m_socket->connect() && !m_socket->isClosed();
    // A tunnel read in place calls out to the request, which may delete
    // this connection.
    ZVDeletedCheck guard(m_deletedHook);
    if (ok)
      ok = afterConnect();
    if (guard.wasDeleted())
      return false;
    if (!ok) {
      closeSocket();
      changeState(kFailed);
      return false;
    }
  }
  changeState(kConnected);
  return true;
}

ZVSocket *ZVHttpConnection::createSocket(const ZVString &host, unsigned short port,
                                         bool asynchronous) {
  ZVSocket *s = ZVSocket::create(*this, host, port, asynchronous);
  if (s)
    s->setTimeout(m_timeout);
  return s;
}

void ZVHttpConnection::closeSocket() {
  ZVSocket *s = m_socket;
  m_socket = nullptr;
  ZVSocket::dispose(s);
}

void ZVHttpConnection::setTimeout(unsigned int ticks) {
  m_timeout = ticks;
  if (m_socket)
    m_socket->setTimeout(ticks);
}

bool ZVHttpConnection::writeTarget(bool viaProxy) {
  const ZVUrl &url = m_request->getUrl();
  bool ok = true;
  if (viaProxy) {
    ok = m_text.append("http://") && m_text.append(url.getHost());
    if (ok && url.getPort())
      ok = m_text.append(':') && appendDecimal(m_text, url.getPort());
  }
  ok = ok && (url.getPath().isEmpty() ? m_text.append('/') : m_text.append(url.getPath()));
  if (ok && !url.getQuery().isEmpty())
    ok = m_text.append('?') && m_text.append(url.getQuery());
  return ok;
}

bool ZVHttpConnection::writeProxyAuthorization() {
  if (!isViaProxy() || m_proxyUser.isEmpty())
    return true;
  const ZVString credentials = m_proxyUser + ':' + m_proxyPassword;
  if (credentials.isNull())
    return false;
  const ZVString encoded = zv_base64_encode(ZVSubString(credentials));
  return !encoded.isNull() && m_text.append("Proxy-Authorization: Basic ") &&
         m_text.append(encoded) && m_text.append("\r\n");
}

bool ZVHttpConnection::buildRequest(unsigned int bodyLength) {
  ZVHttpRequest &r = *m_request;
  const ZVUrl &url = r.getUrl();
  ZVHttpManager *manager = r.getManager();
  bool ok = m_text.append(m_method) && m_text.append(' ') && writeTarget(isViaProxy()) &&
            m_text.append(" HTTP/1.1\r\n");
  if (ok && !(r.m_flags & ZVHttpRequest::kOwnUserAgent)) {
    ZVPlatform *platform = ZVPlatform::instance();
    ok = m_text.append("User-Agent: ") &&
         m_text.append(platform ? platform->getUserAgent() : nullptr) && m_text.append("\r\n");
  }
  ok = ok && m_text.append("Host: ") && m_text.append(url.getHost());
  if (ok && url.getPort())
    ok = m_text.append(':') && appendDecimal(m_text, url.getPort());
  ok = ok && m_text.append("\r\n") && writeProxyAuthorization();
  if (ok) {
    if (!isPersistent())
      ok = m_text.append("Connection: close\r\n");
    else if (manager && manager->isKeepAliveEnabled())
      ok = m_text.append("Connection: Keep-Alive\r\n");
  }
  if (ok)
    if (ZVHttpCookieDB *cookies = ZVHttpCookieDB::instance())
      ok = cookies->appendCookieHeader(url, m_text);
  if (ok && r.m_authCounter != 3)
    if (ZVHttpAuthDB *auth = ZVHttpAuthDB::instance())
      if (ZVHttpAuthSession *session = auth->findSession(url)) {
        const ZVString line =
            session->addAuthorization(ZVSubString(m_method), url, ZVSubString(r.getBody()));
        if (!line.isEmpty())
          ok = m_text.append(line) && m_text.append("\r\n");
      }
  if (ok && manager && manager->isGzipEnabled())
    ok = m_text.append("Accept-Encoding: gzip, deflate\r\n");
  for (unsigned int i = 0; ok && i < r.getHeaderCount(); ++i)
    ok = m_text.append(r.getHeaderName(i)) && m_text.append(": ") &&
         m_text.append(r.getHeaderValue(i)) && m_text.append("\r\n");
  if (ok && !(bodyLength == 0 && m_method == "GET"))
    ok = m_text.append("Content-Length: ") && appendDecimal(m_text, bodyLength) &&
         m_text.append("\r\n");
  return ok && m_text.append("\r\n");
}

void ZVHttpConnection::sendRequest(const ZVString &body) {
  if (!m_socket || m_socket->isClosed() || !m_request || m_textBuilt || m_state >= kComplete)
    return;
  m_textBuilt = true;
  m_body = body;
  if (!buildRequest(body.getLength())) {
    changeState(kFailed);
    return;
  }
  if (isPersistent()) {
    // A reply is due from now on: silence for the time-out fails it.
    m_socket->awaitData(true);
    if (m_socket->isConnected())
      writeBuffered();
    return;
  }
  if (!m_socket->send(m_text.getChars(), m_text.getLength()) ||
      (!m_body.isEmpty() && !m_socket->send(m_body.getChars(), m_body.getLength())))
    changeState(kFailed);
}

void ZVHttpConnection::writeBuffered() {
  const unsigned int textLength = m_text.getLength();
  const unsigned int total = textLength + m_body.getLength();
  while (m_sent < total) {
    const bool inText = m_sent < textLength;
    const char *from = inText ? m_text.getChars() + m_sent : m_body.getChars() + (m_sent - textLength);
    const unsigned int rest = inText ? textLength - m_sent : total - m_sent;
    unsigned int written = 0;
    if (!m_socket->write(from, rest, written) || written > rest) {
      changeState(kFailed);
      return;
    }
    m_sent += written;
    if (written < rest)
      return;  // the socket waits for room; writable resumes here
  }
  changeState(kWritten);
}

void ZVHttpConnection::connected(bool ok) {
  if (!ok) {
    closeSocket();
    changeState(kFailed);
    return;
  }
  if (m_textBuilt && m_state == kConnected)
    writeBuffered();
}

void ZVHttpConnection::writable() {
  if (m_state == kConnected && m_textBuilt && m_socket)
    writeBuffered();
}

void ZVHttpConnection::pumpBlocking() {
  ZVSocket *s = m_socket;
  if (!s)
    return;
  ZVDeletedCheck guard(m_deletedHook);
  bool more = true;
  while (more && !guard.wasDeleted() && !s->isClosed())
    more = s->read();
  if (!guard.wasDeleted() && m_socket == s && !s->isClosed() && m_state < kComplete)
    changeState(kFailed);  // a read failed without a close: the exchange cannot finish
  // The read loop owns a socket closed while it read (ZVSocket's rule).
  if (s->isClosed()) {
    if (!guard.wasDeleted() && m_socket == s)
      m_socket = nullptr;
    delete s;
  }
}

// --- States ------------------------------------------------------------------

void ZVHttpConnection::setState(int state) {
  if (state == m_state)
    return;
  if (m_state >= kComplete && state >= kWritten) {
    // A completed exchange stays so; the socket of a failed one is gone.
    if (state == kFailed)
      closeSocket();
    return;
  }
  m_state = state;
  if (state == kFailed) {
    closeSocket();
  } else if (state == kComplete) {
    if (!isPersistent())
      closeSocket();
    else if (m_socket)
      m_socket->awaitData(false);
  }
  if (m_request)
    m_request->onConnectionState(state);
}

bool ZVHttpConnection::changeState(int state) {
  ZVDeletedCheck guard(m_deletedHook);
  setState(state);
  return !guard.wasDeleted() && m_request;
}

// --- Receiving ---------------------------------------------------------------

void ZVHttpConnection::dropExtraBytes() {
  // Bytes past the end of a response: the stream is out of step, so the
  // socket is not used again.
  closeSocket();
}

void ZVHttpConnection::dataReceived(const char *bytes, unsigned int length) {
  if (!m_request || m_state >= kComplete) {
    if (length)
      dropExtraBytes();
    return;
  }
  if (length)
    m_receivedAny = true;
  if (m_state >= kHeaders) {
    onBody(bytes, length);
    return;
  }
  ZVDeletedCheck guard(m_deletedHook);
  for (unsigned int i = 0; i < length; ++i) {
    const char c = bytes[i];
    if (++m_headerBytes > kHeaderBlockMax) {
      changeState(kFailed);
      return;
    }
    if (c == '\r' || c == '\n') {
      if (m_lineLength) {
        m_line[m_lineLength] = '\0';
        const unsigned int n = m_lineLength;
        m_lineLength = 0;
        const bool ok = parseHeaderLine(ZVSubString(m_line, n));
        if (guard.wasDeleted() || !ok || !m_request || !m_socket || m_state >= kHeaders)
          return;
      }
      if (c == '\n' && ++m_lineFeeds == 2) {
        m_lineFeeds = 0;
        const unsigned int status = m_request->m_status;
        if (status >= 100 && status < 200 && status != 101) {
          resetResponse();  // an interim response: the final one follows
          m_request->m_status = 0;
          m_request->m_statusText = ZVString();
          continue;
        }
        endOfHeaders(bytes + i + 1, length - i - 1);
        return;
      }
      continue;
    }
    m_lineFeeds = 0;
    if (m_lineLength == kLineMax) {
      changeState(kFailed);
      return;
    }
    m_line[m_lineLength++] = c;
  }
}

void ZVHttpConnection::endOfHeaders(const char *rest, unsigned int restLength) {
  const unsigned int status = m_request->m_status;
  if (m_lineCount == 0 || status == 101 ||
      (status == 401 && m_authRefused && !(m_request->m_flags & ZVHttpRequest::kRetryPending))) {
    changeState(kFailed);
    return;
  }
  if (m_flags & kChunked)
    m_contentLength = -1;
  if (!changeState(kHeaders) || !m_socket || m_state != kHeaders)
    return;
  onBody(rest, restLength);
}

bool ZVHttpConnection::parseStatusLine(const ZVSubString &line) {
  unsigned int i = 7;
  while (i < line.getLength() && zv_isDigit(line[i]))
    ++i;
  while (i < line.getLength() && line[i] == ' ')
    ++i;
  unsigned int used = 0;
  ZVSubString rest(line.getChars() + i, line.getLength() - i);
  const unsigned int status = rest.toUInt32(&used);
  if (used == 0 || status < 100 || status > 999)
    return false;
  rest.consume(used);
  rest.trimStart();
  rest.trimEnd();
  m_request->m_status = status;
  m_request->m_statusText = ZVString(rest.getChars(), static_cast<int>(rest.getLength()));
  if (status == 204 || status == 304)
    m_contentLength = 0;
  return true;
}

bool ZVHttpConnection::parseContentLength(const ZVSubString &value) {
  unsigned int used = 0;
  const unsigned long long v = value.toUInt64(&used);
  if (used == 0 || used != value.getLength() || v > 0x7FFFFFFFFFFFFFFFull)
    return false;
  const int64_t length = static_cast<int64_t>(v);
  const unsigned int status = m_request->m_status;
  if ((status == 204 || status == 304) && length != 0)
    return false;
  // A second, differing length makes the framing ambiguous.
  if (m_contentLength != -1 && m_contentLength != length)
    return false;
  m_contentLength = length;
  return true;
}

bool ZVHttpConnection::parseHeaderLine(const ZVSubString &line) {
  ZVHttpRequest &r = *m_request;
  ZVSubString value;
  const bool first = m_lineCount++ == 0;
  if (first != line.startsWith("HTTP/1.")) {
    changeState(kFailed);  // a response starts with its status line, once
    return false;
  }
  bool relay = true;
  if (zv_httpFieldValue(line, "Content-Length", value)) {
    if (!parseContentLength(value)) {
      changeState(kFailed);
      return false;
    }
  } else if (first) {
    if (!parseStatusLine(line)) {
      changeState(kFailed);
      return false;
    }
    if (r.m_status >= 100 && r.m_status < 200 && r.m_status != 101)
      return true;  // an interim response is skipped whole
  } else if (r.m_status >= 100 && r.m_status < 200) {
    return true;  // lines of an interim response are skipped
  } else if (r.m_status >= 300 && r.m_status <= 399 &&
             zv_httpFieldValue(line, "Location", value)) {
    ZVDeletedCheck guard(m_deletedHook);
    const bool ok = r.followRedirect(value);
    if (guard.wasDeleted() || !m_request)
      return false;
    if (!ok) {
      changeState(kFailed);
      return false;
    }
  } else if (zv_httpFieldValue(line, "Set-Cookie", value)) {
    if (ZVHttpCookieDB *cookies = ZVHttpCookieDB::instance()) {
      ZVHttpCookie cookie(m_responseUrl);
      if (cookie.parse(value))
        cookies->addCookie(cookie, false, m_responseUrl.getScheme().equalsNoCase("https"));
    }
  } else if (r.m_status == 401 && zv_httpFieldValue(line, "WWW-Authenticate", value)) {
    if (r.m_authCounter < 3)
      ++r.m_authCounter;
    ZVHttpAuthDB *auth = ZVHttpAuthDB::instance();
    if (r.m_authCounter >= 3) {
      changeState(kFailed);
      return false;
    }
    if (auth && auth->handleChallenge(m_responseUrl, value)) {
      r.m_flags |= ZVHttpRequest::kRetryPending;
    } else {
      // Another challenge of this response may still be answered; without
      // one the headers' end fails the exchange.
      m_authRefused = true;
      relay = false;
    }
  } else if (zv_httpFieldValue(line, "Content-Encoding", value)) {
    if (!m_gunzip && (value == "gzip" || value == "x-gzip" || value == "deflate")) {
      m_gunzip = new ZVGUnzip();
      if (!m_gunzip || !m_gunzip->isOk()) {
        changeState(kFailed);
        return false;
      }
    }
  } else if (zv_httpFieldValue(line, "Connection", value)) {
    if (value.containsSeparatedListNoCase(ZVSubString("Keep-Alive"), ','))
      m_flags |= kServerKeepAlive | kResponseKeepAlive;
  } else if (zv_httpFieldValue(line, "Transfer-Encoding", value)) {
    // Chunked must be the last coding; the size line then frames the body.
    const int comma = value.getLastIndexOf(',');
    ZVSubString last = comma < 0 ? value
                                 : ZVSubString(value.getChars() + comma + 1,
                                               value.getLength() - static_cast<unsigned int>(comma) - 1);
    last.trimStart();
    last.trimEnd();
    if (last.equalsNoCase("chunked")) {
      m_flags |= kChunked;
      m_chunkState = kChunkSize;
      m_chunkRemaining = 0;
      m_chunkDigits = false;
    }
  }
  if (!relay)
    return true;
  ZVDeletedCheck guard(m_deletedHook);
  const bool ok = r.getReceiver().headerLine(line);
  if (guard.wasDeleted() || !m_request)
    return false;
  if (!ok) {
    changeState(kFailed);
    return false;
  }
  return true;
}

void ZVHttpConnection::onBody(const char *bytes, unsigned int length) {
  if (!m_request)
    return;
  if (m_method == "HEAD") {
    if (changeState(kComplete) && length)
      dropExtraBytes();
    return;
  }
  if (m_flags & kChunked) {
    if (length)
      runChunks(bytes, length);
    return;
  }
  if (m_contentLength == 0) {
    if (changeState(kComplete) && length && m_socket)
      dropExtraBytes();
    return;
  }
  if (length == 0)
    return;
  if (m_contentLength < 0) {
    deliverBody(false, bytes, length);
    return;
  }
  const unsigned int take = static_cast<int64_t>(length) > m_contentLength
                                ? static_cast<unsigned int>(m_contentLength)
                                : length;
  m_contentLength -= take;
  ZVDeletedCheck guard(m_deletedHook);
  deliverBody(m_contentLength == 0, bytes, take);
  if (take < length && !guard.wasDeleted() && m_state == kComplete && m_socket)
    dropExtraBytes();
}

void ZVHttpConnection::runChunks(const char *bytes, unsigned int length) {
  ZVDeletedCheck guard(m_deletedHook);
  unsigned int i = 0;
  while (i < length) {
    const char c = bytes[i];
    unsigned int digit = 0;
    bool bad = false, finished = false;
    switch (m_chunkState) {
    case kChunkSize:
      if (isHexDigit(c, digit)) {
        if (m_chunkRemaining > 0x0FFFFFFFu) {
          bad = true;  // beyond 32 bits
          break;
        }
        m_chunkRemaining = m_chunkRemaining * 16 + digit;
        m_chunkDigits = true;
      } else if (!m_chunkDigits) {
        bad = true;
      } else if (c == ';' || c == ' ' || c == '\t') {
        m_chunkState = kChunkExtension;
      } else if (c == '\r') {
        m_chunkState = kChunkSizeLF;
      } else if (c == '\n') {
        m_chunkState = m_chunkRemaining ? kChunkData : kChunkTrailer;
      } else {
        bad = true;
      }
      ++i;
      break;
    case kChunkExtension:
      if (c == '\r')
        m_chunkState = kChunkSizeLF;
      else if (c == '\n')
        m_chunkState = m_chunkRemaining ? kChunkData : kChunkTrailer;
      ++i;
      break;
    case kChunkSizeLF:
      if (c != '\n')
        bad = true;
      else
        m_chunkState = m_chunkRemaining ? kChunkData : kChunkTrailer;
      ++i;
      break;
    case kChunkData: {
      const unsigned int rest = length - i;
      const unsigned int n = m_chunkRemaining < rest ? m_chunkRemaining : rest;
      m_chunkRemaining -= n;
      if (m_chunkRemaining == 0)
        m_chunkState = kChunkDataCR;
      if (!deliverBody(false, bytes + i, n) || guard.wasDeleted())
        return;
      i += n;
      break;
    }
    case kChunkDataCR:
    case kChunkDataLF:
      if (c == '\r' && m_chunkState == kChunkDataCR) {
        m_chunkState = kChunkDataLF;
      } else if (c == '\n') {
        m_chunkState = kChunkSize;
        m_chunkRemaining = 0;
        m_chunkDigits = false;
      } else {
        bad = true;
      }
      ++i;
      break;
    case kChunkTrailer:
      ++i;
      if (c == '\r')
        m_chunkState = kChunkFinalLF;
      else if (c == '\n')
        finished = true;
      else
        m_chunkState = kChunkTrailerLine;  // a trailer field: read and dropped
      break;
    case kChunkFinalLF:
      ++i;
      if (c == '\n')
        finished = true;
      else
        bad = true;
      break;
    case kChunkTrailerLine:
      if (c == '\n')
        m_chunkState = kChunkTrailer;
      ++i;
      break;
    default:
      return;
    }
    if (bad) {
      changeState(kFailed);
      return;
    }
    if (finished) {
      m_chunkState = kChunkDone;
      m_flags &= static_cast<unsigned char>(~kChunked);
      if (deliverBody(true, nullptr, 0) && !guard.wasDeleted() && i < length && m_socket)
        dropExtraBytes();
      return;
    }
  }
}

bool ZVHttpConnection::relayBody(const char *bytes, unsigned int length,
                                 const ZVDeletedCheck &guard) {
  const bool ok = m_request->deliverData(bytes, length);
  if (guard.wasDeleted() || !m_request)
    return false;
  if (!ok)
    changeState(kFailed);
  return ok;
}

bool ZVHttpConnection::deliverBody(bool done, const char *bytes, unsigned int length) {
  ZVDeletedCheck guard(m_deletedHook);
  if (m_gunzip) {
    if (length)
      m_gunzip->setInput(bytes, length);
    for (;;) {
      const char *out = nullptr;
      unsigned int produced = 0;
      const ZVGUnzip::Status st = m_gunzip->readChunk(out, produced);
      if (st == ZVGUnzip::Error) {
        changeState(kFailed);
        return false;
      }
      if (st != ZVGUnzip::DataProduced)
        break;
      if (!relayBody(out, produced, guard) || !m_socket)
        return false;
    }
  } else if (!relayBody(bytes, length, guard)) {
    return false;
  }
  if (!m_socket || m_socket->isClosed())
    return false;
  if (done)
    return changeState(kComplete);
  return true;
}

bool ZVHttpConnection::isIdempotent() const {
  static const char *const kMethods[] = {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"};
  for (const char *m : kMethods)
    if (m_method == m)
      return true;
  return false;
}

void ZVHttpConnection::closed(int reason) {
  // A server silent for the whole time-out has not dropped the connection:
  // starting again would make the request wait the time-out twice.
  const bool timedOut = m_socket && m_socket->hasTimedOut();
  closeSocket();
  if (!m_request || m_state >= kComplete)
    return;  // idle, or the exchange is over: nothing changes
  if (reason == ZVSocketReceiver::kComplete) {
    changeState(kComplete);
    return;
  }
  if (m_state < kHeaders && (m_flags & kServerKeepAlive) && !m_receivedAny && isIdempotent() &&
      !timedOut) {
    // The server dropped (closed or reset) a kept-alive connection before
    // answering: the request starts again on a new one.
    m_request->m_flags |= ZVHttpRequest::kRetryPending;
    changeState(kComplete);
    return;
  }
  if (reason == ZVSocketReceiver::kFailure) {
    changeState(kFailed);
    return;
  }
  if (m_state >= kHeaders) {
    const bool untilClose = !(m_flags & kChunked) && m_contentLength < 0;
    changeState(untilClose ? kComplete : kFailed);
    return;
  }
  m_request->m_status = 408;
  m_request->m_statusText = ZVString("408");
  changeState(kFailed);
}

}  // namespace zorva
