// In-memory platform sockets for the HTTP tests and fuzz target: blocking
// sockets whose peer is a script the test writes.
//
// MemoryPeer::install() makes every new platform socket take the next
// Connection of the peer's list: connecting succeeds (unless refuse), writes
// are recorded in `written` (a write fails once `failWriteAfter` bytes have
// gone), reads answer the blocks in order (a block larger than the reader's
// room is split), then the end of the stream, or a failure with
// `resetAtEnd`.  A socket made beyond the list is refused.  Main thread
// only; uninstall() restores the POSIX sockets.
#ifndef ZV_TESTS_SUPPORT_ZVMEMORYSOCKET_H
#define ZV_TESTS_SUPPORT_ZVMEMORYSOCKET_H

#include <string>
#include <vector>

namespace zorva {

struct MemoryPeer {
  struct Connection {
    std::vector<std::string> blocks;
    bool resetAtEnd = false;
    bool refuse = false;
    size_t failWriteAfter = ~size_t(0);
    // Filled in by the socket:
    std::string written;
    std::string host;
    unsigned short port = 0;
    bool made = false;
  };

  std::vector<Connection> connections;
  size_t next = 0;

  // The peer that new sockets use from now on (null: POSIX sockets again).
  static void install(MemoryPeer *peer);
  static void uninstall() { install(nullptr); }
  // Sockets alive now.
  static int liveSockets();

  // The response split into blocks of `step` bytes.
  static std::vector<std::string> split(const std::string &text, size_t step);
};

}  // namespace zorva

#endif  // ZV_TESTS_SUPPORT_ZVMEMORYSOCKET_H
