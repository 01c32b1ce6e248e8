// The fetcher and its host handle over every road: http (the scripted
// loopback server: GET, POST headers, error answers, redirects, both
// roads), https (`openssl s_server -www` with a test CA), file: through the
// platform (plain, gzip-made .svgz, several members, an upper-case suffix,
// plain text named .gz, a broken stream, missing), data:, and an unknown
// scheme; receivers that delete the fetcher at each of their calls, and
// starts again after the end or mid-fetch; an owner taking bytes out of
// the buffer while the body arrives.
#include "net/ZVFetcher.h"

#include "core/ZVConfigDB.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVHttpConnection.h"
#include "net/ZVHttpManager.h"
#include "net/ZVSocketCollection.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/Deflate.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::ScriptAction;
using zv_test::ScriptServer;
using zv_test::TempFolder;

namespace {

// What a receiver heard, and when (if ever) it deletes the fetcher.
struct Recorder : ZVFetcherReceiver {
  enum Call { kNever, kState, kData };
  void stateChanged(ZVFetcher *f, int state) override {
    EXPECT_EQ(f, fetcher);
    states.push_back(state);
    if (deleteOn == kState && state == deleteState)
      drop();
  }
  bool dataReceived(ZVFetcher *f, uint32_t total) override {
    EXPECT_EQ(f, fetcher);
    totals.push_back(total);
    const ZVFlexAnchor<char, ZVMallocFlexImplementor> &b = f->getBuffer();
    body.assign(b.data ? b.data : "", b.size);
    if (deleteOn == kData)
      drop();
    return accept;
  }
  bool headerLine(ZVFetcher *, const ZVString &line) override {
    headers.emplace_back(line.getChars() ? line.getChars() : "", line.getLength());
    return false;  // ignored by the fetcher
  }
  void restarted() override { ++restarts; }
  void drop() {
    delete fetcher;
    fetcher = nullptr;
  }
  bool finished() const {
    return !states.empty() && (states.back() == 4 || states.back() == 5);
  }
  int last() const { return states.empty() ? -1 : states.back(); }

  ZVFetcher *fetcher = nullptr;
  std::vector<int> states;
  std::vector<uint32_t> totals;
  std::vector<std::string> headers;
  std::string body;
  int restarts = 0;
  bool accept = true;
  Call deleteOn = kNever;
  int deleteState = 4;
};

ScriptAction reply(const std::string &bytes) {
  ScriptAction a;
  a.reply = bytes;
  return a;
}

std::string response(const std::string &status, const std::string &body,
                     const std::string &extra = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: keep-alive\r\n" + extra + "\r\n" + body;
}

std::string gzip(const std::string &text) { return zv_test::gzipped(text); }

zv_test::TestCa *gCa = nullptr;

class FetcherTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gCa = new zv_test::TestCa(); }
  static void TearDownTestSuite() {
    delete gCa;
    gCa = nullptr;
  }
  void SetUp() override {
    ZVConfigDB::instance()->set("ssl.cafile", gCa->path("root.pem").c_str());
    ZVConfigDB::instance()->set("svg.network.useragent", "TestAgent/1");
    ASSERT_TRUE(platform.initialise());
    ASSERT_TRUE(platform.initialiseGlobals());
  }
  void TearDown() override {
    for (auto &r : recorders)
      r->drop();
    recorders.clear();
    platform.finalise();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    platform.pump();
    EXPECT_EQ(ZVPosixSocket::openCount(), 0);
  }

  Recorder &make(const std::string &url, bool async, const char *method = "GET",
                 const std::string &body = "", const char *type = "text/plain",
                 const char *encoding = "") {
    recorders.emplace_back(new Recorder);
    Recorder &r = *recorders.back();
    buffers.emplace_back(new ZVFlexAnchor<char, ZVMallocFlexImplementor>);
    const ZVUrl u(url.c_str(), true);
    if (std::string(method) == "GET" && body.empty())
      r.fetcher = new ZVFetcher(r, u, *buffers.back(), async);
    else
      r.fetcher = new ZVFetcher(ZVString(method), r, u, *buffers.back(), ZVString(type),
                                ZVString(body.data(), static_cast<int>(body.size())),
                                ZVString(encoding), async);
    return r;
  }
  bool run(const std::function<bool()> &done) {
    return zv_test::runUntil(done, 20s, [this] {
      platform.advance(1);
      platform.pump();
      if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
        sockets->pollOnce(1);
    });
  }
  // Starts the fetch and runs it to its end; answers startFetch's result.
  bool fetch(Recorder &r) {
    const bool started = r.fetcher->startFetch();
    EXPECT_TRUE(run([&] { return r.finished(); }));
    return started;
  }
  std::string fileUrl(const std::string &name) { return "file://" + folder.path() + "/" + name; }

  ZVTestPlatform platform;
  TempFolder folder;
  std::vector<std::unique_ptr<Recorder>> recorders;
  std::vector<std::unique_ptr<ZVFlexAnchor<char, ZVMallocFlexImplementor>>> buffers;
};

