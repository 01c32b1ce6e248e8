// A loopback echo server for the socket example, over POSIX sockets on a
// thread of its own (kept apart from the Windows CE headers the example
// sees): every byte a peer sends comes back, and a peer whose bytes end in
// "bye\n" is closed once its echo is sent.  Also a port bound on 127.0.0.1
// without listening, which refuses every connection.  Both end with the
// object.
#ifndef ZV_EXAMPLES_SUPPORT_ZVECHOSERVER_H
#define ZV_EXAMPLES_SUPPORT_ZVECHOSERVER_H

#include <thread>

class ZVEchoServer {
public:
  ZVEchoServer();
  ~ZVEchoServer();
  ZVEchoServer(const ZVEchoServer &) = delete;
  ZVEchoServer &operator=(const ZVEchoServer &) = delete;

  // False when a socket could not be made.
  bool ok() const { return m_port != 0 && m_refusingPort != 0; }
  unsigned short port() const { return m_port; }
  unsigned short refusingPort() const { return m_refusingPort; }

private:
  void run();

  int m_listen = -1, m_refusing = -1;
  int m_wake[2] = {-1, -1};
  unsigned short m_port = 0, m_refusingPort = 0;
  std::thread m_thread;
};

#endif  // ZV_EXAMPLES_SUPPORT_ZVECHOSERVER_H
