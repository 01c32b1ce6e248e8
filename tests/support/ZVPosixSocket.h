// The tests' platform sockets: a POSIX TCP socket (ZVPlatformSocket) and a
// main-thread poll() collection (ZVPollSocketCollection), installed by
// ZVTestPlatform so that the networking code runs over real loopback
// sockets without the Windows CE layer.
//
// Names: "localhost" and numeric IPv4 addresses only; any other name fails
// at once, so no test ever asks DNS.  Read and write results follow
// ZVPlatformSocket (EAGAIN on a non-blocking socket is kWouldBlock).
//
// The collection delivers on the main thread from pollOnce (ZVTestPlatform's
// pump and runUntil call it): one poll over every watched socket with the
// events each wants, then one delivery per ready socket through the base's
// rule.  Its table refuses sockets beyond `limit` live ones.
#ifndef ZV_TESTS_SUPPORT_ZVPOSIXSOCKET_H
#define ZV_TESTS_SUPPORT_ZVPOSIXSOCKET_H

#include "net/ZVPlatformSocket.h"
#include "net/ZVSocketCollection.h"

#include <vector>

namespace zorva {

class ZVPosixSocket : public ZVPlatformSocket {
public:
  // Null when socket() fails.
  static ZVPlatformSocket *create();
  ~ZVPosixSocket() override { close(); }
  bool connect(const ZVString &host, unsigned short port, bool asynchronous) override;
  void close() override;
  int write(const char *bytes, unsigned int length) override;
  int read(char *buffer, unsigned int size) override;
  bool setTimeout(unsigned int ticks) override;
  unsigned int nativeHandle() override { return static_cast<unsigned int>(m_fd); }

  // Sockets created so far and open now (a leak check for tests).
  static int openCount();

private:
  explicit ZVPosixSocket(int fd) : m_fd(fd), m_nonBlocking(false) {}
  int m_fd;  // -1 when closed
  bool m_nonBlocking;
};

class ZVPollSocketCollection : public ZVSocketCollection {
public:
  static ZVSocketCollection *create() { return new ZVPollSocketCollection(); }
  // The process-wide collection when it is one of these, else null.
  static ZVPollSocketCollection *current();

  bool addSocket(ZVSocketBase *socket) override;
  void removeSocket(ZVSocketBase *socket) override;
  void unregisterSocket(ZVSocketBase *socket) override { removeSocket(socket); }
  bool updateSocket(ZVSocketBase *socket) override;

  // One poll (waiting up to timeoutMs) and the deliveries it calls for;
  // answers the deliveries made.
  unsigned pollOnce(int timeoutMs);
  unsigned liveSockets() const;
  unsigned limit = 63;
  unsigned deliveries = 0;  // every delivery so far
  unsigned updates = 0;     // updateSocket calls so far

private:
  std::vector<ZVSocketBase *> m_table;  // null: removed, dropped by the next poll
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVPOSIXSOCKET_H
