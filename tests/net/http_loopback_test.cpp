// Queued HTTP requests over real loopback sockets against the scripted
// server (tests/support/http_script_server.py): the request text as it
// arrives, keep-alive reuse, replies split at every byte or slowed down,
// dropped kept-alive connections (GET retried, POST not), the per-server
// limit and the queue walk, a connection memory could not make, silence
// and resets, Digest challenges, and requests outliving the manager.
#include "net/ZVHttpManager.h"

#include "core/ZVConfigDB.h"
#include "core/internal/ZVMemoryTestSeam.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpRequest.h"
#include "tests/support/HttpQueuedTest.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::HttpRecorder;
using zv_test::ScriptAction;
using zv_test::ScriptServer;

namespace {

ScriptAction reply(const std::string &bytes) {
  ScriptAction a;
  a.reply = bytes;
  return a;
}

std::string response(const std::string &body, bool keepAlive = true,
                     const std::string &extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         (keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n") + extra + "\r\n" +
         body;
}

class HttpLoopbackTest : public zv_test::HttpQueuedTest {
protected:
  void SetUp() override {
    configure();
    startPlatform();
  }
  virtual void configure() {}

  ScriptServer server;
};

TEST_F(HttpLoopbackTest, QueuedRequestsShareOneKeptAliveConnection) {
  server.route("/a", {reply(response("first"))});
  server.route("/b", {reply(response("second"))});
  server.route("/p", {reply(response("posted"))});
  ASSERT_TRUE(server.start());
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  HttpRecorder &a = queue(server.url("/a?x=1"));
  ASSERT_TRUE(runUntilFinished({&a}));
  EXPECT_EQ(a.states, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(a.body, "first");
  delete a.request;  // the connection goes idle
  a.request = nullptr;
  EXPECT_EQ(manager().countIdle(), 1u);
  HttpRecorder &b = queue(server.url("/b"));
  ASSERT_TRUE(runUntilFinished({&b}));
  EXPECT_EQ(b.body, "second");
  b.drop();
  HttpRecorder &p = queue(server.url("/p"), "POST", "k=v");
  ASSERT_TRUE(runUntilFinished({&p}));
  EXPECT_EQ(p.body, "posted");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(requests[0].bytes, "GET /a?x=1 HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: " + host +
                                   "\r\nConnection: Keep-Alive\r\n"
                                   "Accept-Encoding: gzip, deflate\r\n\r\n");
  EXPECT_EQ(requests[2].bytes, "POST /p HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: " + host +
                                   "\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\n"
                                   "Content-Length: 3\r\n\r\nk=v");
}

TEST_F(HttpLoopbackTest, RepliesSplitAtEveryByteOrSlowedDown) {
  const std::string chunkedReply = "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n"
                                   "4;e=1\r\nabcd\r\n3\r\nefg\r\n0\r\nX-T: t\r\n\r\n";
  ScriptAction split = reply(chunkedReply);
  split.step = 1;
  ScriptAction slow = reply(response("slow!"));
  slow.step = 1;
  slow.delay = 0.05;
  server.route("/split", {split});
  server.route("/slow", {slow});
  ASSERT_TRUE(server.start());
  HttpRecorder &a = queue(server.url("/split"));
  HttpRecorder &b = queue(server.url("/slow"));
  ASSERT_TRUE(runUntilFinished({&a, &b}));
  EXPECT_EQ(a.finalState(), 4);
  EXPECT_EQ(a.body, "abcdefg");
  EXPECT_EQ(b.finalState(), 4);
  EXPECT_EQ(b.body, "slow!");
}

// A kept-alive connection the server drops (closed or reset) before
// answering: a GET starts again on a new connection; a POST fails with 408.
TEST_F(HttpLoopbackTest, DroppedKeptAliveConnectionRetriesOnlyIdempotentMethods) {
  for (bool resetIt : {false, true}) {
    SCOPED_TRACE(resetIt ? "reset" : "closed");
    ScriptServer s;
    ScriptAction gone;
    gone.drop = !resetIt;
    gone.reset = resetIt;
    s.route("/first", {reply(response("one"))});
    s.route("/get", {gone, reply(response("again"))});
    s.route("/post", {gone});
    ASSERT_TRUE(s.start());
    for (const char *method : {"GET", "POST"}) {
      HttpRecorder &first = queue(s.url("/first"));
      ASSERT_TRUE(runUntilFinished({&first}));
      first.drop();
      ASSERT_EQ(manager().countIdle(), 1u);
      HttpRecorder &r = queue(s.url(method == std::string("GET") ? "/get" : "/post"), method, "");
      ASSERT_TRUE(runUntilFinished({&r}));
      if (method == std::string("GET")) {
        EXPECT_EQ(r.finalState(), 4);
        EXPECT_EQ(r.body, "again");
      } else {
        EXPECT_EQ(r.finalState(), 5);
        EXPECT_EQ(r.request->getStatus(), resetIt ? 0u : 408u);
      }
      r.drop();
    }
  }
}

TEST_F(HttpLoopbackTest, HostileRepliesEndInTheirState) {
  ScriptAction resetMid = reply(response(std::string(5000, 'r'), false));
  resetMid.resetAfter = 3000;
  ScriptAction closeMid = reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  closeMid.close = true;
  ScriptAction longLine = reply("HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'x') + "\r\n\r\n");
  ScriptAction bigChunk =
      reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n123456789\r\nabc");
  server.route("/reset", {resetMid});
  server.route("/close", {closeMid});
  server.route("/long", {longLine});
  server.route("/chunk", {bigChunk});
  ASSERT_TRUE(server.start());
  HttpRecorder &a = queue(server.url("/reset"));
  HttpRecorder &b = queue(server.url("/close"));
  HttpRecorder &c = queue(server.url("/long"));
  HttpRecorder &d = queue(server.url("/chunk"));
  ASSERT_TRUE(runUntilFinished({&a, &b, &c, &d}));
  for (HttpRecorder *r : {&a, &b, &c, &d})
    EXPECT_EQ(r->finalState(), 5);
  EXPECT_LE(a.body.size(), 3000u);
  EXPECT_EQ(b.body, "abc");
}

// Nothing else wakes the queue (no other request, no connection released):
// the request whose connection could not be made is tried again.
TEST_F(HttpLoopbackTest, ARequestLeftQueuedForWantOfMemoryIsTriedAgain) {
  server.route("/a", {reply(response("again"))});
  ASSERT_TRUE(server.start());
  HttpRecorder &r = queue(server.url("/a"));
  const unsigned long injected = ZVMemoryTestSeam::injectedFailures();
  ZVMemoryTestSeam::failAfter(0);  // the connection the callback makes
  run([&] { return ZVMemoryTestSeam::injectedFailures() != injected; }, 2s);
  ZVMemoryTestSeam::disarm();
  ASSERT_NE(ZVMemoryTestSeam::injectedFailures(), injected);
  EXPECT_EQ(manager().countQueued(), 1u);
  EXPECT_TRUE(r.states.empty());
  ASSERT_TRUE(runUntilFinished({&r}, 5s));
  EXPECT_EQ(r.finalState(), 4);
  EXPECT_EQ(r.body, "again");
}

TEST_F(HttpLoopbackTest, SilenceFailsAfterTheTimeOut) {
  ScriptAction silent;
  silent.silent = true;
  server.route("/silent", {silent});
  ASSERT_TRUE(server.start());
  HttpRecorder &r = queue(server.url("/silent"));
  r.request->setTimeout(50);
  ASSERT_TRUE(run([&] { return r.states.size() >= 2; }, 10s));  // written
  for (int i = 0; i < 200 && !r.finished(); ++i) {
    run([] { return false; }, 1ms);
  }
  EXPECT_EQ(r.finalState(), 5);
}

// Silence on a reused kept-alive connection is not a drop: the request
// fails at its one time-out instead of waiting again on a new connection.
TEST_F(HttpLoopbackTest, SilenceOnAKeptAliveConnectionFailsWithoutRetry) {
  ScriptAction silent;
  silent.silent = true;
  server.route("/first", {reply(response("one"))});
  server.route("/quiet", {silent});
  ASSERT_TRUE(server.start());
  HttpRecorder &first = queue(server.url("/first"));
  ASSERT_TRUE(runUntilFinished({&first}));
  first.drop();
  ASSERT_EQ(manager().countIdle(), 1u);
  HttpRecorder &r = queue(server.url("/quiet"));
  r.request->setTimeout(50);
  ASSERT_TRUE(run([&] { return r.states.size() >= 2; }, 10s));  // written
  const uint32_t written = platform.getTime();
  ASSERT_TRUE(runUntilFinished({&r}, 10s));
  EXPECT_EQ(r.finalState(), 5);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_LE(platform.getTime() - written, 60u);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpLoopbackTest, DigestChallengeIsAnsweredFromTheStore) {
  ScriptAction guarded = reply(response("inside"));
  guarded.digestRealm = "vault";
  guarded.digestUser = "ann";
  guarded.digestPassword = "s3cret";
  guarded.digestNonce = "n0nce";
  guarded.challenge = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"vault\", "
                      "nonce=\"n0nce\", qop=\"auth\", algorithm=MD5\r\n"
                      "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n";
  server.route("/vault", {guarded});
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(ZVHttpAuthDB::instance()->create(ZVString("http"), ZVString("127.0.0.1"),
                                               ZVString("vault"), ZVString("ann"),
                                               ZVString("s3cret")));
  HttpRecorder &r = queue(server.url("/vault"));
  ASSERT_TRUE(runUntilFinished({&r}));
  EXPECT_EQ(r.finalState(), 4);
  EXPECT_EQ(r.body, "inside");
  EXPECT_EQ(r.restarts, 1);
  EXPECT_EQ(r.states, (std::vector<int>{1, 2, 3, 4}));
}

class HttpLimitTest : public HttpLoopbackTest {
  void configure() override {
    ZVConfigDB::instance()->set("network.http.max-connections-per-server", "2");
  }
};

// Two connections to a server whose replies do not keep alive are the
// limit; a request for another server overtakes the one waiting.
TEST_F(HttpLimitTest, PerServerLimitHoldsAndLaterRequestsOvertake) {
  ScriptAction slow = reply(response("slow", false));
  slow.delay = 0.2;
  slow.close = true;
  server.route("/s", {slow});
  ASSERT_TRUE(server.start());
  ScriptServer other;
  other.route("/o", {reply(response("other"))});
  ASSERT_TRUE(other.start());
  HttpRecorder &a = queue(server.url("/s"));
  HttpRecorder &b = queue(server.url("/s"));
  HttpRecorder &c = queue(server.url("/s"));
  HttpRecorder &d = queue("http://localhost:" + std::to_string(other.port()) + "/o");
  run([&] { return manager().countRunning() == 3; }, 2s);
  EXPECT_EQ(manager().countRunning(), 3u);
  EXPECT_EQ(manager().countQueued(), 1u);
  EXPECT_TRUE(c.states.empty());
  ASSERT_TRUE(runUntilFinished({&a, &b, &d}));
  EXPECT_TRUE(c.states.empty()) << "served while the others still hold their connections";
  a.drop();
  ASSERT_TRUE(runUntilFinished({&c}));
  EXPECT_EQ(c.body, "slow");
}

TEST_F(HttpLoopbackTest, RequestsOutliveTheManager) {
  ScriptAction silent;
  silent.silent = true;
  server.route("/silent", {silent});
  ASSERT_TRUE(server.start());
  HttpRecorder &running = queue(server.url("/silent"));
  ASSERT_TRUE(run([&] { return running.states.size() >= 2; }, 10s));
  HttpRecorder &waiting = queue(server.url("/silent"));
  platform.finalise();
  running.drop();
  waiting.drop();
  EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
}

}  // namespace
