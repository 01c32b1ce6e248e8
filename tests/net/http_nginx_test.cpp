// Requests against nginx on loopback: sequential queued GETs over one
// connection, bodies equal to the files (plain, gzip and chunked), the
// synchronous road, and the per-server limit on connections that do not
// keep alive.
#include "net/ZVHttpManager.h"

#include "core/ZVConfigDB.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpRequest.h"
#include "tests/support/HttpQueuedTest.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::HttpRecorder;
using zv_test::NginxServer;

namespace {

std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>("abcdefghij\n"[(i * 7 + seed + (i >> 9)) % 11]);
  return s;
}

class HttpNginxTest : public zv_test::HttpQueuedTest {
protected:
  void SetUp() override {
    if (!NginxServer::available())
      GTEST_SKIP() << "nginx is not installed";
    startPlatform();
    for (unsigned i = 0; i < 4; ++i) {
      files.push_back(pattern(1000 + 40000 * i, i));
      nginx.addFile("f" + std::to_string(i), files.back());
      nginx.addFile("gz/f" + std::to_string(i), files.back());
      nginx.addFile("close/f" + std::to_string(i), files.back());
    }
    ASSERT_TRUE(nginx.start());
  }

  NginxServer nginx;
  std::vector<std::string> files;
};

TEST_F(HttpNginxTest, SequentialGetsShareOneConnection) {
  for (unsigned i = 0; i < 40; ++i) {
    const unsigned f = i % 4;
    const bool gz = i % 3 == 0;
    HttpRecorder &r = queue(nginx.url((gz ? "/gz/f" : "/f") + std::to_string(f)));
    ASSERT_TRUE(run([&] { return r.finished(); })) << i;
    ASSERT_EQ(r.finalState(), 4);
    ASSERT_EQ(r.body, files[f]) << "request " << i;
    if (gz) {
      EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Content-Encoding: gzip"), r.lines.end());
    }
    r.drop();
  }
  const auto logged = nginx.loggedConnections(40);
  ASSERT_EQ(logged.size(), 40u);
  EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()).size(), 1u);
}

TEST_F(HttpNginxTest, SynchronousRequestsReadTheWholeBody) {
  for (const char *path : {"/f3", "/gz/f2", "/close/f1"}) {
    HttpRecorder r;
    r.request = manager().createHttpRequest(r, ZVUrl(nginx.url(path).c_str(), true), false);
    r.request->send(ZVString(""));
    ASSERT_TRUE(r.request->open(ZVString("GET")));
    r.request->receiveBlocking();
    EXPECT_EQ(r.finalState(), 4) << path;
    EXPECT_EQ(r.body, files[path[std::strlen(path) - 1] - '0']) << path;
  }
}

TEST_F(HttpNginxTest, ConnectionsThatDoNotKeepAliveStayWithinThePerServerLimit) {
  std::vector<HttpRecorder *> all;
  // Sampled at every receiver call too: on a fast or a loaded machine one
  // round of the loop may see requests start and end between two checks.
  unsigned most = 0;
  for (unsigned i = 0; i < 20; ++i) {
    all.push_back(&queue(nginx.url("/close/f" + std::to_string(i % 4))));
    all.back()->deleteAtComplete = true;
    all.back()->onCall = [&] { most = std::max(most, manager().countRunning()); };
  }
  ASSERT_TRUE(run([&] {
    most = std::max(most, manager().countRunning());
    return std::all_of(all.begin(), all.end(), [](HttpRecorder *r) { return r->finished(); });
  }));
  EXPECT_LE(most, 15u);
  EXPECT_GT(most, 1u);
  for (HttpRecorder *r : all)
    EXPECT_EQ(r->finalState(), 4);
  EXPECT_EQ(manager().countIdle(), 0u);
  const auto logged = nginx.loggedConnections(20);
  EXPECT_EQ(std::set<std::string>(logged.begin(), logged.end()).size(), 20u);
}

}  // namespace
