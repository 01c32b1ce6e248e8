// HTTP requests: headers, opening, the state relay, redirects, restarts and
// the blocking receive.  See ZVHttpRequest.h.
#include "net/ZVHttpRequest.h"

#include "core/ZVSubString.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/internal/ZVHttpSyntax.h"

namespace zorva {

ZVHttpRequest::ZVHttpRequest(ZVHttpReceiver &receiver, ZVHttpManager *manager, const ZVUrl &url,
                             bool queued)
    : m_next(nullptr), m_allPrev(nullptr), m_allNext(nullptr), m_serial(0),
      m_flags(queued ? kQueued : 0), m_redirectCount(0), m_authCounter(0), m_receiver(&receiver),
      m_manager(manager), m_url(url), m_status(0), m_connection(nullptr),
      m_timeout(kDefaultTimeout) {}

ZVHttpRequest::~ZVHttpRequest() {
  ZVHttpConnection *connection = m_connection;
  m_connection = nullptr;
  if (m_manager) {
    if (connection)
      m_manager->releaseConnection(connection);
    m_manager->dequeue(this);
    m_manager->unregisterRequest(this);
  } else {
    delete connection;
  }
}

bool ZVHttpRequest::setRequestHeader(const ZVString &name, const ZVString &value) {
  if (!zv_isHttpToken(ZVSubString(name)))
    return false;
  for (unsigned int i = 0; i < value.getLength(); ++i)
    if (value[i] == '\r' || value[i] == '\n' || value[i] == '\0')
      return false;
  if (value.isEmpty())
    return true;
  if (name.equalsNoCase("Content-Length"))
    return true;
  if (name.equalsNoCase("User-Agent"))
    m_flags |= kOwnUserAgent;
  for (unsigned int i = 0; i + 1 < m_headers.getCount(); i += 2)
    if (m_headers[i].equalsNoCase(name)) {
      m_headers[i + 1] = value;
      return true;
    }
  if (!m_headers.append(name))
    return false;
  if (m_headers.append(value))
    return true;
  m_headers.removeAt(m_headers.getCount() - 1);
  return false;
}

void ZVHttpRequest::setTimeout(unsigned int ticks) {
  m_timeout = ticks;
  if (m_connection)
    m_connection->setTimeout(ticks);
}

void ZVHttpRequest::fail() {
  m_receiver->stateChanged(ZVHttpConnection::kFailed);
}

bool ZVHttpRequest::openPrivate() {
  if (!m_manager || ZVHttpManager::kindOf(m_url) == ZVHttpManager::kUnsupported) {
    fail();
    return false;
  }
  m_connection = m_manager->createDirectConnection(this);
  if (!m_connection) {
    fail();
    return false;
  }
  m_connection->setTimeout(m_timeout);
  return m_connection->start(m_method, false);
}

bool ZVHttpRequest::open(const ZVString &method) {
  if (!zv_isHttpToken(ZVSubString(method))) {
    fail();
    return false;
  }
  m_method = method;
  if (isQueued()) {
    m_flags |= kOpened;
    if (m_manager)
      m_manager->requestService();
    return true;
  }
  if (m_connection)
    return false;  // opened already
  return openPrivate();
}

void ZVHttpRequest::attachConnection(ZVHttpConnection *connection) {
  m_connection = connection;
  connection->setTimeout(m_timeout);
  connection->start(m_method, true);
}

void ZVHttpRequest::send(const ZVString &body) {
  const bool first = !(m_flags & kBodyGiven);
  m_flags |= kBodyGiven;
  m_body = body;
  if (m_connection && first)
    m_connection->sendRequest(m_body);
}

void ZVHttpRequest::onConnectionState(int state) {
  if (m_flags & kRetryPending) {
    switch (state) {
    case ZVHttpConnection::kConnected:
      m_flags &= static_cast<unsigned char>(~kRetryPending);
      m_flags |= kRestarted;
      m_connection->sendRequest(m_body);
      return;
    case ZVHttpConnection::kWritten:
    case ZVHttpConnection::kHeaders:
      return;
    case ZVHttpConnection::kComplete:
      restart();
      return;
    default:
      m_receiver->stateChanged(state);
      return;
    }
  }
  const bool firstAttempt = m_redirectCount == 0 && m_authCounter == 0;
  if (state >= ZVHttpConnection::kHeaders || firstAttempt) {
    ZVDeletedCheck guard(m_deletedHook);
    m_receiver->stateChanged(state);
    if (guard.wasDeleted())
      return;
  }
  // The request is written once its connection is up (or connecting) and
  // its body is known; the receiver has heard the state first, so a body it
  // sends from there is the one written.
  if (state <= ZVHttpConnection::kConnected && (m_flags & kBodyGiven) && m_connection)
    m_connection->sendRequest(m_body);
}

bool ZVHttpRequest::deliverData(const char *bytes, unsigned int length) {
  if (m_flags & kRetryPending)
    return true;  // the response of an attempt being replaced
  return m_receiver->dataReceived(bytes, length);
}

bool ZVHttpRequest::followRedirect(const ZVSubString &location) {
  ++m_redirectCount;
  if (!m_manager || m_redirectCount >= m_manager->getRedirectionLimit())
    return false;
  const ZVUrl target(m_url, ZVUrl(location, true));
  if (ZVHttpManager::kindOf(target) == ZVHttpManager::kUnsupported || target.getHost().isEmpty())
    return false;
  m_url = target;
  m_flags |= kRetryPending;
  // 307 and 308 repeat the request as it was; the others continue with GET
  // (HEAD stays HEAD) and no body.
  if (m_status != 307 && m_status != 308) {
    if (m_method != "HEAD")
      m_method = ZVString("GET");
    m_body = ZVString();
  }
  return true;
}

void ZVHttpRequest::restart() {
  ZVHttpConnection *connection = m_connection;
  m_connection = nullptr;
  if (m_manager && connection)
    m_manager->releaseConnection(connection);
  else
    delete connection;
  {
    ZVDeletedCheck guard(m_deletedHook);
    m_receiver->restarted();
    if (guard.wasDeleted())
      return;
  }
  m_status = 0;
  m_statusText = ZVString();
  if (isQueued()) {
    if (m_manager)
      m_manager->enqueue(this);
    else
      fail();
    return;
  }
  openPrivate();
}

void ZVHttpRequest::receiveBlocking() {
  ZVDeletedCheck guard(m_deletedHook);
  do {
    m_flags &= static_cast<unsigned char>(~kRestarted);
    if (!m_connection)
      return;
    m_connection->pumpBlocking();
    if (guard.wasDeleted())
      return;
  } while (m_flags & kRestarted);
}

}  // namespace zorva
