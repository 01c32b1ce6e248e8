// The socket benchmark's server and libevent peer; see SocketBenchPeer.h.
#include "bench/support/SocketBenchPeer.h"

#include <event2/event.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace zv_bench {

namespace {

const size_t kReadSize = 16384;

sockaddr_in loopback(unsigned short port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

SourceServer::SourceServer(uint64_t bytesPerConnection) : m_bytes(bytesPerConnection) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t length = sizeof a;
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &length) != 0 ||
      ::listen(m_listen, 128) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
    return;
  m_port = ntohs(a.sin_port);
  m_thread = std::thread([this] { run(); });
}

SourceServer::~SourceServer() {
  if (m_thread.joinable()) {
    const char stop = 0;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  for (int fd : {m_listen, m_wake[0], m_wake[1]})
    if (fd >= 0)
      ::close(fd);
}

void SourceServer::run() {
  struct Peer {
    int fd;
    uint64_t sent;
  };
  std::vector<Peer> peers;
  std::vector<char> block(1 << 18);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<char>(i * 7);
  for (;;) {
    std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    for (const Peer &p : peers)
      fds.push_back({p.fd, POLLOUT, 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0 || fds[0].revents)
      break;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer &p = peers[i];
      if (!(fds[i + 2].revents & (POLLOUT | POLLERR | POLLHUP)))
        continue;
      const uint64_t left = m_bytes - p.sent;
      const ssize_t n = ::send(p.fd, block.data(), left < block.size() ? left : block.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0)
        p.sent += static_cast<uint64_t>(n);
      else if (n < 0 && errno != EAGAIN)
        p.sent = m_bytes;  // the peer went away
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0)
        peers.push_back({fd, 0});
    }
    for (size_t i = peers.size(); i-- > 0;)
      if (peers[i].sent >= m_bytes) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<long>(i));
      }
  }
  for (Peer &p : peers)
    ::close(p.fd);
}

namespace {

struct Reader {
  event_base *base;
  event *ev;
  int fd;
  uint64_t *total;
  int *open;
};

void onReadable(evutil_socket_t fd, short, void *arg) {
  Reader &r = *static_cast<Reader *>(arg);
  char buffer[kReadSize];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    *r.total += static_cast<uint64_t>(n);
    return;
  }
  if (n < 0 && errno == EAGAIN)
    return;
  event_del(r.ev);
  ::close(r.fd);
  r.fd = -1;
  if (--*r.open == 0)
    event_base_loopexit(r.base, nullptr);
}

}  // namespace

uint64_t readWithLibevent(unsigned short port, int connections) {
  event_base *base = event_base_new();
  if (!base)
    return 0;
  std::vector<Reader> readers(static_cast<size_t>(connections));
  uint64_t total = 0;
  int open = 0;
  const sockaddr_in a = loopback(port);
  for (Reader &r : readers) {
    r = {base, nullptr, ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), &total,
         &open};
    if (r.fd < 0)
      continue;
    if (::connect(r.fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0 &&
        errno != EINPROGRESS) {
      ::close(r.fd);
      r.fd = -1;
      continue;
    }
    r.ev = event_new(base, r.fd, EV_READ | EV_PERSIST, onReadable, &r);
    event_add(r.ev, nullptr);
    ++open;
  }
  if (open > 0)
    event_base_dispatch(base);
  for (Reader &r : readers) {
    if (r.ev)
      event_free(r.ev);
    if (r.fd >= 0)
      ::close(r.fd);
  }
  event_base_free(base);
  return total;
}

}  // namespace zv_bench
