// A socket owner for the loopback tests: it keeps its socket (to
// 127.0.0.1), records what the socket tells it, sends `toSend` as room
// allows and drops its pointer once the socket is closed (the collection
// or the time-out then deletes it); its destructor disposes of a socket it
// still holds.
#ifndef ZV_TESTS_SUPPORT_SOCKETOWNER_H
#define ZV_TESTS_SUPPORT_SOCKETOWNER_H

#include "core/ZVString.h"
#include "net/ZVSocket.h"
#include "net/ZVSocketReceiver.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zv_test {

struct Owner : zorva::ZVSocketReceiver {
  explicit Owner(unsigned short port, bool async = true, const char *host = "127.0.0.1")
      : socket(zorva::ZVSocket::create(*this, zorva::ZVString(host), port, async)) {}
  ~Owner() override { zorva::ZVSocket::dispose(socket); }
  void connected(bool ok) override {
    log.push_back(ok ? "connected" : "failed");
    if (!ok)
      socket = nullptr;
    else if (!toSend.empty())
      sendMore();
  }
  void dataReceived(const char *bytes, unsigned int length) override {
    ++reads;
    largestRead = std::max(largestRead, length);
    data.append(bytes, length);
  }
  void writable() override {
    ++writables;
    sendMore();
  }
  void closed(int reason) override {
    log.push_back("closed " + std::to_string(reason));
    socket = nullptr;
  }
  void sendMore() {
    unsigned written = 0;
    while (sent < toSend.size() &&
           socket->write(toSend.data() + sent, toSend.size() - sent, written) && written > 0)
      sent += written;
  }
  bool done() const { return !log.empty() && log.back().rfind("closed", 0) == 0; }

  zorva::ZVSocket *socket;
  std::vector<std::string> log;
  std::string data, toSend;
  size_t sent = 0;
  unsigned reads = 0, writables = 0, largestRead = 0;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_SOCKETOWNER_H
