// The example's echo server; see ZVEchoServer.h.
#include "ZVEchoServer.h"

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A socket bound to 127.0.0.1 on a port the system picks; -1 on failure.
int bound(unsigned short &port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

struct Peer {
  int fd;
  std::string out;
  bool closing;
};

}  // namespace

ZVEchoServer::ZVEchoServer() {
  m_refusing = bound(m_refusingPort);
  m_listen = bound(m_port);
  if (m_listen < 0 || ::listen(m_listen, 128) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
    m_port = 0;
    return;
  }
  m_thread = std::thread([this] { run(); });
}

ZVEchoServer::~ZVEchoServer() {
  if (m_thread.joinable()) {
    const char stop = 0;
    (void)!::write(m_wake[1], &stop, 1);
    m_thread.join();
  }
  for (int fd : {m_listen, m_refusing, m_wake[0], m_wake[1]})
    if (fd >= 0)
      ::close(fd);
}

void ZVEchoServer::run() {
  std::vector<Peer> peers;
  char buffer[65536];
  for (;;) {
    std::vector<pollfd> fds = {{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
    for (const Peer &p : peers)
      fds.push_back({p.fd, static_cast<short>(POLLIN | (p.out.empty() ? 0 : POLLOUT)), 0});
    if (::poll(fds.data(), fds.size(), 1000) < 0 || fds[0].revents)
      break;
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer &p = peers[i];
      const short revents = fds[i + 2].revents;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          p.out.append(buffer, static_cast<size_t>(n));
          p.closing = p.out.size() >= 4 && p.out.compare(p.out.size() - 4, 4, "bye\n") == 0;
        } else {
          p.closing = true;
          p.out.clear();
        }
      }
      if (!p.out.empty()) {
        const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
          p.out.erase(0, static_cast<size_t>(n));
      }
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0)
        peers.push_back({fd, std::string(), false});
    }
    for (size_t i = peers.size(); i-- > 0;)
      if (peers[i].closing && peers[i].out.empty()) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<long>(i));
      }
  }
  for (Peer &p : peers)
    ::close(p.fd);
}
