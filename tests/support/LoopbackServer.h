// Servers on 127.0.0.1 for the socket tests, over POSIX sockets, each on a
// thread of its own bounded by its stop (the destructor) and by `maxPeers`.
//
// Behaviours (Mode):
//   kRefusing      a port bound without listening: every connect is refused;
//   kEcho          every byte received is sent back; closes when the peer does;
//   kSilent        accepts and reads, never answers (time-outs);
//   kGreetAndClose sends `greeting` at once and closes (data pending at close);
//   kReset         sends `greeting`, then resets (SO_LINGER 0) the connection;
//   kNoRead        accepts and does not read (the client's writes fill up)
//                  until startReading, then reads and discards;
//   kSource        sends `sourceBytes` of a counting pattern, then closes.
// accepted() counts connections taken so far; received() bytes read.
#ifndef ZV_TESTS_SUPPORT_LOOPBACKSERVER_H
#define ZV_TESTS_SUPPORT_LOOPBACKSERVER_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zv_test {

class LoopbackServer {
public:
  enum Mode { kRefusing, kEcho, kSilent, kGreetAndClose, kReset, kNoRead, kSource };

  explicit LoopbackServer(Mode mode, std::string greeting = std::string(),
                          uint64_t sourceBytes = 0, unsigned maxPeers = 256);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer &) = delete;
  LoopbackServer &operator=(const LoopbackServer &) = delete;

  unsigned short port() const { return m_port; }
  unsigned accepted() const { return m_accepted.load(); }
  // kNoRead: read (and discard) from now on.
  void startReading();
  uint64_t received() const { return m_received.load(); }
  // The byte at offset i of the kSource pattern.
  static char patternAt(uint64_t i) { return static_cast<char>((i * 7 + (i >> 13)) & 0xFF); }

private:
  void run();

  Mode m_mode;
  std::string m_greeting;
  uint64_t m_sourceBytes;
  unsigned m_maxPeers;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  unsigned short m_port = 0;
  std::atomic<unsigned> m_accepted{0};
  std::atomic<uint64_t> m_received{0};
  std::atomic<bool> m_reading{false};
  std::thread m_thread;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_LOOPBACKSERVER_H