TEST_F(FetcherTest, HttpGetOnBothRoadsRelaysStatesHeadersAndBody) {
  ScriptServer server;
  server.route("/a", {reply(response("200 OK", "hello")), reply(response("200 OK", "hello"))});
  ASSERT_TRUE(server.start());
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "async" : "sync");
    Recorder &r = make(server.url("/a"), async);
    EXPECT_TRUE(fetch(r));
    // The private road writes in place, without a separate 2.
    EXPECT_EQ(r.states, async ? std::vector<int>({1, 2, 3, 4}) : std::vector<int>({1, 3, 4}));
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.totals.back(), 5u);
    ASSERT_FALSE(r.headers.empty());
    EXPECT_EQ(r.headers[0], "HTTP/1.1 200 OK");
    EXPECT_EQ(r.fetcher->getHttpStatus(), 200u);
  }
}

TEST_F(FetcherTest, AsyncStartWaitsForTheNextTimerPass) {
  Recorder &r = make("data:,abc", true);
  EXPECT_TRUE(r.fetcher->startFetch());
  EXPECT_TRUE(r.states.empty());
  EXPECT_TRUE(run([&] { return r.finished(); }));
  EXPECT_EQ(r.totals, (std::vector<uint32_t>{3}));
  EXPECT_EQ(r.states, (std::vector<int>{4}));
  EXPECT_EQ(r.body, "abc");
}

TEST_F(FetcherTest, PostSendsBodyHeadersAfterTheQueuedOnes) {
  ScriptServer server;
  server.route("/p", {reply(response("200 OK", "ok")), reply(response("200 OK", "ok"))});
  ASSERT_TRUE(server.start());
  Recorder &typed = make(server.url("/p"), true, "POST", "k=v", "text/plain", "");
  EXPECT_TRUE(typed.fetcher->setRequestHeader(ZVString("X-One"), ZVString("1")));
  EXPECT_TRUE(typed.fetcher->setRequestHeader(ZVString("content-type"), ZVString("a/b")));
  // Pairs the request would refuse are not queued.
  EXPECT_FALSE(typed.fetcher->setRequestHeader(ZVString("Bad Name"), ZVString("x")));
  EXPECT_FALSE(typed.fetcher->setRequestHeader(ZVString("X-Two"), ZVString("a\r\nX-Evil: 1")));
  EXPECT_EQ(typed.fetcher->getContentType(), "a/b");
  EXPECT_TRUE(fetch(typed));
  EXPECT_EQ(typed.last(), 4);
  Recorder &encoded = make(server.url("/p"), false, "post", "zz", "text/xml", "gzip");
  EXPECT_TRUE(fetch(encoded));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string &one = requests[0].bytes;
  EXPECT_EQ(one.find("X-Evil"), std::string::npos);
  EXPECT_EQ(one.find("Bad Name"), std::string::npos);
  const size_t x = one.find("X-One: 1\r\n"), ct = one.find("content-type: a/b\r\n");
  EXPECT_NE(x, std::string::npos);
  EXPECT_NE(ct, std::string::npos);
  EXPECT_LT(x, ct);
  EXPECT_EQ(one.find("Content-Encoding"), std::string::npos);  // empty: not sent
  EXPECT_EQ(one.find("Content-Type"), one.rfind("Content-Type"));
  EXPECT_EQ(one.substr(one.size() - 3), "k=v");
  const std::string &two = requests[1].bytes;
  EXPECT_EQ(two.compare(0, 5, "post "), 0);
  const size_t ce = two.find("Content-Encoding: gzip\r\n"), ct2 = two.find("Content-Type: text/xml\r\n");
  EXPECT_NE(ce, std::string::npos);
  EXPECT_NE(ct2, std::string::npos);
  EXPECT_LT(ce, ct2);
}

