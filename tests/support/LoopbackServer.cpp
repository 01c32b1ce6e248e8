// Loopback servers for the socket tests; see LoopbackServer.h.
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

namespace zv_test {

namespace {

struct Peer {
  int fd;
  std::string out;     // bytes still to send
  uint64_t sourced;    // kSource: pattern bytes sent so far
  bool closeWhenSent;
};

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

LoopbackServer::LoopbackServer(Mode mode, std::string greeting, uint64_t sourceBytes,
                               unsigned maxPeers)
    : m_mode(mode), m_greeting(std::move(greeting)), m_sourceBytes(sourceBytes),
      m_maxPeers(maxPeers) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
  m_port = ntohs(a.sin_port);
  if (mode == kRefusing)
    return;
  ::listen(m_listen, 128);
  setNonBlocking(m_listen);
  if (pipe2(m_wake, O_CLOEXEC) != 0)
    return;
  m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  if (m_thread.joinable()) {
    char c = 0;
    (void)!::write(m_wake[1], &c, 1);
    m_thread.join();
  }
  for (int fd : {m_listen, m_wake[0], m_wake[1]})
    if (fd >= 0)
      ::close(fd);
}

void LoopbackServer::startReading() {
  m_reading = true;
  if (m_thread.joinable()) {
    char c = 'r';
    (void)!::write(m_wake[1], &c, 1);
  }
}

void LoopbackServer::run() {
  std::vector<Peer> peers;
  std::vector<char> buffer(65536);
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({m_wake[0], POLLIN, 0});
    fds.push_back({m_listen, POLLIN, 0});
    for (const Peer &p : peers) {
      short events = m_mode == kNoRead && !m_reading.load() ? 0 : POLLIN;
      if (!p.out.empty() || (m_mode == kSource && p.sourced < m_sourceBytes))
        events |= POLLOUT;
      fds.push_back({p.fd, events, 0});
    }
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
      break;
    if (fds[0].revents) {
      char c = 0;
      if (::read(m_wake[0], &c, 1) == 1 && c == 'r')
        continue;  // startReading: poll the peers again
      break;
    }
    // Peers in the order polled (new ones are accepted after them); closed
    // ones are dropped at the end of the round.
    for (size_t i = 0; i + 2 < fds.size(); ++i) {
      Peer &p = peers[i];
      const short revents = fds[i + 2].revents;
      if (revents & POLLIN) {
        const ssize_t n = ::recv(p.fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
          m_received += static_cast<uint64_t>(n);
          if (m_mode == kEcho)
            p.out.append(buffer.data(), static_cast<size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          p.closeWhenSent = true;
          p.out.clear();
        }
      } else if (revents & (POLLHUP | POLLERR)) {
        p.closeWhenSent = true;
        p.out.clear();
      }
      if ((revents & POLLOUT) && !p.out.empty()) {
        const ssize_t n = ::send(p.fd, p.out.data(), p.out.size(), MSG_NOSIGNAL);
        if (n > 0)
          p.out.erase(0, static_cast<size_t>(n));
      }
      if ((revents & POLLOUT) && m_mode == kSource && p.sourced < m_sourceBytes) {
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(buffer.size(), m_sourceBytes - p.sourced));
        for (size_t k = 0; k < want; ++k)
          buffer[k] = patternAt(p.sourced + k);
        const ssize_t n = ::send(p.fd, buffer.data(), want, MSG_NOSIGNAL);
        if (n > 0)
          p.sourced += static_cast<uint64_t>(n);
        if (p.sourced >= m_sourceBytes)
          p.closeWhenSent = true;
      }
    }
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 && m_accepted.load() >= m_maxPeers) {
        ::close(fd);
      } else if (fd >= 0) {
        ++m_accepted;
        Peer p = {fd, std::string(), 0, false};
        if (m_mode == kGreetAndClose || m_mode == kReset) {
          if (!m_greeting.empty())
            (void)!::send(fd, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
          if (m_mode == kReset) {
            linger l = {1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
          }
          ::close(fd);
        } else {
          peers.push_back(p);
        }
      }
    }
    for (size_t i = peers.size(); i-- > 0;)
      if (peers[i].closeWhenSent && peers[i].out.empty()) {
        ::close(peers[i].fd);
        peers.erase(peers.begin() + static_cast<long>(i));
      }
  }
  for (Peer &p : peers)
    ::close(p.fd);
}

}  // namespace zv_test
