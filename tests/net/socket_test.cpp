// The socket and the collection's base: events, reads, writes, close,
// time-outs and ownership over a scripted platform socket, then the same
// over real loopback sockets and servers.
#include "net/ZVSocket.h"

#include "core/ZVString.h"
#include "net/ZVPlatformSocket.h"
#include "net/ZVSocketClient.h"
#include "net/ZVSocketCollection.h"
#include "net/ZVSocketReceiver.h"
#include "net/internal/ZVSocketLayer.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ZVPosixSocket.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

using namespace zorva;
using namespace std::chrono_literals;
using zv_test::LoopbackServer;

namespace {

// --- Scripted doubles ---------------------------------------------------------

struct Script {
  bool createFails = false;
  bool connectResult = true;
  std::deque<int> reads;   // results in order; a positive count fills with 'r'
  std::deque<int> writes;  // results in order; empty: everything accepted
  std::vector<std::string> calls;
  std::vector<unsigned> timeouts;
  int live = 0;
};
Script *gScript;

class ScriptedSocket : public ZVPlatformSocket {
public:
  ScriptedSocket() { ++gScript->live; }
  ~ScriptedSocket() override { --gScript->live; }
  bool connect(const ZVString &host, unsigned short port, bool asynchronous) override {
    gScript->calls.push_back("connect " + std::string(host.getChars(), host.getLength()) + ":" +
                             std::to_string(port) + (asynchronous ? " async" : " blocking"));
    return gScript->connectResult;
  }
  void close() override { gScript->calls.push_back("close"); }
  int write(const char *, unsigned int length) override {
    gScript->calls.push_back("write " + std::to_string(length));
    if (gScript->writes.empty())
      return static_cast<int>(length);
    int n = gScript->writes.front();
    gScript->writes.pop_front();
    return n;
  }
  int read(char *buffer, unsigned int size) override {
    gScript->calls.push_back("read " + std::to_string(size));
    if (gScript->reads.empty())
      return kWouldBlock;
    int n = gScript->reads.front();
    gScript->reads.pop_front();
    for (int i = 0; i < n; ++i)
      buffer[i] = 'r';
    return n;
  }
  bool setTimeout(unsigned int ticks) override {
    gScript->timeouts.push_back(ticks);
    return true;
  }
  unsigned int nativeHandle() override { return 77; }
};

ZVPlatformSocket *scriptedSocket() { return gScript->createFails ? nullptr : new ScriptedSocket(); }

class RecordingCollection : public ZVSocketCollection {
public:
  bool addSocket(ZVSocketBase *s) override {
    log.push_back("add");
    if (refuse)
      return false;
    table.push_back(s);
    return true;
  }
  void removeSocket(ZVSocketBase *s) override {
    log.push_back("remove");
    drop(s);
  }
  void unregisterSocket(ZVSocketBase *s) override {
    log.push_back("unregister");
    drop(s);
  }
  bool updateSocket(ZVSocketBase *s) override {
    log.push_back("update " + std::to_string(s->wantedEvents()));
    return true;
  }
  void drop(ZVSocketBase *s) {
    for (size_t i = table.size(); i-- > 0;)
      if (table[i] == s)
        table.erase(table.begin() + static_cast<long>(i));
  }
  bool holds(ZVSocketBase *s) const {
    for (ZVSocketBase *t : table)
      if (t == s)
        return true;
    return false;
  }
  using ZVSocketCollection::deliver;
  bool refuse = false;
  std::vector<ZVSocketBase *> table;
  std::vector<std::string> log;
};

ZVSocketCollection *recordingCollection() { return new RecordingCollection(); }

struct Receiver : ZVSocketReceiver {
  void connected(bool ok) override {
    log.push_back(ok ? "connected" : "failed");
    if (onEvent)
      onEvent();
  }
  void dataReceived(const char *bytes, unsigned int length) override {
    log.push_back("data " + std::to_string(length));
    data.append(bytes, length);
    if (onEvent)
      onEvent();
  }
  void writable() override {
    log.push_back("writable");
    if (onEvent)
      onEvent();
  }
  void closed(int reason) override {
    log.push_back("closed " + std::to_string(reason));
    if (onEvent)
      onEvent();
  }
  std::vector<std::string> log;
  std::string data;
  std::function<void()> onEvent;
};

class ScriptedSocketTest : public ::testing::Test {
protected:
  void SetUp() override {
    gScript = &script;
    ZVSocketLayer::install(scriptedSocket, recordingCollection);
  }
  void TearDown() override { gScript = nullptr; }
  RecordingCollection &collection() {
    return *static_cast<RecordingCollection *>(ZVSocketCollection::instance());
  }
  // An asynchronous socket after its connected event.
  ZVSocket *connectedSocket() {
    ZVSocket *s = ZVSocket::create(receiver, ZVString("host"), 80, true);
    EXPECT_TRUE(s->connect());
    s->handleEvents(ZVSocketBase::kConnected);
    receiver.log.clear();
    collection().log.clear();
    script.calls.clear();
    return s;
  }

