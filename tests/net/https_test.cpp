// HTTPS requests through the manager against `openssl s_server -www` on
// loopback (certificates made by the test), directly and through a
// scripted CONNECT proxy (tests/support/connect_proxy.py) that records the
// exact CONNECT bytes and relays the tunnel: verification failures as
// status texts on both roads, the CONNECT text with and without proxy
// credentials, the proxy's answers (swallowed, recorded, refused), and a
// tunnelled request with each of its allocations failing in turn (on both
// roads; a queued request left waiting for memory is let run once memory
// comes back).
#include "net/ZVHttpsConnection.h"

#include "core/ZVConfigDB.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpRequest.h"
#include "net/ZVProxyManager.h"
#include "net/ZVSslContext.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/HttpRecorder.h"
#include "tests/support/NginxServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::ChildProcess;
using zv_test::HttpRecorder;
using zv_test::SServer;
using zv_test::TestCa;

namespace {

TestCa *gCa = nullptr;

struct ProxyPlatform : ZVTestPlatform {
  ZVProxyManager *getProxyManager() override { return useProxy ? &proxies : nullptr; }
  ProxyManager proxies;
  bool useProxy = false;
};

// The scripted proxy: answers `answer` to every CONNECT and relays a 200's
// tunnel to the origin port.
struct ConnectProxy : zv_test::ScriptedPeer {
  ConnectProxy(const std::string &answer, unsigned short origin)
      : ScriptedPeer(*gCa, "connect_proxy.py",
                     {"--answer", answer, "--origin", std::to_string(origin)}) {}
};

// The scripted TLS origin for other.test.
struct TlsOrigin : zv_test::ScriptedPeer {
  explicit TlsOrigin(const char *mode)
      : ScriptedPeer(*gCa, "tls_origin.py",
                     {"--mode", mode, "--cert", gCa->path("other.pem"), "--key",
                      gCa->path("other.key")}) {}
};

class HttpsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gCa = new TestCa();
    ASSERT_TRUE(gCa->ok());
  }
  static void TearDownTestSuite() {
    delete gCa;
    gCa = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(gCa && gCa->ok());
    ZVConfigDB::instance()->set("ssl.cafile", gCa->path("root.pem").c_str());
    ZVConfigDB::instance()->set("svg.network.useragent", "TestAgent/1");
    ASSERT_TRUE(platform.initialise());
    ASSERT_TRUE(platform.initialiseGlobals());
  }
  void TearDown() override {
    recorders.clear();
    platform.finalise();
    EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
    platform.pump();
    EXPECT_EQ(ZVPosixSocket::openCount(), 0);
  }
  ZVHttpManager &manager() { return *platform.getHttpManager(); }
  void useProxy(unsigned short port, const char *credentials = "") {
    platform.useProxy = true;
    platform.proxies.setHttpsProxy(
        ZVUrl(("http://" + std::string(credentials) + "127.0.0.1:" + std::to_string(port)).c_str(),
              true));
  }

  // One GET on the road asked for, run to its end.
  HttpRecorder &get(const std::string &url, bool queued = true) {
    recorders.emplace_back(new HttpRecorder);
    HttpRecorder &r = *recorders.back();
    r.request = manager().createHttpRequest(r, ZVUrl(url.c_str(), true), queued);
    EXPECT_TRUE(r.request);
    r.request->send(ZVString(""));
    const bool opened = r.request->open(ZVString("GET"));
    if (queued) {
      EXPECT_TRUE(opened);
      EXPECT_TRUE(zv_test::runUntil([&] { return r.finished(); }, 20s, [this] {
        platform.advance(1);
        platform.pump();
        if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
          sockets->pollOnce(1);
      }));
    } else if (opened) {
      r.request->receiveBlocking();
    }
    return r;
  }
  static std::string url(unsigned short port, const char *host = "localhost") {
    return "https://" + std::string(host) + ":" + std::to_string(port) + "/";
  }

  ProxyPlatform platform;
  std::vector<std::unique_ptr<HttpRecorder>> recorders;
};

TEST_F(HttpsTest, DirectRequestsVerifyTheServerOnBothRoads) {
  struct Case {
    const char *cert;
    const char *host;
    bool works;
  } cases[] = {{"localhost", "localhost", true},
               {"localhost", "127.0.0.1", true},
               {"self", "localhost", false},
               {"other", "localhost", false}};
  for (const char *version : {"-tls1_2", "-tls1_3"})
    for (const Case &c : cases)
      for (bool queued : {true, false}) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.host + " " + version +
                     (queued ? " queued" : " private"));
        SServer server(*gCa, c.cert, {version});
        ASSERT_TRUE(server.ready());
        HttpRecorder &r = get(url(server.port(), c.host), queued);
        if (c.works) {
          EXPECT_EQ(r.finalState(), 4);
          EXPECT_EQ(r.request->getStatus(), 200u);
          EXPECT_NE(r.body.find(version[5] == '2' ? "TLSv1.2" : "TLSv1.3"), std::string::npos);
        } else {
          EXPECT_EQ(r.finalState(), 5);
          EXPECT_EQ(std::string(r.request->getStatusText().getChars(),
                                r.request->getStatusText().getLength()),
                    "SSL Certificate Verify Failed");
          EXPECT_EQ(r.body, "");
        }
      }
}

