// The main loop of the network benchmarks on the test platform (its clock,
// POSIX sockets and poll collection), the large file they download, and
// the connections nginx logged.
#ifndef ZV_BENCH_SUPPORT_NETBENCH_H
#define ZV_BENCH_SUPPORT_NETBENCH_H

#include "tests/support/NginxServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace zv_bench {

// The one platform of the program, made and initialised on the first call.
// Making it starts the configuration store afresh: keys are set after it.
inline zorva::ZVTestPlatform &platform() {
  static zorva::ZVTestPlatform *p = [] {
    zorva::ZVTestPlatform *t = new zorva::ZVTestPlatform();
    t->initialise();
    t->initialiseGlobals();
    return t;
  }();
  return *p;
}

// One round of the main loop: the clock moves (the test platform's
// callback queue wakes through a timer), posted work, timers and socket
// events run; only a round that found nothing to do waits for a socket.
inline void round() {
  platform().advance(1);
  if (platform().pump() == 0)
    if (zorva::ZVPollSocketCollection *sockets = zorva::ZVPollSocketCollection::current())
      sockets->pollOnce(1);
}

// Writes `size` bytes of a pattern that repeats nowhere near a record's
// length to `path`, a megabyte at a time.
inline bool writePatternFile(const std::string &path, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  std::string chunk(1 << 20, '\0');
  bool ok = true;
  for (size_t at = 0; ok && at < size; at += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); ++i)
      chunk[i] = static_cast<char>((at + i) * 31 + ((at + i) >> 12));
    const size_t n = size - at < chunk.size() ? size - at : chunk.size();
    ok = std::fwrite(chunk.data(), 1, n, f) == n;
  }
  return std::fclose(f) == 0 && ok;
}

// Connections nginx logged for requests whose path starts with `prefix`
// (each log line: connection serial, request URI, then more fields).
inline size_t loggedConnections(const zv_test::NginxServer &nginx, const std::string &prefix) {
  std::ifstream in(nginx.folder() + "/access.log");
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string id, uri;
    if (fields >> id >> uri && uri.compare(0, prefix.size(), prefix) == 0)
      seen.insert(id);
  }
  return seen.size();
}

}  // namespace zv_bench

#endif  // ZV_BENCH_SUPPORT_NETBENCH_H
