// A fixture for tests of queued HTTP requests over loopback sockets: the
// test platform with its callback queue and shared services, recorders for
// the requests, a main loop that moves the test clock one tick per round
// (the platform's callback queue wakes through a timer), and a tear-down
// that checks no connection or socket outlives the platform's finalise.
#ifndef ZV_TESTS_SUPPORT_HTTPQUEUEDTEST_H
#define ZV_TESTS_SUPPORT_HTTPQUEUEDTEST_H

#include "core/ZVConfigDB.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpRequest.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zv_test {

class HttpQueuedTest : public ::testing::Test {
protected:
  void startPlatform() {
    zorva::ZVConfigDB::instance()->set("svg.network.useragent", "TestAgent/1");
    ASSERT_TRUE(platform.initialise());
    ASSERT_TRUE(platform.initialiseGlobals());
  }
  void TearDown() override {
    recorders.clear();
    platform.finalise();
    EXPECT_EQ(zorva::ZVHttpConnection::getLiveCount(), 0);
    platform.pump();
    EXPECT_EQ(zorva::ZVPosixSocket::openCount(), 0);
  }
  zorva::ZVHttpManager &manager() { return *platform.getHttpManager(); }

  // A queued request, its body sent and opened.
  HttpRecorder &queue(const std::string &url, const char *method = "GET",
                      const std::string &body = "") {
    recorders.emplace_back(new HttpRecorder);
    HttpRecorder &r = *recorders.back();
    r.request = manager().createHttpRequest(r, zorva::ZVUrl(url.c_str(), true), true);
    EXPECT_TRUE(r.request);
    r.request->send(zorva::ZVString(body.data(), static_cast<int>(body.size())));
    EXPECT_TRUE(r.request->open(zorva::ZVString(method)));
    return r;
  }
  bool run(const std::function<bool()> &done,
           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return runUntil(done, limit, [this] {
      platform.advance(1);
      platform.pump();
      if (zorva::ZVPollSocketCollection *sockets = zorva::ZVPollSocketCollection::current())
        sockets->pollOnce(1);
    });
  }
  bool runUntilFinished(std::initializer_list<HttpRecorder *> rs,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return run(
        [&] {
          for (HttpRecorder *r : rs)
            if (!r->finished())
              return false;
          return true;
        },
        limit);
  }

  zorva::ZVTestPlatform platform;
  std::vector<std::unique_ptr<HttpRecorder>> recorders;
};

}  // namespace zv_test

#endif  // ZV_TESTS_SUPPORT_HTTPQUEUEDTEST_H
