// Winsock sockets and the socket-event thread of the Windows CE port, over
// the stand-in, against loopback servers the tests start: refused, echo,
// closed with data pending, reset, silent, a peer that stops reading, 63
// sockets with the 64th refused, churn; stale and forged messages, masks
// kept while there is nowhere to post them, failure injection and
// allocation failures.  The thread's masks reach the main thread through
// the collection's event target, which the tests' main loop (`pump`) hands
// to the socket message's entry, as the window procedure will.
#include <windows.h>
#include <zvce/test.h>

#include "net/ZVSocket.h"
#include "net/ZVSocketClient.h"
#include "net/ZVSocketCollection.h"
#include "net/internal/ZVSocketLayer.h"
#include "platform/ZVTimer.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/SocketOwner.h"
#include "wince/WinCEPlatform.h"
#include "wince/internal/WinCEPlatformSocket.h"
#include "wince/internal/WinCESocketCollection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorva {
namespace {

using namespace std::chrono_literals;
using zv_test::LoopbackServer;
using zv_test::Owner;

// The main thread's queue of socket messages: the thread posts into it,
// pump() delivers what is there (waiting a little for the first) and runs
// the due timers, as the window procedure and the timer bridge will.
struct MainQueue {
  static bool post(void *context, ZVSocketBase *socket, unsigned int mask) {
    MainQueue &q = *static_cast<MainQueue *>(context);
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.refuse)
      return false;
    q.messages.push_back({socket, mask});
    ++q.posted;
    q.arrived.notify_one();
    return true;
  }
  unsigned pump(std::chrono::milliseconds wait = 1ms) {
    std::deque<std::pair<ZVSocketBase *, unsigned int>> taken;
    {
      std::unique_lock<std::mutex> hold(lock);
      arrived.wait_for(hold, wait, [&] { return !messages.empty(); });
      taken.swap(messages);
    }
    for (auto &m : taken)
      WinCEPlatform::onSocketMessage(reinterpret_cast<uintptr_t>(m.first),
                                     static_cast<intptr_t>(m.second));
    ZVTimer::runDueTimers();
    return static_cast<unsigned>(taken.size());
  }
  unsigned postedSoFar() {
    std::lock_guard<std::mutex> hold(lock);
    return posted;
  }
  void setRefusing(bool on) {
    std::lock_guard<std::mutex> hold(lock);
    refuse = on;
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::pair<ZVSocketBase *, unsigned int>> messages;
  unsigned posted = 0;
  bool refuse = false;
};

// Whether every owner has heard whether its connection is up.
bool allHeardBack(const std::vector<std::unique_ptr<Owner>> &owners) {
  for (auto &o : owners)
    if (o->log.empty())
      return false;
  return true;
}

class WinCESockets : public ::testing::Test {
protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    zvceTestHostsOnly(TRUE);
    ASSERT_NE(ZVSocketCollection::instance(), nullptr);
    collection = WinCESocketCollection::current();
    ASSERT_NE(collection, nullptr);
    collection->setEventTarget(MainQueue::post, &queue);
    sockets = zvceTestOpenSockets();
  }
  void TearDown() override {
    queue.pump(0ms);
    collection->setEventTarget(nullptr, nullptr);
    EXPECT_EQ(collection->liveSockets(), 0u);
    EXPECT_EQ(zvceTestOpenSockets(), sockets);
  }
  bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    return zv_test::runUntil(done, limit, [this] { queue.pump(); });
  }
  void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
  }

  WinCEPlatform platform{nullptr, 1};
  MainQueue queue;
  WinCESocketCollection *collection = nullptr;
  unsigned sockets = 0;
};

TEST_F(WinCESockets, RefusedPortEndsInConnectionFailed) {
  LoopbackServer refusing(LoopbackServer::kRefusing);
  Owner owner(refusing.port());
  ASSERT_TRUE(owner.socket->connect());  // under way: the outcome comes as an event
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"failed"});
  EXPECT_EQ(owner.socket, nullptr);
}

TEST_F(WinCESockets, EchoRoundTripReadsAtMostOneBufferPerMessage) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  for (int i = 0; i < 300000; ++i)
    owner.toSend += static_cast<char>('a' + i % 26);
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return owner.data.size() == owner.toSend.size(); }, 10s));
  EXPECT_EQ(owner.data, owner.toSend);
  EXPECT_LE(owner.largestRead, ZVSocket::kBufferSize);
  EXPECT_GE(owner.reads, 19u);
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
}

TEST_F(WinCESockets, PeerCloseAfterItsDataClosesWithReasonOne) {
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
    ASSERT_TRUE(runUntil([&] { return owner.done(); }, 5s));
    EXPECT_EQ(owner.data, std::string(c.bytes, 'g'));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"connected", "closed 1"}));
  }
}