TEST_F(FetcherTest, ErrorStatusesEndInFiveWithTheBodyKept) {
  ScriptServer server;
  server.route("/404", {reply(response("404 Not Found", "gone")), reply(response("404 Not Found", "gone"))});
  server.route("/500", {reply(response("500 Oops", "bad"))});
  server.route("/399", {reply(response("302 Found", "", "Location: /ok\r\n"))});
  server.route("/ok", {reply(response("200 OK", "moved"))});
  ASSERT_TRUE(server.start());
  for (bool async : {true, false}) {
    Recorder &r = make(server.url("/404"), async);
    EXPECT_EQ(fetch(r), async);  // a synchronous fetch that heard 5 answers false
    EXPECT_EQ(r.states.back(), 5);
    EXPECT_EQ(r.body, "gone");
    EXPECT_EQ(r.fetcher->getHttpStatus(), 404u);
    EXPECT_EQ(r.fetcher->getHttpStatusText(), "Not Found");
  }
  Recorder &e = make(server.url("/500"), true);
  fetch(e);
  EXPECT_EQ(e.last(), 5);
  EXPECT_EQ(e.fetcher->getHttpStatus(), 500u);
  // A redirect: the fetcher's URL becomes the final one with the headers.
  Recorder &m = make(server.url("/399"), true);
  fetch(m);
  EXPECT_EQ(m.last(), 4);
  EXPECT_EQ(m.body, "moved");
  EXPECT_EQ(m.restarts, 1);
  EXPECT_EQ(m.fetcher->getUrl().getPath(), "/ok");
}

TEST_F(FetcherTest, HttpsGetThroughTheTestCa) {
  ASSERT_TRUE(gCa->ok());
  zv_test::SServer server(*gCa, "localhost");
  ASSERT_TRUE(server.ready());
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/";
  for (bool async : {true, false}) {
    Recorder &r = make(url, async);
    EXPECT_TRUE(fetch(r));
    EXPECT_EQ(r.last(), 4);
    EXPECT_EQ(r.fetcher->getHttpStatus(), 200u);
    EXPECT_NE(r.body.find("Cipher"), std::string::npos);
  }
  zv_test::SServer self(*gCa, "self");
  ASSERT_TRUE(self.ready());
  Recorder &bad = make("https://localhost:" + std::to_string(self.port()) + "/", false);
  EXPECT_FALSE(fetch(bad));
  EXPECT_EQ(bad.last(), 5);
  EXPECT_EQ(bad.fetcher->getHttpStatusText(), "SSL Certificate Verify Failed");
}