TEST_F(HttpsTest, TunnelCarriesTheRequestAndVerifiesTheOriginNotTheProxy) {
  // A name only the proxy reaches (it connects to the origin's port on
  // loopback whatever the name); the proxy's own address would not match
  // the certificate.
  SServer origin(*gCa, "other");
  ASSERT_TRUE(origin.ready());
  struct Case {
    const char *answer;
    const char *credentials;
    const char *authorization;  // the CONNECT text's line, or ""
    int state;
    unsigned status;
    size_t relayedLines;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\\r\\nVia: p\\r\\n\\r\\n", "", "", 4, 200, 1},
      {"HTTP/1.1 200 OK\\r\\n\\r\\n", "u:p@", "Proxy-Authorization: Basic dTpw\r\n", 4, 200, 2},
      {"HTTP/1.1 407 Proxy Authentication Required\\r\\nProxy-Authenticate: Basic realm=x\\r\\n"
       "\\r\\n",
       "", "", 5, 407, 1},
  };
  for (const Case &c : cases)
    for (bool queued : {true, false}) {
      SCOPED_TRACE(std::string(c.answer) + (queued ? " queued" : " private"));
      ConnectProxy proxy(c.answer, origin.port());
      ASSERT_TRUE(proxy.ok);
      useProxy(proxy.port, c.credentials);
      HttpRecorder &r = get("https://other.test:" + std::to_string(origin.port()) + "/a?b", queued);
      EXPECT_EQ(r.finalState(), c.state);
      EXPECT_EQ(r.request->getStatus(), c.status);
      // The proxy's status line reaches the receiver unless swallowed;
      // none of its header lines do.
      for (const std::string &line : r.lines)
        EXPECT_EQ(line.find("Proxy-Authenticate"), std::string::npos);
      EXPECT_EQ(r.lines.size() >= c.relayedLines, true);
      if (c.state == 4) {
        EXPECT_NE(r.body.find("New, TLSv1.3"), std::string::npos);
      }
      const auto heads = proxy.heads();
      ASSERT_EQ(heads.size(), 1u);
      EXPECT_EQ(heads[0], "CONNECT other.test:" + std::to_string(origin.port()) +
                              " HTTP/1.0\r\nUser-Agent: TestAgent/1\r\n" + c.authorization +
                              "\r\n");
    }
}

TEST_F(HttpsTest, TunnelledRequestIsInOriginFormAndCarriesNoProxyCredentials) {
  TlsOrigin origin("record");
  ASSERT_TRUE(origin.ok);
  ConnectProxy proxy("HTTP/1.0 200 Connection established\\r\\n\\r\\n", origin.port);
  ASSERT_TRUE(proxy.ok);
  useProxy(proxy.port, "u:p@");
  const std::string authority = "other.test:" + std::to_string(origin.port);
  HttpRecorder &r = get("https://" + authority + "/a/b?c=d");
  EXPECT_EQ(r.finalState(), 4);
  EXPECT_EQ(r.body, "recorded");
  const auto heads = origin.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].rfind("GET /a/b?c=d HTTP/1.1\r\n", 0), 0u) << heads[0];
  EXPECT_NE(heads[0].find("\r\nHost: " + authority + "\r\n"), std::string::npos);
  EXPECT_EQ(heads[0].find("Proxy-Authorization"), std::string::npos);
}

TEST_F(HttpsTest, BodyCutWithoutCloseNotifyIsNeverComplete) {
  TlsOrigin origin("truncate");
  ASSERT_TRUE(origin.ok);
  ConnectProxy proxy("HTTP/1.0 200 Connection established\\r\\n\\r\\n", origin.port);
  ASSERT_TRUE(proxy.ok);
  useProxy(proxy.port);
  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued" : "private");
    HttpRecorder &r = get("https://other.test:" + std::to_string(origin.port) + "/", queued);
    EXPECT_EQ(r.finalState(), 5);
    EXPECT_EQ(r.body, "half a bo");
  }
}

