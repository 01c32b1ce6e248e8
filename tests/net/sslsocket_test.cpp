// TLS sockets against `openssl s_server` on loopback with certificates the
// test makes: trusted, untrusted, another name, SNI, TLS 1.2 and 1.3, both
// roads, session resumption and the cache's bound; hostile peers (garbage,
// a close mid-handshake, a reset, a stall).  "ssl.cafile" is the test's
// root; the other settings have programs of their own (the context reads
// its keys once per process).
#include "net/ZVSslSocket.h"

#include "core/ZVConfigDB.h"
#include "net/ZVSslContext.h"
#include "tests/net/TlsOwner.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TlsTestServers.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <memory>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::LoopbackServer;
using zv_test::SServer;
using zv_test::TestCa;

namespace {

TestCa *gCa = nullptr;

class SslSocketTest : public ::testing::Test {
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
    ASSERT_NE(ZVSslContext::instance(), nullptr);
    ASSERT_TRUE(ZVSslContext::instance()->isAvailable());
  }
  void TearDown() override { EXPECT_EQ(ZVPosixSocket::openCount(), 0); }

  // One asynchronous exchange with the server, run to its end.
  void fetch(TlsOwner &owner) {
    ASSERT_NE(owner.socket, nullptr);
    ASSERT_TRUE(owner.start());
    ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 20s)) << owner.joined();
  }
  ZVTestPlatform platform;
};

TEST_F(SslSocketTest, VerificationDecidesEachCaseOnBothRoadsAndVersions) {
  struct Case {
    const char *name;
    const char *cert;
    const char *host;
    bool works;
  } cases[] = {
      {"trusted, by name", "localhost", "localhost", true},
      {"trusted, by address", "localhost", "127.0.0.1", true},
      {"self-signed", "self", "localhost", false},
      {"another name", "other", "localhost", false},
      {"another name, by address", "other", "127.0.0.1", false},
  };
  for (const char *version : {"-tls1_2", "-tls1_3"})
    for (const Case &c : cases)
      for (bool async : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + " " + version + (async ? " async" : " blocking"));
        SServer server(*gCa, c.cert, {version});
        ASSERT_TRUE(server.ready());
        TlsOwner owner(c.host, server.port(), async);
        if (async) {
          fetch(owner);
        } else {
          const bool ok = owner.start();
          EXPECT_EQ(ok, c.works) << owner.joined();
        }
        if (c.works) {
          EXPECT_NE(owner.data.find("HTTP/1.0 200 ok"), std::string::npos) << owner.data;
          EXPECT_NE(owner.data.find(version[5] == '2' ? "TLSv1.2" : "TLSv1.3"), std::string::npos);
          EXPECT_FALSE(owner.heard("ssl error 1")) << owner.joined();
        } else {
          EXPECT_TRUE(owner.heard("ssl error 1")) << owner.joined();
          EXPECT_EQ(owner.data, "");
        }
        if (async && c.works) {
          EXPECT_TRUE(owner.heard("closed 1")) << owner.joined();
        }
      }
}

TEST_F(SslSocketTest, NameGoesOutAsSniAndAnAddressDoesNot) {
  // The default certificate is for other.test; a client naming localhost
  // gets the second one.
  SServer server(*gCa, "other",
                 {"-servername", "localhost", "-cert2", gCa->path("localhost.pem"), "-key2",
                  gCa->path("localhost.key")});
  ASSERT_TRUE(server.ready());
  TlsOwner byName("localhost", server.port());
  fetch(byName);
  EXPECT_NE(byName.data.find("200 ok"), std::string::npos) << byName.joined();
  TlsOwner byAddress("127.0.0.1", server.port());
  fetch(byAddress);
  EXPECT_TRUE(byAddress.heard("ssl error 1")) << byAddress.joined();
}

TEST_F(SslSocketTest, SecondConnectionResumesTheFirstOnesSessionAfterItIsDeleted) {
  for (const char *version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    SServer server(*gCa, "localhost", {version});
    ASSERT_TRUE(server.ready());
    ZVSslContext &context = *ZVSslContext::instance();
    const ZVString host("localhost");
    for (int round = 0; round < 3; ++round) {
      TlsOwner owner("localhost", server.port());
      fetch(owner);
      EXPECT_NE(owner.data.find("200 ok"), std::string::npos);
      EXPECT_EQ(owner.reused, round > 0);
      // Taken by the socket, given back when the collection deleted it.
      EXPECT_TRUE(context.hasCachedSession(host, server.port(), host, server.port()));
    }
    // A session is never offered to another origin behind the same peer.
    TlsOwner other("localhost", server.port());
    other.socket->setOrigin(ZVString("127.0.0.1"), server.port());
    fetch(other);
    EXPECT_FALSE(other.reused);
    EXPECT_TRUE(context.hasCachedSession(host, server.port(), host, server.port()));
  }
}