TEST_F(FetcherTest, FilesArriveInflatedOnlyWhenNamedGzAndCompressed) {
  const std::string text = std::string(70000, 'x') + "<svg/>";
  folder.write("plain.svg", "<svg/>");
  folder.write("a.svgz", gzip(text));
  folder.write("two.gz", gzip("first ") + gzip("second"));
  folder.write("UP.GZ", gzip("upper"));
  folder.write("text.gz", "plain text");
  std::string broken = gzip(text);
  broken.resize(broken.size() / 2);
  folder.write("broken.svgz", broken);
  struct Case {
    const char *name;
    int state;
    std::string body;
  } cases[] = {{"plain.svg", 4, "<svg/>"},       {"a.svgz", 4, text},
               {"two.gz", 4, "first second"},    {"UP.GZ", 4, gzip("upper")},
               {"text.gz", 4, "plain text"},     {"broken.svgz", 5, ""},
               {"missing.svg", 5, ""}};
  for (const Case &c : cases)
    for (bool async : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " sync"));
      Recorder &r = make(fileUrl(c.name), async);
      EXPECT_EQ(fetch(r), async || c.state == 4);
      EXPECT_EQ(r.states, (std::vector<int>{c.state}));
      if (c.state == 4)
        EXPECT_EQ(r.body, c.body);
      else
        EXPECT_TRUE(r.totals.empty());
    }
  // A stream that does not inflate leaves the compressed bytes.
  Recorder &r = make(fileUrl("broken.svgz"), false);
  r.fetcher->startFetch();
  const ZVFlexAnchor<char, ZVMallocFlexImplementor> &b = r.fetcher->getBuffer();
  EXPECT_EQ(std::string(b.data, b.size), broken);
}