TEST_F(HttpsTest, KeptAliveRequestsShareOneHandshakeAndNewConnectionsResume) {
  if (!zv_test::NginxServer::available())
    GTEST_SKIP() << "nginx is not installed";
  zv_test::NginxServer nginx;
  nginx.useTls(gCa->path("localhost.pem"), gCa->path("localhost.key"));
  std::string text;
  for (int i = 0; text.size() < 200000; ++i)
    text += "line " + std::to_string(i) + " of a text that compresses\n";
  nginx.addFile("f", "a small file");
  nginx.addFile("gz/t", text);
  nginx.addFile("close/c", "closing");
  ASSERT_TRUE(nginx.start());
  for (int i = 0; i < 20; ++i) {
    HttpRecorder &r = get(nginx.url("/f"));
    EXPECT_EQ(r.finalState(), 4);
    EXPECT_EQ(r.body, "a small file");
    r.drop();  // the connection goes idle for the next one
  }
  HttpRecorder &gz = get(nginx.url("/gz/t"));
  EXPECT_EQ(gz.finalState(), 4);
  EXPECT_EQ(gz.body, text);
  gz.drop();
  for (int i = 0; i < 3; ++i) {
    HttpRecorder &r = get(nginx.url("/close/c"));
    EXPECT_EQ(r.body, "closing");
    r.drop();

  }
  const auto connections = nginx.loggedConnections(24);
  const auto resumed = nginx.loggedResumptions();
  ASSERT_EQ(connections.size(), 24u);
  for (size_t i = 1; i < 21; ++i)
    EXPECT_EQ(connections[i], connections[0]);
  // The first closing request still uses the kept-alive connection; each
  // connection that closes hands its session to the next one.
  EXPECT_EQ(connections[21], connections[0]);
  EXPECT_NE(connections[22], connections[21]);
  EXPECT_NE(connections[23], connections[22]);
  EXPECT_EQ(resumed[0], ".");
  EXPECT_EQ(resumed[22], "r");
  EXPECT_EQ(resumed[23], "r");
}

TEST_F(HttpsTest, TunnelSurvivesEveryAllocationFailure) {
  SServer origin(*gCa, "other");
  ASSERT_TRUE(origin.ready());
  // One connection per run of the sweep.
  zv_test::ScriptedPeer proxy(*gCa, "connect_proxy.py",
                              {"--answer", "HTTP/1.0 200 Connection established\\r\\n\\r\\n",
                               "--origin", std::to_string(origin.port()), "--max", "100000"});
  ASSERT_TRUE(proxy.ok);
  useProxy(proxy.port, "u:p@");
  const std::string target = "https://other.test:" + std::to_string(origin.port()) + "/";
  for (bool queued : {true, false}) {
    SCOPED_TRACE(queued ? "queued" : "private");
    int succeeded = 0;
    auto once = [&] {
      HttpRecorder r;
      r.request = manager().createHttpRequest(r, ZVUrl(target.c_str(), true), queued);
      if (!r.request)
        return;
      r.request->send(ZVString(""));
      const bool opened = r.request->open(ZVString("GET"));
      // Open refuses a method string that could not be made (state 5).
      if (queued && opened) {
        auto round = [this] {
          platform.advance(1);
          platform.pump();
          if (ZVPollSocketCollection *sockets = ZVPollSocketCollection::current())
            sockets->pollOnce(1);
        };
        // A request whose connection could not be made stays queued and is
        // tried again at each pass; it runs once memory comes back.
        const unsigned long injected = ZVMemoryTestSeam::injectedFailures();
        EXPECT_TRUE(zv_test::runUntil(
            [&] {
              return r.finished() || (manager().countQueued() == 1 &&
                                      ZVMemoryTestSeam::injectedFailures() >= injected + 3);
            },
            10s, round));
        if (!r.finished()) {
          ZVMemoryTestSeam::disarm();
          EXPECT_TRUE(zv_test::runUntil([&] { return r.finished(); }, 10s, round));
        }
      } else if (opened) {
        r.request->receiveBlocking();
      }
      int finals = 0;
      for (int state : r.states)
        finals += state >= 4;
      EXPECT_EQ(finals, 1);
      EXPECT_TRUE(r.finalState() == 4 || r.finalState() == 5) << r.finalState();
      if (r.finalState() == 4) {
        ++succeeded;
        EXPECT_NE(r.body.find("TLSv1.3"), std::string::npos);
      }
      r.drop();
      platform.pump();
      // The session cache keeps what each run leaves to resume; every run
      // starts from a context set up afresh.
      ZVSslContext::destroyInstance();
      EXPECT_EQ(ZVHttpConnection::getLiveCount(), 0);
      EXPECT_EQ(ZVPosixSocket::openCount(), 0);
    };
    once();  // what the process keeps (the TLS context, the socket collection)
    ASSERT_EQ(succeeded, 1);
    EXPECT_GT(zv_test::sweepAllocations(once), 0);
  }
}

}  // namespace
