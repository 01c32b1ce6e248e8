// The HTTP connection and request over in-memory blocking sockets: the
// request text, response framing (lines, lengths, chunks, gzip and deflate,
// interim responses, the peer's close), redirects, challenges, header and
// method checks, deletion of the request from every receiver call, and
// allocation failures.
#include "net/ZVHttpConnection.h"

#include "core/ZVConfigDB.h"
#include "net/ZVHttpAuthDB.h"
#include "net/ZVHttpCookie.h"
#include "net/ZVHttpCookieDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVProxyManager.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/ZVMemorySocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using namespace zorva;
using zv_test::HttpRecorder;

namespace {

std::string compressed(const std::string &text, int windowBits) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
std::string gzipped(const std::string &t) { return compressed(t, 31); }
std::string zlibbed(const std::string &t) { return compressed(t, 15); }

class ProxyPlatform : public ZVTestPlatform {
public:
  ZVProxyManager *getProxyManager() override { return proxies; }
  ZVProxyManager *proxies = nullptr;
};

class HttpConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ZVConfigDB::instance()->set("svg.network.useragent", "TestAgent/1");
    configure();
    ASSERT_TRUE(platform.initialiseGlobals());
    MemoryPeer::install(&peer);
  }
  void TearDown() override {
    MemoryPeer::uninstall();
    platform.finalise();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    EXPECT_EQ(MemoryPeer::liveSockets(), 0);
  }
  virtual void configure() {}

  ZVHttpManager &manager() { return *platform.getHttpManager(); }

  // One connection answering `response` in blocks of `step` bytes.
  void script(const std::string &response, size_t step = 1 << 20, bool reset = false) {
    MemoryPeer::Connection c;
    c.blocks = MemoryPeer::split(response, step);
    c.resetAtEnd = reset;
    peer.connections.push_back(c);
  }

  // A synchronous exchange with the recorder; answers whether open did.
  bool run(HttpRecorder &r, const char *url, const char *method = "GET",
           const char *body = nullptr,
           const std::vector<std::pair<std::string, std::string>> &headers = {}) {
    r.request = manager().createHttpRequest(r, ZVUrl(url, true), false);
    if (!r.request)
      return false;
    for (auto &h : headers)
      r.request->setRequestHeader(ZVString(h.first.c_str()), ZVString(h.second.c_str()));
    r.request->send(ZVString(body ? body : ""));
    if (!r.request->open(ZVString(method)))
      return false;
    if (r.request)
      r.request->receiveBlocking();
    return true;
  }

  ProxyPlatform platform;
  MemoryPeer peer;
};

// --- The request text ---------------------------------------------------------

