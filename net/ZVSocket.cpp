// The library's client socket.  See ZVSocket.h for states, events,
// ownership and time-outs.
#include "net/ZVSocket.h"

#include "net/ZVPlatformSocket.h"
#include "net/ZVSocketCollection.h"
#include "net/ZVSocketReceiver.h"

namespace zorva {

ZVSocket::ZVSocket(ZVSocketReceiver &receiver, const ZVString &host, unsigned short port,
                   bool asynchronous)
    : m_platform(nullptr), m_host(host), m_port(port), m_timeout(kDefaultTimeout),
      m_state(kNew), m_receiver(&receiver),
      m_flags(asynchronous ? kAsynchronous : 0), m_callbackDepth(0), m_timer(*this) {}

ZVSocket *ZVSocket::create(ZVSocketReceiver &receiver, const ZVString &host,
                           unsigned short port, bool asynchronous) {
  return new ZVSocket(receiver, host, port, asynchronous);
}

ZVSocket *ZVSocket::create(ZVSocketReceiver &receiver, ZVPlatformSocket *socket) {
  ZVSocket *s = new ZVSocket(receiver, ZVString(), 0, true);
  if (!s) {
    delete socket;
    return nullptr;
  }
  s->m_platform = socket;
  s->m_state = kConnected;
  return s;
}

void ZVSocket::dispose(ZVSocket *socket) {
  if (!socket)
    return;
  socket->close();
  if (!socket->isInCallback())
    delete socket;
}

ZVSocket::~ZVSocket() {
  m_timer.disable();
  unregister();
  delete m_platform;
}

void ZVSocket::unregister() {
  if (!(m_flags & kRegistered))
    return;
  m_flags &= ~kRegistered;
  if (ZVSocketCollection *c = ZVSocketCollection::instance())
    c->unregisterSocket(this);
}

bool ZVSocket::connect() {
  if (m_platform || m_state != kNew)
    return false;
  m_platform = ZVPlatformSocket::createPlatformSocket();
  if (!m_platform)
    return false;
  if (isAsync()) {
    ZVSocketCollection *c = ZVSocketCollection::instance();
    if (!c || !c->addSocket(this)) {
      delete m_platform;
      m_platform = nullptr;
      return false;
    }
    m_flags |= kRegistered;
  }
  m_platform->setTimeout(m_timeout);
  if (!m_platform->connect(m_host, m_port, isAsync())) {
    unregister();
    delete m_platform;
    m_platform = nullptr;
    return false;
  }
  if (isAsync())
    m_timer.triggerIn(m_timeout);
  else
    m_state = kConnected;
  return true;
}

bool ZVSocket::send(const char *bytes, unsigned int length) {
  while (length > 0) {
    unsigned int written = 0;
    // Nothing written means a non-blocking socket is full: stop rather
    // than spin.
    if (!write(bytes, length, written) || written == 0 || written > length)
      return false;
    bytes += written;
    length -= written;
  }
  return true;
}

bool ZVSocket::setTimeout(unsigned int ticks) {
  m_timeout = ticks;
  return m_platform ? m_platform->setTimeout(ticks) : true;
}

void ZVSocket::awaitData(bool awaiting) {
  if (!isAsync())
    return;
  if (awaiting) {
    m_flags |= kAwaitingData;
    if (m_state == kConnected)
      m_timer.triggerIn(m_timeout);
  } else {
    m_flags &= ~kAwaitingData;
    if (m_state == kConnected)
      m_timer.disable();
  }
}

unsigned int ZVSocket::wantedEvents() {
  switch (m_state) {
  case kNew:
    return kConnected | kConnectFailed;
  case kConnected:
    return isWaitingForWritable() ? kReadable | kWritable : kReadable;
  default:
    return 0;
  }
}

void ZVSocket::handleEvents(unsigned int mask) {
  if (mask & kConnected) {
    onConnected(true);
  } else if (mask & kConnectFailed) {
    onConnected(false);
  } else if (mask & kReadable) {
    read();
  } else if (mask & kWritable) {
    if (m_state != kConnected)
      return;
    setWaitingForWritable(false);
    Callback call(*this);
    m_receiver->writable();
  }
}

unsigned int ZVSocket::nativeHandle() { return m_platform ? m_platform->nativeHandle() : ~0u; }

void ZVSocket::close() {
  if (m_state == kClosed)
    return;
  m_state = kClosed;
  m_timer.disable();
  if (m_flags & kRegistered) {
    m_flags &= ~kRegistered;
    if (ZVSocketCollection *c = ZVSocketCollection::instance())
      c->removeSocket(this);
  }
}

bool ZVSocket::write(const char *bytes, unsigned int length, unsigned int &written) {
  if (!m_platform || m_state == kClosed)
    return false;
  int n = m_platform->write(bytes, length);
  if (n == ZVPlatformSocket::kWouldBlock && isAsync())
    n = 0;  // no room yet: wait for writable
  if (n < 0)
    return false;
  written = static_cast<unsigned int>(n);
  if (isAsync())
    setWaitingForWritable(written < length);
  return true;
}

bool ZVSocket::read() {
  // Only a connected socket reads: a readable event that finds it still
  // connecting is a stale one, meant for an earlier socket at the same
  // address, and reading would fail the connection under way.
  if (m_state != kConnected || !m_platform)
    return false;
  return readPlatform();
}

bool ZVSocket::readPlatform() {
  if (m_state == kClosed || !m_platform)
    return false;
  const int n = m_platform->read(m_buffer, kBufferSize);
  if (n == ZVPlatformSocket::kWouldBlock && isAsync())
    return false;  // nothing pending: the next readable event comes
  if (n == 0) {
    closeWithReason(ZVSocketReceiver::kPeerClosed);
    return false;
  }
  if (n < 0) {
    closeWithReason(ZVSocketReceiver::kFailure);
    return false;
  }
  handData(m_buffer, static_cast<unsigned int>(n));
  return m_state != kClosed;
}

void ZVSocket::handData(const char *bytes, unsigned int length) {
  if (m_flags & kAwaitingData)
    m_timer.triggerIn(m_timeout);
  Callback call(*this);
  m_receiver->dataReceived(bytes, length);
}

void ZVSocket::onConnected(bool ok) {
  // Only a connecting socket learns its outcome: a stray connect event (a
  // stale message for an earlier socket at the same address) neither
  // closes nor re-announces a connection.
  if (m_state != kNew)
    return;
  m_state = ok ? kConnected : kClosed;
  if (ok && (m_flags & kAwaitingData))
    m_timer.triggerIn(m_timeout);
  else
    m_timer.disable();
  if (m_flags & kRegistered)
    if (ZVSocketCollection *c = ZVSocketCollection::instance())
      c->updateSocket(this);
  Callback call(*this);
  m_receiver->connected(ok);
}

bool ZVSocket::reservedQuery() { return false; }

void ZVSocket::setWaitingForWritable(bool waiting) {
  if (!isAsync() || waiting == isWaitingForWritable())
    return;
  if (waiting)
    m_flags |= kWaitingForWritable;
  else
    m_flags &= ~kWaitingForWritable;
  if (m_flags & kRegistered)
    if (ZVSocketCollection *c = ZVSocketCollection::instance())
      c->updateSocket(this);
}

void ZVSocket::closeWithReason(int reason) {
  if (m_state == kClosed)
    return;
  m_state = kClosed;
  m_timer.disable();
  Callback call(*this);
  m_receiver->closed(reason);
}

// The time-out is a delivery like the collection's: the receiver learns of
// the failure, and the socket, closed now, is destroyed right after.
void ZVSocket::timerFired(ZVTimer &, uint32_t) {
  if (m_state == kNew)
    handleEvents(kConnectFailed);
  else if (m_state == kConnected && (m_flags & kAwaitingData)) {
    m_flags |= kTimedOut;
    closeWithReason(ZVSocketReceiver::kFailure);
  }
  if (m_state == kClosed && !isInCallback())
    ZVSocketCollection::destroySocket(this);
}

}  // namespace zorva
