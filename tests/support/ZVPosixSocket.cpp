// The tests' POSIX sockets and poll collection; see ZVPosixSocket.h.
#include "tests/support/ZVPosixSocket.h"

#include "core/ZVString.h"
#include "net/ZVSocketBase.h"
#include "net/internal/ZVSocketLayer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace zorva {

namespace {
std::atomic<int> gOpen{0};
}

ZVPlatformSocket *ZVPosixSocket::create() {
  // As Winsock does: a write to a connection the peer has reset fails
  // instead of raising SIGPIPE (TLS writes go straight to the descriptor).
  static const bool sigpipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
  (void)sigpipeIgnored;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return nullptr;
  ZVPosixSocket *s = new ZVPosixSocket(fd);
  if (!s) {
    ::close(fd);
    return nullptr;
  }
  ++gOpen;
  return s;
}

int ZVPosixSocket::openCount() { return gOpen.load(); }

bool ZVPosixSocket::connect(const ZVString &host, unsigned short port, bool asynchronous) {
  if (m_fd < 0 || host.isNull())
    return false;
  std::string name(host.getChars(), host.getLength());
  if (name == "localhost")
    name = "127.0.0.1";
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo *result = nullptr;
  if (name.find('\0') != std::string::npos ||
      getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &result) != 0)
    return false;
  const int on = 1;
  setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (asynchronous) {
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_nonBlocking = true;
  }
  const int rc = ::connect(m_fd, result->ai_addr, result->ai_addrlen);
  const int error = errno;
  freeaddrinfo(result);
  return rc == 0 || (asynchronous && error == EINPROGRESS);
}

void ZVPosixSocket::close() {
  if (m_fd < 0)
    return;
  ::close(m_fd);
  m_fd = -1;
  --gOpen;
}

int ZVPosixSocket::write(const char *bytes, unsigned int length) {
  const ssize_t n = ::send(m_fd, bytes, length, MSG_NOSIGNAL);
  if (n >= 0)
    return static_cast<int>(n);
  return m_nonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
}

int ZVPosixSocket::read(char *buffer, unsigned int size) {
  const ssize_t n = ::recv(m_fd, buffer, size, 0);
  if (n >= 0)
    return static_cast<int>(n);
  return m_nonBlocking && (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
}

bool ZVPosixSocket::setTimeout(unsigned int ticks) {
  timeval t;
  t.tv_sec = ticks / 100;
  t.tv_usec = (ticks % 100) * 10000;
  return setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) == 0 &&
         setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) == 0;
}

// --- The poll collection ------------------------------------------------------

ZVPollSocketCollection *ZVPollSocketCollection::current() {
  return dynamic_cast<ZVPollSocketCollection *>(ZVSocketLayer::existingCollection());
}

unsigned ZVPollSocketCollection::liveSockets() const {
  unsigned n = 0;
  for (ZVSocketBase *s : m_table)
    n += s != nullptr;
  return n;
}

bool ZVPollSocketCollection::addSocket(ZVSocketBase *socket) {
  if (!socket || liveSockets() >= limit)
    return false;
  m_table.push_back(socket);
  return true;
}

void ZVPollSocketCollection::removeSocket(ZVSocketBase *socket) {
  for (size_t i = m_table.size(); i-- > 0;)
    if (m_table[i] == socket) {
      m_table[i] = nullptr;
      return;
    }
}

bool ZVPollSocketCollection::updateSocket(ZVSocketBase *) {
  ++updates;
  return true;
}

unsigned ZVPollSocketCollection::pollOnce(int timeoutMs) {
  std::vector<ZVSocketBase *> live;
  for (ZVSocketBase *s : m_table)
    if (s)
      live.push_back(s);
  m_table = live;
  std::vector<pollfd> fds(m_table.size());
  for (size_t i = 0; i < m_table.size(); ++i) {
    const unsigned wanted = m_table[i]->wantedEvents();
    fds[i].fd = static_cast<int>(m_table[i]->nativeHandle());
    fds[i].events = static_cast<short>(((wanted & (ZVSocketBase::kReadable)) ? POLLIN : 0) |
                                       ((wanted & (ZVSocketBase::kWritable |
                                                   ZVSocketBase::kConnected))
                                            ? POLLOUT
                                            : 0));
    fds[i].revents = 0;
  }
  if (fds.empty()) {
    if (timeoutMs > 0)
      ::poll(nullptr, 0, timeoutMs);
    return 0;
  }
  if (::poll(fds.data(), fds.size(), timeoutMs) <= 0)
    return 0;
  unsigned delivered = 0;
  // Entries are not compacted during the pass: an index still names its
  // socket, or null when a delivery removed it.
  const size_t n = fds.size();
  for (size_t i = 0; i < n; ++i) {
    ZVSocketBase *s = m_table[i];
    if (!s || fds[i].revents == 0)
      continue;
    const unsigned wanted = s->wantedEvents();
    unsigned mask = 0;
    if (wanted & ZVSocketBase::kConnected) {
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);
      mask = error == 0 && !(fds[i].revents & (POLLERR | POLLHUP)) ? ZVSocketBase::kConnected
                                                                  : ZVSocketBase::kConnectFailed;
    } else {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
        mask |= ZVSocketBase::kReadable;
      if ((fds[i].revents & POLLOUT) && (wanted & ZVSocketBase::kWritable))
        mask |= ZVSocketBase::kWritable;
    }
    if (mask == 0)
      continue;
    ++deliveries;
    ++delivered;
    deliver(*s, mask);
  }
  return delivered;
}

}  // namespace zorva
