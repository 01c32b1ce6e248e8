// What the socket benchmark runs over POSIX sockets, apart from the Windows
// CE headers the benchmark sees: the in-bench source server and the
// libevent peer.
//
// SourceServer: on 127.0.0.1, on a thread of its own, it accepts
// connections and sends each `bytesPerConnection` bytes, then closes it;
// it ends with the object.
// readWithLibevent: `connections` non-blocking connections to the port, a
// libevent loop with one persistent read event per connection whose
// callback reads at most 16 KiB; answers the bytes read once every
// connection has ended (0 when the peer could not start).
#ifndef ZV_BENCH_SUPPORT_SOCKETBENCHPEER_H
#define ZV_BENCH_SUPPORT_SOCKETBENCHPEER_H

#include <cstdint>
#include <thread>

namespace zv_bench {

class SourceServer {
public:
  explicit SourceServer(uint64_t bytesPerConnection);
  ~SourceServer();
  SourceServer(const SourceServer &) = delete;
  SourceServer &operator=(const SourceServer &) = delete;
  unsigned short port() const { return m_port; }

private:
  void run();

  uint64_t m_bytes;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  unsigned short m_port = 0;
  std::thread m_thread;
};

uint64_t readWithLibevent(unsigned short port, int connections);

}  // namespace zv_bench

#endif  // ZV_BENCH_SUPPORT_SOCKETBENCHPEER_H