  ZVTestPlatform platform;
  Script script;
  Receiver receiver;
};

TEST_F(ScriptedSocketTest, ConnectRegistersAsynchronousSocketsAndAppliesTheTimeout) {
  ZVSocket *async = ZVSocket::create(receiver, ZVString("example"), 8080, true);
  EXPECT_EQ(async->getTimeout(), 6000u);
  EXPECT_TRUE(async->setTimeout(250));  // before connect: applied by connect
  EXPECT_EQ(async->wantedEvents(), 12u);
  ASSERT_TRUE(async->connect());
  EXPECT_EQ(async->getState(), ZVSocket::kNew);  // until the connected event
  EXPECT_EQ(script.timeouts, std::vector<unsigned>{250});
  EXPECT_EQ(script.calls, std::vector<std::string>{"connect example:8080 async"});
  EXPECT_TRUE(collection().holds(async));
  EXPECT_EQ(async->nativeHandle(), 77u);

  ZVSocket *blocking = ZVSocket::create(receiver, ZVString("example"), 81, false);
  ASSERT_TRUE(blocking->connect());
  EXPECT_EQ(blocking->getState(), ZVSocket::kConnected);
  EXPECT_FALSE(collection().holds(blocking));
  EXPECT_TRUE(receiver.log.empty());

  ZVSocketCollection::destroySocket(async);
  EXPECT_FALSE(collection().holds(async));
  ZVSocket::dispose(blocking);
  EXPECT_EQ(script.live, 0);
}

TEST_F(ScriptedSocketTest, ConnectFailuresLeaveNothingBehind) {
  struct Case {
    const char *name;
    bool createFails, refuse, connectResult;
    std::vector<std::string> log;
  } cases[] = {
      {"no platform socket", true, false, true, {}},
      {"registration refused", false, true, true, {"add"}},
      {"platform connect fails", false, false, false, {"add", "unregister"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script.createFails = c.createFails;
    script.connectResult = c.connectResult;
    collection().refuse = c.refuse;
    collection().log.clear();
    ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, true);
    EXPECT_FALSE(s->connect());
    EXPECT_EQ(s->getState(), ZVSocket::kNew);
    EXPECT_EQ(script.live, 0);
    EXPECT_EQ(collection().log, c.log);
    EXPECT_TRUE(collection().table.empty());
    ZVSocket::dispose(s);
    EXPECT_EQ(collection().log, c.log);  // nothing registered, nothing to remove
  }
}

TEST_F(ScriptedSocketTest, OneEventKindPerDeliveryByPriority) {
  struct Case {
    unsigned mask;
    bool connectedFirst;
    std::vector<std::string> log;
    int state;
  } cases[] = {
      {5, false, {"connected"}, ZVSocket::kConnected},  // the data wait for the next event
      {15, false, {"connected"}, ZVSocket::kConnected},
      {9, false, {"failed"}, ZVSocket::kClosed},
      {3, true, {"data 10"}, ZVSocket::kConnected},
      {2, true, {"writable"}, ZVSocket::kConnected},
      {0, true, {}, ZVSocket::kConnected},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mask);
    receiver.log.clear();
    ZVSocket *s = c.connectedFirst ? connectedSocket()
                                   : ZVSocket::create(receiver, ZVString("h"), 1, true);
    if (!c.connectedFirst) {
      ASSERT_TRUE(s->connect());
    }
    script.reads = {10};
    s->handleEvents(c.mask);
    EXPECT_EQ(receiver.log, c.log);
    EXPECT_EQ(s->getState(), c.state);
    ZVSocketCollection::destroySocket(s);
  }
}

TEST_F(ScriptedSocketTest, ConnectNotificationReArmsTheWantedEvents) {
  ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, true);
  ASSERT_TRUE(s->connect());
  collection().log.clear();
  s->handleEvents(ZVSocketBase::kConnected);
  EXPECT_EQ(collection().log, std::vector<std::string>{"update 1"});
  // Stray connect events (a stale message) change nothing once connected.
  s->handleEvents(ZVSocketBase::kConnected);
  s->handleEvents(ZVSocketBase::kConnectFailed);
  EXPECT_EQ(receiver.log, (std::vector<std::string>{"connected"}));
  EXPECT_EQ(s->getState(), ZVSocket::kConnected);
  ZVSocketCollection::destroySocket(s);
}