TEST_F(FetcherTest, DataUrlsAndUnknownSchemes) {
  struct Case {
    const char *url;
    int state;
    const char *body;
  } cases[] = {{"data:,abc", 4, "abc"},
               {"data:text/plain;base64,SGVsbG8=", 4, "Hello"},
               {"data:,a%20b", 4, "a b"},
               {"data:;base64,@@@", 5, ""},
               {"ftp://h/x", 5, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    Recorder &r = make(c.url, false);
    EXPECT_EQ(r.fetcher->startFetch(), c.state == 4);
    EXPECT_EQ(r.states, (std::vector<int>{c.state}));
    EXPECT_EQ(r.body, c.body);
  }
  // A receiver refusing the bytes ends in 5.
  Recorder &refusing = make("data:,abc", false);
  refusing.accept = false;
  EXPECT_FALSE(refusing.fetcher->startFetch());
  EXPECT_EQ(refusing.states, (std::vector<int>{5}));
}

TEST_F(FetcherTest, ReceiversDeleteTheFetcherAtEachCall) {
  ScriptServer server;
  std::vector<ScriptAction> replies;
  for (int i = 0; i < 12; ++i)
    replies.push_back(reply(response("200 OK", "body")));
  server.route("/d", replies);
  ASSERT_TRUE(server.start());
  folder.write("f.svg", "file");
  const std::string urls[] = {server.url("/d"), fileUrl("f.svg"), "data:,x"};
  for (const std::string &url : urls)
    for (bool async : {true, false}) {
      const bool http = url.compare(0, 4, "http") == 0;
      for (int at : {1, 2, 3, 4, -1}) {  // -1: in the data call
        if ((!http && at >= 1 && at <= 3) || (!async && at == 2))
          continue;
        SCOPED_TRACE(url + " at " + std::to_string(at) + (async ? " async" : " sync"));
        Recorder &r = make(url, async);
        r.deleteOn = at < 0 ? Recorder::kData : Recorder::kState;
        r.deleteState = at;
        r.fetcher->startFetch();
        EXPECT_TRUE(run([&] { return r.fetcher == nullptr; }));
        ASSERT_FALSE(r.states.empty() && r.totals.empty());
        if (at < 0)
          EXPECT_TRUE(r.states.empty() || r.states.back() < 4);  // nothing after the data call
        else
          EXPECT_EQ(r.states.back(), at);
      }
    }
}

TEST_F(FetcherTest, StartingAgainBeginsAfreshOnOneConnection) {
  ScriptServer server;
  ScriptAction slow = reply(response("200 OK", std::string(4000, 's')));
  slow.step = 100;
  slow.delay = 0.05;
  server.route("/r", {reply(response("200 OK", "one")), reply(response("200 OK", "two")), slow,
                      reply(response("200 OK", "four"))});
  ASSERT_TRUE(server.start());
  Recorder &r = make(server.url("/r"), true);
  fetch(r);
  EXPECT_EQ(r.body, "one");
  r.states.clear();
  fetch(r);
  EXPECT_EQ(r.body, "two");
  EXPECT_EQ(r.states, (std::vector<int>{1, 2, 3, 4}));
  // Mid-fetch: the slow answer is given up, its bytes dropped.
  r.states.clear();
  r.fetcher->startFetch();
  ASSERT_TRUE(run([&] { return !r.totals.empty() && r.body.size() > 0 && r.body[0] == 's'; }));
  r.states.clear();
  r.totals.clear();
  fetch(r);
  EXPECT_EQ(r.body, "four");
  EXPECT_EQ(r.totals, (std::vector<uint32_t>{4}));
  EXPECT_LE(ZVHttpConnection::getLiveCount(), 1);
}

// The usable size of a library block: jemalloc's when the library runs on
// it, else the system allocator's (sanitizer builds).
extern "C" size_t sallocx(const void *, int) __attribute__((weak));
size_t usableSize(const void *block) {
  return sallocx ? sallocx(block, 0) : malloc_usable_size(const_cast<void *>(block));
}

// An owner that takes bytes out of the buffer mid-fetch, as a plug-in
// stream does: a block it shrank in place is the one the next piece lands
// in, and must hold it.
TEST_F(FetcherTest, OwnerTakingBytesOutMidBodyLosesNothing) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += std::to_string(i) + ",";
  ScriptServer server;
  ScriptAction pieces = reply(response("200 OK", text));
  pieces.step = 7000;
  pieces.delay = 0.001;
  server.route("/t", {pieces});
  ASSERT_TRUE(server.start());
  struct Taker : Recorder {
    bool dataReceived(ZVFetcher *f, uint32_t total) override {
      ZVFlexAnchor<char, ZVMallocFlexImplementor> &b = f->getBuffer();
      EXPECT_EQ(total, b.size);
      EXPECT_GE(usableSize(b.data), b.size);
      // Takes the first tenth, keeps the rest (a large block shrinks in
      // place).
      const unsigned int take = b.size / 10;
      taken.append(b.data, take);
      std::memmove(b.data, b.data + take, b.size - take);
      EXPECT_TRUE(b.resize(b.size - take));
      return true;
    }
    std::string taken;
  };
  recorders.emplace_back(new Taker);
  Taker &r = static_cast<Taker &>(*recorders.back());
  buffers.emplace_back(new ZVFlexAnchor<char, ZVMallocFlexImplementor>);
  r.fetcher = new ZVFetcher(r, ZVUrl(server.url("/t").c_str(), true), *buffers.back(), true);
  EXPECT_TRUE(fetch(r));
  EXPECT_EQ(r.last(), 4);
  const ZVFlexAnchor<char, ZVMallocFlexImplementor> &b = r.fetcher->getBuffer();
  EXPECT_EQ(r.taken + std::string(b.data ? b.data : "", b.size), text);
}

// The host's handle: its own buffer, credentials in the store, destroy
// from inside a receiver call.
struct PublicReceiver : ZVFetcherReceiver {
  void stateChanged(ZVFetcher *, int state) override {
    states.push_back(state);
    if (destroyOnEnd && state >= 4) {
      ZVFetcherPublic::destroy(handle);
      handle = nullptr;
    }
  }
  bool dataReceived(ZVFetcher *, uint32_t total) override {
    last = total;
    return true;
  }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override {}
  ZVFetcherPublic *handle = nullptr;
  std::vector<int> states;
  uint32_t last = 0;
  bool destroyOnEnd = false;
};