TEST_F(SslSocketTest, FifthCachedSessionDropsTheOldest) {
  std::vector<std::unique_ptr<SServer>> servers;
  ZVSslContext &context = *ZVSslContext::instance();
  const ZVString host("localhost");
  for (int i = 0; i < 5; ++i) {
    servers.emplace_back(new SServer(*gCa, "localhost", {"-tls1_2"}));
    ASSERT_TRUE(servers.back()->ready());
    TlsOwner owner("localhost", servers.back()->port());
    fetch(owner);
    EXPECT_LE(context.cachedSessions(), ZVSslContext::kMaxSessions);
  }
  EXPECT_EQ(context.cachedSessions(), ZVSslContext::kMaxSessions);
  EXPECT_FALSE(context.hasCachedSession(host, servers[0]->port(), host, servers[0]->port()));
  for (int i = 1; i < 5; ++i)
    EXPECT_TRUE(context.hasCachedSession(host, servers[i]->port(), host, servers[i]->port()));
}

TEST_F(SslSocketTest, HostilePeersFailWithoutHanging) {
  struct Case {
    const char *name;
    LoopbackServer::Mode mode;
    const char *greeting;
  } cases[] = {
      {"garbage for a ServerHello", LoopbackServer::kGreetAndClose,
       "HTTP/1.1 400 Bad Request\r\n\r\nthis is not TLS at all"},
      {"close before any answer", LoopbackServer::kGreetAndClose, ""},
      {"a record header and then a close", LoopbackServer::kGreetAndClose, "\x16\x03\x03\x40\x00"},
      {"reset", LoopbackServer::kReset, "\x16\x03\x03"},
  };
  for (const Case &c : cases)
    for (bool async : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (async ? " async" : " blocking"));
      LoopbackServer server(c.mode, c.greeting);
      TlsOwner owner("127.0.0.1", server.port(), async);
      if (async) {
        fetch(owner);
        EXPECT_FALSE(owner.heard("connected") && owner.heard("closed 1")) << owner.joined();
      } else {
        EXPECT_FALSE(owner.start());
      }
      EXPECT_EQ(owner.data, "");
    }
}

TEST_F(SslSocketTest, StalledHandshakeTimesOut) {
  LoopbackServer silent(LoopbackServer::kSilent);
  TlsOwner owner("127.0.0.1", silent.port());
  owner.socket->setTimeout(50);
  owner.socket->awaitData(true);
  ASSERT_TRUE(owner.start());
  for (int i = 0; i < 200 && !owner.done(); ++i)
    platform.runFor(1);
  EXPECT_TRUE(owner.done()) << owner.joined();
  EXPECT_FALSE(owner.heard("closed 1"));
}

// A blocking handshake meets the socket's receive time-out once: it fails
// there rather than counting as started and waiting again in the first
// write.
TEST_F(SslSocketTest, StalledBlockingHandshakeFailsAtItsTimeOut) {
  LoopbackServer silent(LoopbackServer::kSilent);
  TlsOwner owner("127.0.0.1", silent.port(), false);
  owner.socket->setTimeout(20);  // 200 ms
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(owner.start());
  EXPECT_TRUE(owner.heard("handshake failed")) << owner.joined();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 390ms);
}

TEST_F(SslSocketTest, AllocationFailuresFailCleanlyOnBothRoads) {
  SServer server(*gCa, "localhost", {"-tls1_3"});
  ASSERT_TRUE(server.ready());
  // The cache keeps the host's text: one text for every run, so that a
  // session the cache could not keep changes no count of blocks.
  const ZVString host("localhost");
  {
    TlsOwner warm(host, server.port());  // the cache is not empty
    fetch(warm);
  }
  for (bool async : {true, false}) {
    SCOPED_TRACE(async ? "async" : "blocking");
    const long allocations = zv_test::sweepAllocations([&] {
      TlsOwner owner(host, server.port(), async);
      if (!owner.socket)
        return;
      if (owner.start() && async) {
        EXPECT_TRUE(platform.runUntil([&] { return owner.done(); }, 20s)) << owner.joined();
      }
      if (owner.data.find("200 ok") == std::string::npos) {
        EXPECT_EQ(owner.data, "");
      }
    });
    EXPECT_GT(allocations, 2);
  }
}

TEST_F(SslSocketTest, TcpFailureReachesTheTlsReceiver) {
  LoopbackServer refusing(LoopbackServer::kRefusing);
  TlsOwner owner("127.0.0.1", refusing.port());
  fetch(owner);
  EXPECT_EQ(owner.joined(), "tcp failed");
}

}  // namespace