TEST_F(HttpConnectionTest, RequestTextIsExact) {
  struct Case {
    const char *url, *method, *body;
    std::vector<std::pair<std::string, std::string>> headers;
    const char *text;
  } cases[] = {
      {"http://h/", "GET", nullptr, {},
       "GET / HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\n\r\n"},
      {"http://u:pw@h:80/p/q?x=1&y#frag", "GET", nullptr, {},
       "GET /p/q?x=1&y HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h:80\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\n\r\n"},
      {"http://h/f", "POST", "", {{"Content-Type", "text/plain"}},
       "POST /f HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n"},
      {"http://h/", "GET", "abc", {},
       "GET / HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\nContent-Length: 3\r\n\r\nabc"},
      {"http://h/", "HEAD", nullptr, {},
       "HEAD / HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\nContent-Length: 0\r\n\r\n"},
      {"http://h:8080/", "DELETE", nullptr,
       {{"user-agent", "Mine"}, {"X-A", "1"}, {"Content-Length", "99"}, {"x-a", "2"},
        {"X-B", ""}},
       "DELETE / HTTP/1.1\r\nHost: h:8080\r\nConnection: close\r\n"
       "Accept-Encoding: gzip, deflate\r\nuser-agent: Mine\r\nX-A: 2\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.url);
    peer = MemoryPeer();
    script("HTTP/1.1 204 No Content\r\n\r\n");
    HttpRecorder r;
    ASSERT_TRUE(run(r, c.url, c.method, c.body, c.headers));
    EXPECT_EQ(peer.connections[0].written, c.text);
    EXPECT_EQ(r.finalState(), 4);
  }
}

TEST_F(HttpConnectionTest, ThroughAProxyTheTargetIsAbsoluteAndCarriesProxyCredentials) {
  ProxyManager proxies;
  proxies.setHttpProxy(ZVUrl("http://pu:pp@proxy:3128/", true));
  platform.proxies = &proxies;
  script("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRecorder r;
  ASSERT_TRUE(run(r, "http://h:8080/p?q=1#f"));
  EXPECT_EQ(peer.connections[0].host, "proxy");
  EXPECT_EQ(peer.connections[0].port, 3128);
  EXPECT_EQ(peer.connections[0].written,
            "GET http://h:8080/p?q=1 HTTP/1.1\r\nUser-Agent: TestAgent/1\r\nHost: h:8080\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\nConnection: close\r\n"
            "Accept-Encoding: gzip, deflate\r\n\r\n");
  platform.proxies = nullptr;
}

TEST_F(HttpConnectionTest, CookiesOfTheUrlAreSent) {
  for (const char *set : {"a=1; Path=/", "b=2; HttpOnly", "c=3; Path=/other"}) {
    ZVHttpCookie cookie(ZVUrl("http://h/x", true));
    ASSERT_TRUE(cookie.parse(ZVSubString(set)));
    ASSERT_TRUE(ZVHttpCookieDB::instance()->addCookie(cookie, false, false));
  }
  script("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRecorder r;
  ASSERT_TRUE(run(r, "http://h/x"));
  EXPECT_NE(peer.connections[0].written.find("\r\nCookie: a=1; b=2\r\n"), std::string::npos)
      << peer.connections[0].written;
}

TEST_F(HttpConnectionTest, HeadersAndMethodsThatAreNotTokensAreRefused) {
  HttpRecorder r;
  r.request = manager().createHttpRequest(r, ZVUrl("http://h/", true), false);
  ASSERT_TRUE(r.request);
  struct {
    const char *name, *value;
    bool ok;
  } cases[] = {{"X-Ok", "v", true},        {"Bad Name", "v", false}, {"", "v", false},
               {"X:y", "v", false},        {"X-A", "a\r\nB: c", false}, {"X-A", "a\nb", false},
               {"X-A", "tab\tok", true}};
  for (auto &c : cases)
    EXPECT_EQ(r.request->setRequestHeader(ZVString(c.name), ZVString(c.value)), c.ok) << c.name;
  EXPECT_FALSE(r.request->setRequestHeader(ZVString("X-N"), ZVString("a\0b", 3)));
  EXPECT_EQ(r.request->getHeaderCount(), 2u);
  EXPECT_FALSE(r.request->open(ZVString("GET /x")));
  EXPECT_EQ(r.states, std::vector<int>{5});
  EXPECT_TRUE(peer.connections.empty());
}

TEST_F(HttpConnectionTest, FailedBlockingWriteFails) {
  script("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  peer.connections[0].failWriteAfter = 10;
  HttpRecorder r;
  run(r, "http://h/", "POST", "body");
  EXPECT_EQ(r.finalState(), 5);
}

TEST_F(HttpConnectionTest, RefusedConnectionFails) {
  script("");
  peer.connections[0].refuse = true;
  HttpRecorder r;
  EXPECT_FALSE(run(r, "http://h/"));
  EXPECT_EQ(r.states, std::vector<int>{5});
}

TEST_F(HttpConnectionTest, OnlyHttpIsServed) {
  for (const char *url : {"ftp://h/x", "https://h/"}) {
    HttpRecorder r;
    EXPECT_FALSE(run(r, url)) << url;
    EXPECT_EQ(r.states, std::vector<int>{5});
  }
  EXPECT_TRUE(peer.connections.empty());
}

// --- Response framing ---------------------------------------------------------

struct Framing {
  const char *name;
  std::string response;
  const char *method;
  int state;         // final state
  std::string body;  // body delivered
  unsigned status;
  bool resetAtEnd;
};

std::string chunked(const std::string &sizeLine, const std::string &rest) {
  return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + sizeLine + rest;
}

std::vector<Framing> framingCases() {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  return {
      {"length", ok + "Content-Length: 5\r\n\r\nhello", "GET", 4, "hello", 200, false},
      {"length with blanks", ok + "content-length: \t 5 \r\n\r\nhello", "GET", 4, "hello", 200,
       false},
      {"length 64-bit then close", ok + "Content-Length: 5000000000\r\n\r\nab", "GET", 5, "ab",
       200, false},
      {"negative length", ok + "Content-Length: -1\r\n\r\nab", "GET", 5, "", 200, false},
      {"length not a number", ok + "Content-Length: 5x\r\n\r\nhello", "GET", 5, "", 200, false},
      {"two differing lengths", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
       "GET", 5, "", 200, false},
      {"two equal lengths", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "GET",
       4, "hello", 200, false},
      {"bytes past the length", ok + "Content-Length: 3\r\n\r\nabcdef", "GET", 4, "abc", 200,
       false},
      {"length 0 with bytes", ok + "Content-Length: 0\r\n\r\nxyz", "GET", 4, "", 200, false},
      {"LF LF ends the headers", "HTTP/1.1 200 OK\n\nabc", "GET", 4, "abc", 200, false},
      {"LF CR LF ends the headers", "HTTP/1.1 200 OK\n\r\nabc", "GET", 4, "abc", 200, false},
      {"CR CR does not", "HTTP/1.1 200 OK\r\rX-A: 1\r\n\r\nab", "GET", 4, "ab", 200, false},
      {"304 with a length", "HTTP/1.1 304 Not Modified\r\nContent-Length: 120\r\n\r\n", "GET",
       5, "", 304, false},
      {"304 with length 0", "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", "GET", 4,
       "", 304, false},
      {"204 without length", "HTTP/1.1 204 No Content\r\n\r\n", "GET", 4, "", 204, false},
      {"HEAD with a length", ok + "Content-Length: 100\r\n\r\n", "HEAD", 4, "", 200, false},
      {"chunked", chunked("5\r\n", "hello\r\n0\r\n\r\n"), "GET", 4, "hello", 200, false},
      {"chunked, upper-case hex", chunked("A\r\n", "0123456789\r\n0\r\n\r\n"), "GET", 4,
       "0123456789", 200, false},
      {"chunked, LF only", chunked("3\n", "abc\n0\n\n"), "GET", 4, "abc", 200, false},
      {"chunk extension ignored", chunked("5;x=1\r\n", "hello\r\n0;y\r\n\r\n"), "GET", 4,
       "hello", 200, false},
      {"trailers dropped", chunked("5\r\n", "hello\r\n0\r\nX-T: 1\r\nX-U: 2\r\n\r\n"), "GET", 4,
       "hello", 200, false},
      {"chunk size not hex", chunked("zz\r\n", "hello\r\n0\r\n\r\n"), "GET", 5, "", 200, false},
      {"chunk size empty", chunked("\r\n", "hello\r\n0\r\n\r\n"), "GET", 5, "", 200, false},
      {"chunk size of 33 bits", chunked("100000000\r\n", "x"), "GET", 5, "", 200, false},
      {"chunk size of 32 bits", chunked("0FFFFFFFF\r\n", "xy"), "GET", 5, "xy", 200, false},
      {"chunk data without CR LF", chunked("2\r\n", "abX0\r\n\r\n"), "GET", 5, "ab", 200,
       false},
      {"chunked wins over a length",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
       "5\r\nhello\r\n0\r\n\r\n",
       "GET", 4, "hello", 200, false},
      {"interim responses skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + ok +
           "Content-Length: 2\r\n\r\nok",
       "GET", 4, "ok", 200, false},
      {"101 fails", "HTTP/1.1 101 Switching Protocols\r\n\r\n", "GET", 5, "", 101, false},
      {"no status line", "Content-Length: 2\r\n\r\nok", "GET", 5, "", 0, false},
      {"close before the status line", "", "GET", 5, "", 408, false},
      {"close within the headers", ok + "Content-Le", "GET", 5, "", 408, false},
      {"close ends a body without length", ok + "\r\nuntil close", "GET", 4, "until close", 200,
       false},
      {"close within a length", ok + "Content-Length: 9\r\n\r\nabc", "GET", 5, "abc", 200,
       false},
      {"close within chunks", chunked("5\r\n", "hel"), "GET", 5, "hel", 200, false},
      {"reset within a body without length", ok + "\r\nabc", "GET", 5, "abc", 200, true},
      {"status text trimmed", "HTTP/1.0  404   Not  Found \t\r\n\r\n", "GET", 4, "", 404, false},
      {"gzip",
       ok + "Content-Encoding: gzip\r\nContent-Length: " +
           std::to_string(gzipped("hello gzip").size()) + "\r\n\r\n" + gzipped("hello gzip"),
       "GET", 4, "hello gzip", 200, false},
      {"x-gzip chunked",
       ok + "Content-Encoding: x-gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
           [] {
             const std::string z = gzipped("chunked gzip body");
             char size[16];
             snprintf(size, sizeof size, "%zx\r\n", z.size());
             return size + z + "\r\n0\r\n\r\n";
           }(),
       "GET", 4, "chunked gzip body", 200, false},
      {"deflate until close", ok + "Content-Encoding: deflate\r\n\r\n" + zlibbed("deflated"),
       "GET", 4, "deflated", 200, false},
      {"GZIP in capitals is not decoded",
       ok + "Content-Encoding: GZIP\r\nContent-Length: 4\r\n\r\nabcd", "GET", 4, "abcd", 200,
       false},
      {"gzip error", ok + "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", "GET", 5,
       "", 200, false},
  };
}

class HttpFramingTest : public HttpConnectionTest,
                        public ::testing::WithParamInterface<size_t> {};

// Every case whole, and in blocks of one, two and seven bytes: the same
// lines, body, status and final state.
TEST_P(HttpFramingTest, ResponsesFrameAlike) {
  const size_t step = GetParam();
  for (const Framing &f : framingCases()) {
    SCOPED_TRACE(std::string(f.name) + ", blocks of " + std::to_string(step));
    peer = MemoryPeer();
    script(f.response, step, f.resetAtEnd);
    HttpRecorder r;
    run(r, "http://h/", f.method);
    EXPECT_EQ(r.finalState(), f.state);
    EXPECT_EQ(r.body, f.body);
    ASSERT_TRUE(r.request);
    EXPECT_EQ(r.request->getStatus(), f.status);
    for (const std::string &line : r.lines) {
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
      EXPECT_TRUE(line.rfind("HTTP/1.1 100", 0) && line.rfind("HTTP/1.1 103", 0)) << line;
    }
    const int headerEnd = std::count(r.states.begin(), r.states.end(), 3);
    EXPECT_LE(headerEnd, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, HttpFramingTest, ::testing::Values(1 << 20, 1, 2, 7));

TEST_F(HttpConnectionTest, StatusLineAndStatesReachTheReceiver) {
  script("HTTP/1.1 200 Fine\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nok");
  HttpRecorder r;
  ASSERT_TRUE(run(r, "http://h/"));
  EXPECT_EQ(r.states, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(r.lines, (std::vector<std::string>{"HTTP/1.1 200 Fine", "X-A: 1", "Content-Length: 2"}));
  EXPECT_EQ(r.request->getStatusText(), "Fine");
}

TEST_F(HttpConnectionTest, HeaderLinesAreBounded) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  std::string longest = ok + "X-L: " + std::string(ZVHttpConnection::kLineMax - 5, 'a') + "\r\n\r\n";
  std::string tooLong = ok + "X-L: " + std::string(ZVHttpConnection::kLineMax - 4, 'a') + "\r\n\r\n";
  std::string many = ok;
  while (many.size() < ZVHttpConnection::kHeaderBlockMax + 100)
    many += "X-A: b\r\n";
  many += "\r\n";
  struct {
    std::string response;
    int state;
  } cases[] = {{longest, 4}, {tooLong, 5}, {many, 5}};
  for (auto &c : cases) {
    peer = MemoryPeer();
    script(c.response, 1000);
    HttpRecorder r;
    run(r, "http://h/");
    EXPECT_EQ(r.finalState(), c.state);
    for (const std::string &line : r.lines)
      EXPECT_LE(line.size(), ZVHttpConnection::kLineMax);
  }
}

TEST_F(HttpConnectionTest, RefusalsOfTheReceiverFail) {
  for (int which = 0; which < 2; ++which) {
    peer = MemoryPeer();
    script("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpRecorder r;
    (which ? r.refuseData : r.refuseLines) = true;
    run(r, "http://h/");
    EXPECT_EQ(r.finalState(), 5);
  }
}

TEST_F(HttpConnectionTest, KeepAliveAnnouncements) {
  struct {
    const char *value;
    bool keepAlive;
  } cases[] = {{"Keep-Alive", true},  {"keep-alive", true}, {"close,Keep-Alive", true},
               {"close, Keep-Alive", false}, {"close", false}};
  for (auto &c : cases) {
    HttpRecorder r;
    r.request = manager().createHttpRequest(r, ZVUrl("http://h/", true), false);
    ZVHttpConnection connection(r.request, false, ZVString(), 0, ZVString(), ZVString());
    ASSERT_TRUE(connection.parseHeaderLine(ZVSubString("HTTP/1.1 200 OK")));
    const std::string line = std::string("Connection: ") + c.value;
    ASSERT_TRUE(connection.parseHeaderLine(ZVSubString(line.c_str())));
    EXPECT_EQ((connection.getFlags() & ZVHttpConnection::kResponseKeepAlive) != 0, c.keepAlive)
        << c.value;
  }
}

// --- Redirects ----------------------------------------------------------------

TEST_F(HttpConnectionTest, RedirectsChangeMethodAsTheStatusSays) {
  struct {
    int status;
    const char *method;
    const char *newMethod;
    bool keepsBody;
  } cases[] = {{301, "POST", "GET", false}, {302, "POST", "GET", false},
               {303, "POST", "GET", false}, {307, "POST", "POST", true},
               {308, "PUT", "PUT", true},   {307, "PUT", "PUT", true},
               {302, "HEAD", "HEAD", false}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    peer = MemoryPeer();
    script("HTTP/1.1 " + std::to_string(c.status) +
           " Moved\r\nLocation: /next?a\r\nContent-Length: 3\r\n\r\nxyz");
    script("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpRecorder r;
    run(r, "http://h/start", c.method, "data");
    ASSERT_EQ(peer.connections[1].made, true);
    const std::string &second = peer.connections[1].written;
    EXPECT_EQ(second.rfind(std::string(c.newMethod) + " /next?a HTTP/1.1\r\n", 0), 0u) << second;
    EXPECT_EQ(second.size() >= 4 && second.substr(second.size() - 4) == "data", c.keepsBody);
    EXPECT_EQ(r.body, std::string(c.newMethod) == "HEAD" ? "" : "ok");
    EXPECT_EQ(r.restarts, 1);
    EXPECT_EQ(r.states, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(r.request->getUrl().getPath(), "/next");
  }
}

TEST_F(HttpConnectionTest, TheRedirectLimitIsCheckedAfterTheIncrement) {
  for (int i = 0; i < 25; ++i)
    script("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i) + "\r\nContent-Length: 0\r\n\r\n");
  HttpRecorder r;
  run(r, "http://h/");
  EXPECT_EQ(r.finalState(), 5);
  EXPECT_EQ(r.restarts, 19);
  EXPECT_EQ(peer.next, 20u);
}

TEST_F(HttpConnectionTest, RedirectsToOtherSchemesFail) {
  script("HTTP/1.1 301 Moved\r\nLocation: ftp://h/file\r\nContent-Length: 0\r\n\r\n");
  HttpRecorder r;
  run(r, "http://h/");
  EXPECT_EQ(r.finalState(), 5);
  EXPECT_EQ(r.restarts, 0);
  EXPECT_EQ(peer.next, 1u);
}

TEST_F(HttpConnectionTest, CookiesAreStoredForTheResponseThatSetThem) {
  script("HTTP/1.1 302 Found\r\nLocation: http://other/\r\nSet-Cookie: s=1\r\n"
         "Content-Length: 0\r\n\r\n");
  script("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRecorder r;
  run(r, "http://h/");
  EXPECT_EQ(r.finalState(), 4);
  ZVHttpCookieDB &cookies = *ZVHttpCookieDB::instance();
  EXPECT_GE(cookies.enumerateMatchingCookies(-1, ZVUrl("http://h/", true), false), 0);
  EXPECT_EQ(cookies.enumerateMatchingCookies(-1, ZVUrl("http://other/", true), false), -1);
  EXPECT_EQ(peer.connections[1].written.find("Cookie:"), std::string::npos);
}

// --- Challenges ---------------------------------------------------------------

TEST_F(HttpConnectionTest, AnsweredChallengeRestartsOnceWithAuthorization) {
  ASSERT_TRUE(ZVHttpAuthDB::instance()->create(ZVString("http"), ZVString("h"), ZVString("zone"),
                                               ZVString("user"), ZVString("secret")));
  script("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zone\"\r\n"
         "Content-Length: 4\r\n\r\ndeny");
  script("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  HttpRecorder r;
  run(r, "http://h/secret");
  EXPECT_EQ(r.finalState(), 4);
  EXPECT_EQ(r.body, "ok");
  EXPECT_EQ(r.restarts, 1);
  EXPECT_NE(peer.connections[1].written.find("\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"),
            std::string::npos)
      << peer.connections[1].written;
}

TEST_F(HttpConnectionTest, TheThirdChallengeFails) {
  ASSERT_TRUE(ZVHttpAuthDB::instance()->create(ZVString("http"), ZVString("h"), ZVString("zone"),
                                               ZVString("user"), ZVString("wrong")));
  for (int i = 0; i < 4; ++i)
    script("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zone\"\r\n"
           "Content-Length: 0\r\n\r\n");
  HttpRecorder r;
  run(r, "http://h/");
  EXPECT_EQ(r.finalState(), 5);
  EXPECT_EQ(r.restarts, 2);
  EXPECT_EQ(peer.next, 3u);
}

TEST_F(HttpConnectionTest, AChallengeNobodyAnswersFails) {
  script("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"none\"\r\n"
         "Content-Length: 0\r\n\r\n");
  HttpRecorder r;
  run(r, "http://h/");
  EXPECT_EQ(r.finalState(), 5);
  EXPECT_EQ(r.restarts, 0);
}

// --- Deletion and memory ------------------------------------------------------

// The receiver deletes its request at each of its calls in turn, through a
// redirect and a gzip body in blocks of three bytes.
TEST_F(HttpConnectionTest, DeletingTheRequestInAnyReceiverCallIsSafe) {
  const std::string z = gzipped(std::string(3000, 'z'));
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(z.size()) + "\r\nX-A: 1\r\n\r\n" + z;
  long calls = 0;
  for (long at = 0;; ++at) {
    peer = MemoryPeer();
    script("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 2\r\n\r\nxx", 3);
    script(second, 3);
    bool deleted;
    {
      HttpRecorder r;
      r.deleteAt = at;
      run(r, "http://h/a");
      deleted = r.deleted;
      calls = r.calls;
      if (!deleted) {
        EXPECT_EQ(r.body, std::string(3000, 'z'));
      }
    }
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0) << "deleted at call " << at;
    EXPECT_EQ(MemoryPeer::liveSockets(), 0) << "deleted at call " << at;
    if (!deleted)
      break;
  }
  EXPECT_GT(calls, 8);
}

TEST_F(HttpConnectionTest, AllocationFailuresFailCleanly) {
  const std::string z = gzipped("compressed body");
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nSet-Cookie: k=v\r\n"
                             "Content-Length: " + std::to_string(z.size()) + "\r\n\r\n" + z;
  platform.getUserAgent();  // made once and kept
  const long allocations = zv_test::sweepAllocations([&] {
    peer = MemoryPeer();
    script("HTTP/1.1 301 Moved\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n");
    script(second);
    {
      HttpRecorder r;
      const bool opened = run(r, "http://h/a", "GET", nullptr, {{"X-A", "1"}, {"X-B", "2"}});
      if (opened && r.finalState() == 4) {
        EXPECT_EQ(r.body, "compressed body");
      } else {
        EXPECT_TRUE(!r.request || r.finalState() == 5 || r.states.empty());
      }
    }
    ZVHttpCookieDB::instance()->removeAll();
  });
  EXPECT_GT(allocations, 20);
}

}  // namespace