TEST_F(FetcherTest, PublicHandleOwnsItsBuffer) {
  folder.write("a.svgz", gzip("inflated"));
  for (const std::string &url : {fileUrl("a.svgz"), std::string("data:,abc")}) {
    PublicReceiver r;
    r.handle = ZVFetcherPublic::create(ZVString("GET"), r, ZVUrl(url.c_str(), true),
                                       ZVString("text/plain"), ZVString(), ZVString(), false);
    ASSERT_TRUE(r.handle);
    EXPECT_TRUE(r.handle->startFetch());
    EXPECT_EQ(r.states, (std::vector<int>{4}));
    EXPECT_EQ(r.handle->getBufferSize(), r.last);
    EXPECT_EQ(std::string(r.handle->getBuffer(), r.handle->getBufferSize()),
              url[0] == 'f' ? "inflated" : "abc");
    r.handle->freeBuffer();
    EXPECT_EQ(r.handle->getBuffer(), nullptr);
    EXPECT_EQ(r.handle->getBufferSize(), 0u);
    ZVFetcherPublic::destroy(r.handle);
  }
  ZVFetcherPublic::destroy(nullptr);
  ScriptServer server;
  ScriptAction basic = reply(response("200 OK", "secret"));
  basic.basic = "user:pw";
  basic.challenge = response("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"r\"\r\n");
  server.route("/s", {basic, basic});
  ASSERT_TRUE(server.start());
  PublicReceiver r;
  r.destroyOnEnd = true;
  r.handle = ZVFetcherPublic::create(ZVString("GET"), r, ZVUrl(server.url("/s").c_str(), true),
                                     ZVString("text/plain"), ZVString(), ZVString(), true);
  ASSERT_TRUE(r.handle);
  EXPECT_TRUE(r.handle->setCredentials(ZVString("user"), ZVString("pw")));
  EXPECT_TRUE(r.handle->startFetch());
  EXPECT_TRUE(run([&] { return r.handle == nullptr; }));
  EXPECT_EQ(r.states.back(), 4);
  EXPECT_EQ(r.last, 6u);
}

TEST_F(FetcherTest, EveryRoadSurvivesEveryAllocationFailure) {
  folder.write("a.svgz", gzip("inflated"));
  ScriptServer server;
  std::vector<ScriptAction> replies;
  for (int i = 0; i < 400; ++i)
    replies.push_back(reply(response("200 OK", "network")));
  server.route("/m", replies);
  ASSERT_TRUE(server.start());
  struct Case {
    std::string url;
    const char *body;
  } cases[] = {{fileUrl("a.svgz"), "inflated"},
               {"data:,abc", "abc"},
               {"ftp://h/x", nullptr},
               {server.url("/m"), "network"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    // A first fetch makes what the process keeps (the socket collection).
    auto once = [&] {
      PublicReceiver r;
      const ZVUrl url(c.url.c_str(), true);
      r.handle = ZVFetcherPublic::create(ZVString("GET"), r, url, ZVString("text/plain"),
                                         ZVString(), ZVString(), false);
      if (!r.handle)
        return;
      const bool ok = r.handle->setRequestHeader(ZVString("X-A"), ZVString("b"));
      const bool fetched = r.handle->startFetch();
      if (fetched) {
        ASSERT_TRUE(c.body);
        EXPECT_EQ(r.states.back(), 4);
        EXPECT_EQ(std::string(r.handle->getBuffer(), r.handle->getBufferSize()), c.body);
      } else {
        EXPECT_TRUE(r.states.empty() || r.states.back() == 5);
      }
      (void)ok;
      ZVFetcherPublic::destroy(r.handle);
    };
    once();
    zv_test::sweepAllocations(once);
  }
}

}  // namespace