TEST_F(ScriptedSocketTest, ReadsOneBufferPerEventAndTellsFailuresFromWouldBlock) {
  struct Case {
    const char *name;
    std::deque<int> reads;
    std::vector<std::string> log;
    int state;
  } cases[] = {
      {"exactly one buffer", {16384, 5}, {"data 16384"}, ZVSocket::kConnected},
      {"one byte", {1}, {"data 1"}, ZVSocket::kConnected},
      {"nothing pending", {ZVPlatformSocket::kWouldBlock}, {}, ZVSocket::kConnected},
      {"end of stream", {0}, {"closed 1"}, ZVSocket::kClosed},
      {"failure (reset)", {ZVPlatformSocket::kFailed}, {"closed 2"}, ZVSocket::kClosed},
      {"any other negative", {-7}, {"closed 2"}, ZVSocket::kClosed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZVSocket *s = connectedSocket();
    script.reads = c.reads;
    s->handleEvents(ZVSocketBase::kReadable);
    EXPECT_EQ(script.calls, std::vector<std::string>{"read 16384"});
    EXPECT_EQ(receiver.log, c.log);
    EXPECT_EQ(s->getState(), c.state);
    s->handleEvents(ZVSocketBase::kReadable);  // a closed socket reads no more
    EXPECT_EQ(script.calls.size(), c.state == ZVSocket::kClosed ? 1u : 2u);
    ZVSocketCollection::destroySocket(s);
  }
}

TEST_F(ScriptedSocketTest, PartialWritesWaitForWritableAndUpdateOnlyOnChange) {
  ZVSocket *s = connectedSocket();
  script.writes = {4, 3, ZVPlatformSocket::kWouldBlock, 10, ZVPlatformSocket::kFailed};
  unsigned written = 99;
  ASSERT_TRUE(s->write("0123456789", 10, written));
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(s->wantedEvents(), 3u);
  ASSERT_TRUE(s->write("456789", 6, written));  // still partial: no update
  EXPECT_EQ(written, 3u);
  ASSERT_TRUE(s->write("789", 3, written));  // no room: waits on
  EXPECT_EQ(written, 0u);
  ASSERT_TRUE(s->write("0123456789", 10, written));
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(s->wantedEvents(), 1u);
  EXPECT_EQ(collection().log, (std::vector<std::string>{"update 3", "update 1"}));
  EXPECT_FALSE(s->write("x", 1, written));

  // The writable step clears the wait (one update) and tells the receiver.
  script.writes = {1};
  ASSERT_TRUE(s->write("ab", 2, written));
  collection().log.clear();
  s->handleEvents(ZVSocketBase::kWritable);
  EXPECT_EQ(collection().log, std::vector<std::string>{"update 1"});
  EXPECT_EQ(receiver.log, std::vector<std::string>{"writable"});
  ZVSocketCollection::destroySocket(s);
}

TEST_F(ScriptedSocketTest, SendLoopsUntilDoneAndStopsOnFailureOrNoRoom) {
  ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, false);
  ASSERT_TRUE(s->connect());
  script.calls.clear();
  EXPECT_TRUE(s->send("abc", 0));
  EXPECT_TRUE(script.calls.empty());
  script.writes = {3, 4, 3};
  EXPECT_TRUE(s->send("0123456789", 10));
  EXPECT_EQ(script.calls, (std::vector<std::string>{"write 10", "write 7", "write 3"}));
  EXPECT_FALSE(s->isWaitingForWritable());  // blocking sockets never wait
  script.writes = {2, ZVPlatformSocket::kFailed};
  EXPECT_FALSE(s->send("0123", 4));
  script.writes = {0};
  EXPECT_FALSE(s->send("0123", 4));  // would spin otherwise
  ZVSocket::dispose(s);
}

