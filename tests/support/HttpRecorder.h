// A ZVHttpReceiver for the HTTP tests: records states, header lines, body
// bytes and restarts; can send a body at state 1, refuse lines or data, and
// delete its request at its n-th call (counting every call it gets); onCall,
// when set, runs at each call before any deletion.
#ifndef ZV_TESTS_SUPPORT_HTTPRECORDER_H
#define ZV_TESTS_SUPPORT_HTTPRECORDER_H

#include "core/ZVString.h"
#include "core/ZVSubString.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"

#include <functional>
#include <string>
#include <vector>

namespace zv_test {

struct HttpRecorder : zorva::ZVHttpReceiver {
  ~HttpRecorder() override { delete request; }

  void stateChanged(int state) override {
    states.push_back(state);
    if (state == 1 && sendAtConnect && request)
      request->send(zorva::ZVString(body0.data(), static_cast<int>(body0.size())));
    if (state == 4 && deleteAtComplete)
      drop();
    countCall();
  }
  bool headerLine(const zorva::ZVSubString &line) override {
    lines.emplace_back(line.getChars(), line.getLength());
    countCall();
    return !refuseLines;
  }
  void restarted() override {
    ++restarts;
    countCall();
  }
  bool dataReceived(const char *bytes, unsigned int length) override {
    body.append(bytes, length);
    ++dataCalls;
    countCall();
    return !refuseData;
  }

  void countCall() {
    if (onCall)
      onCall();
    if (calls++ == deleteAt)
      drop();
  }
  void drop() {
    if (request) {
      lastStatus = request->getStatus();
      delete request;
      request = nullptr;
      deleted = true;
    }
  }
  bool finished() const { return !states.empty() && (states.back() == 4 || states.back() == 5); }
  int finalState() const { return states.empty() ? -1 : states.back(); }

  zorva::ZVHttpRequest *request = nullptr;
  std::vector<int> states;
  std::vector<std::string> lines;
  std::string body, body0;
  int restarts = 0, dataCalls = 0;
  bool sendAtConnect = false, refuseLines = false, refuseData = false;
  bool deleteAtComplete = false, deleted = false;
  long deleteAt = -1, calls = 0;
  unsigned int lastStatus = 0;
  std::function<void()> onCall;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_HTTPRECORDER_H