TEST_F(WinCESockets, ResetIsAFailureAndLeavesNothingToSpinOn) {
  LoopbackServer reset(LoopbackServer::kReset, "partial");
  Owner owner(reset.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return owner.done(); }, 5s));
  EXPECT_EQ(owner.log.back(), "closed 2");
  const unsigned before = queue.postedSoFar();
  runFor(200ms);
  EXPECT_EQ(queue.postedSoFar(), before);
}

TEST_F(WinCESockets, SilentServerTimesOutOnlyWhileDataIsAwaited) {
  LoopbackServer silent(LoopbackServer::kSilent);
  Owner owner(silent.port());
  owner.socket->setTimeout(20);  // 200 ms
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  runFor(400ms);  // idle, awaiting nothing: no time-out
  ASSERT_NE(owner.socket, nullptr);
  ASSERT_TRUE(owner.socket->send("request", 7));
  owner.socket->awaitData(true);
  ASSERT_TRUE(runUntil([&] { return owner.done(); }, 5s));
  EXPECT_EQ(owner.log, (std::vector<std::string>{"connected", "closed 2"}));
}

TEST_F(WinCESockets, PeerThatStopsReadingMakesWritesWaitForWritable) {
  LoopbackServer noRead(LoopbackServer::kNoRead);
  Owner owner(noRead.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  std::string block(1 << 20, 'w');
  unsigned written = 0;
  int rounds = 0;
  while (!owner.socket->isWaitingForWritable() && rounds++ < 256)
    ASSERT_TRUE(owner.socket->write(block.data(), block.size(), written));
  ASSERT_TRUE(owner.socket->isWaitingForWritable());
  EXPECT_EQ(owner.socket->wantedEvents(), 3u);
  runFor(100ms);
  EXPECT_EQ(owner.writables, 0u);
  noRead.startReading();
  ASSERT_TRUE(runUntil([&] { return owner.writables > 0; }, 5s));
  EXPECT_FALSE(owner.socket->isWaitingForWritable());
  EXPECT_EQ(owner.socket->wantedEvents(), 1u);
}

TEST_F(WinCESockets, SixtyFourthSocketIsRefusedAndChurnNeverRefusesSpuriously) {
  LoopbackServer echo(LoopbackServer::kEcho);
  std::vector<std::unique_ptr<Owner>> owners;
  for (int i = 0; i < 63; ++i) {
    owners.emplace_back(new Owner(echo.port()));
    ASSERT_TRUE(owners.back()->socket->connect()) << i;
  }
  Owner extra(echo.port());
  EXPECT_FALSE(extra.socket->connect());
  EXPECT_EQ(zvceTestOpenSockets(), sockets + 63);  // the refused one kept no socket
  ASSERT_TRUE(runUntil([&] { return allHeardBack(owners); }, 10s));
  for (auto &o : owners)
    EXPECT_EQ(o->log, std::vector<std::string>{"connected"});
  // Close and reconnect in turn, without letting the thread catch up:
  // removed entries wait for it, but only live sockets count.
  for (int round = 0; round < 200; ++round) {
    std::unique_ptr<Owner> &o = owners[round % 63];
    o.reset(new Owner(echo.port()));
    ASSERT_TRUE(o->socket->connect()) << round;
    if (round % 50 == 0)
      queue.pump(0ms);
  }
  EXPECT_EQ(collection->liveSockets(), 63u);
  ASSERT_TRUE(runUntil([&] { return allHeardBack(owners); }, 10s));
  owners.clear();
  extra.socket->close();
}

TEST_F(WinCESockets, MessagesForSocketsNotInTheTableAreIgnored) {
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  // Forged: the lookup compares pointers and never follows one it lacks.
  int notASocket = 0;
  WinCEPlatform::onSocketMessage(reinterpret_cast<uintptr_t>(&notASocket), 1);
  WinCEPlatform::onSocketMessage(0, 4);
  // Stale: queued for a socket destroyed before the main thread got to it.
  queue.setRefusing(true);
  ASSERT_TRUE(owner.socket->send("x", 1));
  runFor(100ms);  // the thread keeps the readable mask it cannot post
  ZVSocketBase *gone = owner.socket;
  ZVSocket::dispose(owner.socket);
  owner.socket = nullptr;
  WinCEPlatform::onSocketMessage(reinterpret_cast<uintptr_t>(gone), 1);
  queue.setRefusing(false);
  runFor(50ms);
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
  EXPECT_EQ(owner.reads, 0u);
}

TEST_F(WinCESockets, MasksTheThreadCannotPostAreKeptUntilATargetIsPublished) {
  LoopbackServer echo(LoopbackServer::kEcho);
  collection->setEventTarget(nullptr, nullptr);  // no main window yet
  Owner owner(echo.port());
  ASSERT_TRUE(owner.socket->connect());
  runFor(100ms);
  EXPECT_TRUE(owner.log.empty());
  collection->setEventTarget(MainQueue::post, &queue);
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
  // A queue that refuses posts for a while delays the mask; it is not lost.
  queue.setRefusing(true);
  ASSERT_TRUE(owner.socket->send("kept", 4));
  runFor(100ms);
  EXPECT_EQ(owner.data, "");
  queue.setRefusing(false);
  ASSERT_TRUE(runUntil([&] { return owner.data == "kept"; }, 5s));
}

TEST_F(WinCESockets, FailuresOfEachCallFailTheConnectionCleanly) {
  LoopbackServer echo(LoopbackServer::kEcho);
  const unsigned handles = zvceTestLiveHandles();
  for (const char *call : {"socket", "getaddrinfo", "connect", "WSACreateEvent", "WSAEventSelect"}) {
    SCOPED_TRACE(call);
    Owner owner(echo.port());
    ASSERT_TRUE(zvceTestFailNext(call, 1));
    EXPECT_FALSE(owner.socket->connect());
    EXPECT_EQ(owner.socket->getState(), ZVSocket::kNew);
    EXPECT_EQ(zvceTestOpenSockets(), sockets);
    EXPECT_EQ(collection->liveSockets(), 0u);
  }
  runFor(50ms);  // the thread drops the removed entries and closes their events
  EXPECT_EQ(zvceTestLiveHandles(), handles);
  for (const std::string &host : {std::string("not.in.the.table"), std::string(300, 'h')}) {
    Owner unknown(echo.port(), true, host.c_str());
    EXPECT_FALSE(unknown.socket->connect());
  }
  EXPECT_EQ(zvceTestOpenSockets(), sockets);
}

TEST_F(WinCESockets, TheCollectionIsMadeAgainAfterItsEventOrThreadFailed) {
  for (const char *call : {"CreateEventW", "CreateThread"}) {
    SCOPED_TRACE(call);
    delete ZVSocketLayer::takeCollection();  // the sockets of other tests are gone
    const unsigned handles = zvceTestLiveHandles();
    ASSERT_TRUE(zvceTestFailNext(call, 1));
    EXPECT_EQ(ZVSocketCollection::instance(), nullptr);
    EXPECT_EQ(zvceTestLiveHandles(), handles);
    ASSERT_TRUE(zvceTestFailNext(call, 1));
    platform.setTimer();  // tolerates no collection, and tries again next time
    EXPECT_EQ(ZVSocketLayer::existingCollection(), nullptr);
    platform.setTimer();
    EXPECT_NE(ZVSocketLayer::existingCollection(), nullptr);
  }
  collection = WinCESocketCollection::current();
  ASSERT_NE(collection, nullptr);
  collection->setEventTarget(MainQueue::post, &queue);

  struct Client : ZVSocketClient {
    void poll() override { ++polls; }
    unsigned polls = 0;
  } client;
  ASSERT_TRUE(collection->addSocketClient(client));
  platform.setTimer();
  EXPECT_EQ(client.polls, 1u);
  collection->removeSocketClient(client);
}

TEST_F(WinCESockets, AllocationFailuresLeaveNothingBehind) {
  LoopbackServer echo(LoopbackServer::kEcho);
  {
    // The table keeps its storage once it has grown.
    Owner first(echo.port());
    ASSERT_TRUE(first.socket->connect());
  }
  runFor(20ms);
  zv_test::sweepAllocations([&] {
    Owner owner(echo.port());
    if (!owner.socket)
      return;
    if (owner.socket->connect()) {
      EXPECT_EQ(collection->liveSockets(), 1u);
    } else {
      EXPECT_EQ(collection->liveSockets(), 0u);
      EXPECT_EQ(zvceTestOpenSockets(), sockets);
    }
  });
  struct Client : ZVSocketClient {
    void poll() override {}
  } client;
  zv_test::sweepAllocations([&] {
    if (collection->addSocketClient(client))
      collection->removeSocketClient(client);
    EXPECT_EQ(collection->getClientCount(), 0u);
  });
  delete ZVSocketLayer::takeCollection();
  zv_test::sweepAllocations([&] {
    if (ZVSocketCollection::instance())
      delete ZVSocketLayer::takeCollection();
  });
  ASSERT_NE(ZVSocketCollection::instance(), nullptr);
  collection = WinCESocketCollection::current();
  collection->setEventTarget(MainQueue::post, &queue);
  runFor(50ms);
}

TEST(WinCESocketEvents, TranslateEventsSumsTheReportedKinds) {
  struct Case {
    long events;
    int connectError;
    unsigned int mask;
  } cases[] = {
      {FD_READ, 0, 1},          {FD_CLOSE, 0, 1},
      {FD_READ | FD_CLOSE, 0, 1}, {FD_WRITE, 0, 2},
      {FD_CONNECT, 0, 4},       {FD_CONNECT, WSAECONNREFUSED, 8},
      {FD_CONNECT | FD_WRITE, 0, 6}, {0, 0, 0},
  };
  for (const Case &c : cases) {
    int errors[FD_MAX_EVENTS] = {};
    errors[FD_CONNECT_BIT] = c.connectError;
    EXPECT_EQ(WinCESocketCollection::translateEvents(c.events, errors), c.mask) << c.events;
  }
}

}  // namespace
}  // namespace zorva