TEST_F(ScriptedSocketTest, LocalCloseTellsNobodyAndHappensOnce) {
  ZVSocket *s = connectedSocket();
  s->close();
  s->close();
  s->handleEvents(ZVSocketBase::kReadable);
  s->handleEvents(ZVSocketBase::kWritable);
  unsigned written;
  EXPECT_FALSE(s->write("x", 1, written));
  EXPECT_TRUE(receiver.log.empty());
  EXPECT_EQ(collection().log, std::vector<std::string>{"remove"});
  EXPECT_TRUE(script.calls.empty());  // the descriptor stays open until deletion
  delete s;
  EXPECT_EQ(script.calls, std::vector<std::string>{});
  EXPECT_EQ(script.live, 0);

  // After the peer closed, a local close does nothing more either.
  s = connectedSocket();
  script.reads = {0};
  s->handleEvents(ZVSocketBase::kReadable);
  s->close();
  EXPECT_EQ(receiver.log, std::vector<std::string>{"closed 1"});
  ZVSocketCollection::destroySocket(s);
}

// Each closed socket is deleted once: by the collection after a delivery in
// which the receiver disposed of it, by the closer otherwise.
TEST_F(ScriptedSocketTest, DisposeDuringDeliveryLeavesDeletionToTheCollection) {
  ZVSocket *s = connectedSocket();
  script.reads = {3};
  receiver.onEvent = [&] { ZVSocket::dispose(s); };
  EXPECT_FALSE(collection().deliver(*s, ZVSocketBase::kReadable));  // deleted there
  EXPECT_EQ(script.live, 0);
  EXPECT_TRUE(collection().table.empty());

  receiver.onEvent = nullptr;
  s = connectedSocket();
  EXPECT_TRUE(collection().deliver(*s, ZVSocketBase::kReadable));  // nothing pending
  EXPECT_FALSE(s->isInCallback());
  ZVSocket::dispose(s);  // outside a delivery: deleted now
  EXPECT_EQ(script.live, 0);

  // A blocking read loop deletes the socket its receiver closed.
  s = ZVSocket::create(receiver, ZVString("h"), 1, false);
  ASSERT_TRUE(s->connect());
  script.reads = {5, 5};
  receiver.onEvent = [&] {
    if (receiver.data.size() == 10)
      ZVSocket::dispose(s);
  };
  while (s->read()) {
  }
  EXPECT_TRUE(s->isClosed());
  ZVSocket::dispose(s);
  EXPECT_EQ(script.live, 0);
}

TEST_F(ScriptedSocketTest, ConnectTimesOutAsAFailedConnection) {
  ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, true);
  s->setTimeout(50);
  ASSERT_TRUE(s->connect());
  platform.runFor(49);
  EXPECT_TRUE(receiver.log.empty());
  platform.runFor(1);
  EXPECT_EQ(receiver.log, std::vector<std::string>{"failed"});
  EXPECT_EQ(script.live, 0);  // destroyed after telling the receiver
  EXPECT_TRUE(collection().table.empty());
}

TEST_F(ScriptedSocketTest, AwaitedDataTimesOutButAnIdleSocketNever) {
  ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, true);
  s->setTimeout(20);
  ASSERT_TRUE(s->connect());
  s->handleEvents(ZVSocketBase::kConnected);
  platform.runFor(200);  // kept alive, awaiting nothing
  EXPECT_EQ(receiver.log, std::vector<std::string>{"connected"});
  s->awaitData(true);
  platform.runFor(15);
  script.reads = {7};
  s->handleEvents(ZVSocketBase::kReadable);  // an arrival restarts the wait
  platform.runFor(15);
  EXPECT_EQ(receiver.log, (std::vector<std::string>{"connected", "data 7"}));
  s->awaitData(false);
  platform.runFor(100);
  s->awaitData(true);
  platform.runFor(20);
  EXPECT_EQ(receiver.log, (std::vector<std::string>{"connected", "data 7", "closed 2"}));
  EXPECT_EQ(script.live, 0);
}

