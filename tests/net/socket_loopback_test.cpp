// Sockets over real loopback connections (the tests' POSIX platform sockets
// and poll collection) against servers the tests start: refused, echo,
// silent, reset, closed with data pending, a peer that stops reading, and
// churn near the collection's limit.
#include "net/ZVSocket.h"

#include "core/ZVString.h"
#include "net/ZVSocketCollection.h"
#include "net/ZVSocketReceiver.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/SocketOwner.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::LoopbackServer;
using zv_test::Owner;

namespace {

class LoopbackTest : public ::testing::Test {
protected:
  void TearDown() override { EXPECT_EQ(ZVPosixSocket::openCount(), 0); }
  ZVPollSocketCollection &collection() {
    ZVSocketCollection::instance();
    return *ZVPollSocketCollection::current();
  }
  ZVTestPlatform platform;
};

TEST_F(LoopbackTest, RefusedPortFailsAsConnectionFailed) {
  LoopbackServer refusing(LoopbackServer::kRefusing);
  Owner owner(refusing.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(platform.runUntil([&] { return !owner.log.empty(); }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"failed"});
  EXPECT_EQ(owner.socket, nullptr);
  EXPECT_EQ(collection().liveSockets(), 0u);
}

TEST_F(LoopbackTest, EchoRoundTripReadsAtMostOneBufferPerEvent) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  for (int i = 0; i < 100000; ++i)
    owner.toSend += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(platform.runUntil([&] { return owner.data.size() == owner.toSend.size(); }, 10s));
  EXPECT_EQ(owner.data, owner.toSend);
  EXPECT_LE(owner.largestRead, ZVSocket::kBufferSize);
  EXPECT_GE(owner.reads, 7u);
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
}

TEST_F(LoopbackTest, BlockingSocketSendsAndReadsInPlace) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port(), false);
  ASSERT_TRUE(owner.socket->connect());
  EXPECT_TRUE(owner.socket->isConnected());
  ASSERT_TRUE(owner.socket->send("exactly this", 12));
  for (int i = 0; i < 20 && owner.data.size() < 12; ++i)
    ASSERT_TRUE(owner.socket->read());
  EXPECT_EQ(owner.data, "exactly this");
  EXPECT_EQ(collection().liveSockets(), 0u);  // never registered
}

TEST_F(LoopbackTest, PeerEndingTheStreamClosesWithReasonOneAfterItsData) {
  struct Case {
    const char *name;
    size_t bytes;
  } cases[] = {{"nothing", 0}, {"one byte", 1}, {"exactly one buffer", 16384},
               {"three buffers and one", 3 * 16384 + 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server(LoopbackServer::kGreetAndClose, std::string(c.bytes, 'g'));
    Owner owner(server.port());
    ASSERT_TRUE(owner.socket->connect());
    ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 5s));
    EXPECT_EQ(owner.data.size(), c.bytes);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"connected", "closed 1"}));
  }
}

TEST_F(LoopbackTest, ResetIsAFailureNotAnEndOfStream) {
  LoopbackServer reset(LoopbackServer::kReset, "partial");
  Owner owner(reset.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(platform.runUntil([&] { return owner.done(); }, 5s));
  EXPECT_EQ(owner.log.back(), "closed 2");
  unsigned before = collection().deliveries;
  platform.pump();
  EXPECT_EQ(collection().deliveries, before);  // nothing left to spin on
}

TEST_F(LoopbackTest, SilentServerTimesOutOnlyWhileDataIsAwaited) {
  LoopbackServer silent(LoopbackServer::kSilent);
  Owner owner(silent.port());
  owner.socket->setTimeout(300);
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(platform.runUntil([&] { return !owner.log.empty(); }, 5s));
  platform.runFor(1000);  // idle, awaiting nothing: no time-out
  ASSERT_NE(owner.socket, nullptr);
  ASSERT_TRUE(owner.socket->send("request", 7));
  owner.socket->awaitData(true);
  platform.runFor(299);
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
  platform.runFor(1);
  EXPECT_EQ(owner.log, (std::vector<std::string>{"connected", "closed 2"}));
  EXPECT_EQ(owner.socket, nullptr);
}

TEST_F(LoopbackTest, PeerThatStopsReadingMakesWritesWaitForWritable) {
  LoopbackServer noRead(LoopbackServer::kNoRead);
  Owner owner(noRead.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(platform.runUntil([&] { return !owner.log.empty(); }, 5s));
  std::string block(1 << 20, 'w');
  unsigned written = 0;
  size_t total = 0;
  int rounds = 0;
  while (!owner.socket->isWaitingForWritable() && rounds++ < 256) {
    ASSERT_TRUE(owner.socket->write(block.data(), block.size(), written));
    total += written;
  }
  ASSERT_TRUE(owner.socket->isWaitingForWritable());
  EXPECT_EQ(owner.socket->wantedEvents(), 3u);
  EXPECT_GT(total, 0u);
  EXPECT_LT(total, size_t(256) << 20);
  ASSERT_TRUE(owner.socket->write(block.data(), block.size(), written));  // still full
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(owner.socket->send(block.data(), block.size()));  // no spin on a full socket
  platform.pump();
  EXPECT_EQ(owner.writables, 0u);
}

TEST_F(LoopbackTest, LimitRefusesRegistrationCleanlyAndChurnNeverRefusesSpuriously) {
  LoopbackServer echo(LoopbackServer::kEcho);
  std::vector<std::unique_ptr<Owner>> owners;
  for (int i = 0; i < 63; ++i) {
    owners.emplace_back(new Owner(echo.port()));
    ASSERT_TRUE(owners.back()->socket->connect()) << i;
  }
  Owner extra(echo.port());
  EXPECT_FALSE(extra.socket->connect());
  EXPECT_EQ(ZVPosixSocket::openCount(), 63);  // the refused one has no descriptor
  ASSERT_TRUE(platform.runUntil(
      [&] {
        for (auto &o : owners)
          if (o->log.empty())
            return false;
        return true;
      },
      10s));
  // Close and reconnect in turn: removed entries wait for the next poll, but
  // only live sockets count against the limit.
  for (int round = 0; round < 200; ++round) {
    std::unique_ptr<Owner> &o = owners[round % 63];
    o.reset(new Owner(echo.port()));
    ASSERT_TRUE(o->socket->connect()) << round;
  }
  owners.clear();
  extra.socket->close();
  platform.pump();
  EXPECT_EQ(collection().liveSockets(), 0u);
}

}  // namespace