TEST_F(ScriptedSocketTest, WrappedSocketIsConnectedAndUnregistered) {
  ZVSocket *s = ZVSocket::create(receiver, new ScriptedSocket());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isConnected());
  EXPECT_TRUE(s->isAsync());
  EXPECT_EQ(s->getPort(), 0);
  EXPECT_TRUE(s->getHost().isNull());
  EXPECT_FALSE(s->reservedQuery());
  EXPECT_EQ(s->wantedEvents(), 1u);
  ZVSocket::dispose(s);
  EXPECT_TRUE(collection().log.empty());
  EXPECT_EQ(script.live, 0);
}

// --- Clients ------------------------------------------------------------------

struct Client : ZVSocketClient {
  Client(std::string n, std::vector<std::string> &l) : name(std::move(n)), log(l) {}
  void poll() override {
    log.push_back(name);
    if (onPoll)
      onPoll();
  }
  std::string name;
  std::vector<std::string> &log;
  std::function<void()> onPoll;
};

TEST_F(ScriptedSocketTest, ClientsArePolledLastToFirstAndRemovedEverywhere) {
  std::vector<std::string> log;
  Client a("a", log), b("b", log), c("c", log);
  ZVSocketCollection &col = collection();
  ASSERT_TRUE(col.addSocketClient(a));
  ASSERT_TRUE(col.addSocketClient(b));
  ASSERT_TRUE(col.addSocketClient(a));
  ASSERT_TRUE(col.addSocketClient(c));
  col.notifyClients();
  EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "b", "a"}));
  col.removeSocketClient(a);
  EXPECT_EQ(col.getClientCount(), 2u);
  log.clear();
  // A client that removes itself while polled: the others still run.
  c.onPoll = [&] { col.removeSocketClient(c); };
  col.notifyClients();
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
  col.notifyClients();
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "b"}));
  col.removeSocketClient(b);
  col.removeSocketClient(b);
  EXPECT_EQ(col.getClientCount(), 0u);
  ZVSocketCollection::destroySocket(nullptr);
}

TEST_F(ScriptedSocketTest, AllocationFailuresFailCleanly) {
  collection();  // made once, outside the sweep
  zv_test::sweepAllocations([&] {
    ZVSocket *s = ZVSocket::create(receiver, ZVString("h"), 1, true);
    if (!s)
      return;
    if (s->connect()) {
      EXPECT_TRUE(collection().holds(s));
    }
    ZVSocket::dispose(s);
    EXPECT_EQ(script.live, 0);
    EXPECT_TRUE(collection().table.empty());
  });
  std::vector<std::string> log;
  Client a("a", log);
  zv_test::sweepAllocations([&] {
    if (collection().addSocketClient(a))
      EXPECT_EQ(collection().getClientCount(), 1u);
    else
      EXPECT_EQ(collection().getClientCount(), 0u);
    collection().removeSocketClient(a);
  });
}

TEST(SocketCollectionInstance, FailedCreationTriesAgain) {
  ZVTestPlatform platform;
  EXPECT_EQ(ZVSocketLayer::existingCollection(), nullptr);
  zv_test::sweepAllocations([] {
    ZVSocketCollection *c = ZVSocketCollection::instance();
    EXPECT_EQ(c, ZVSocketLayer::existingCollection());
    delete ZVSocketLayer::takeCollection();
  });
  ZVSocketLayer::install(nullptr, nullptr);
  EXPECT_EQ(ZVSocketCollection::instance(), nullptr);
  EXPECT_EQ(ZVPlatformSocket::createPlatformSocket(), nullptr);
  Receiver receiver;
  ZVSocket s(receiver, ZVString("h"), 1, true);
  EXPECT_FALSE(s.connect());
}

}  // namespace
