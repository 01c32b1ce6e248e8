// Socket events through the Windows CE message loop: the socket-event
// thread posts message 0x800 to the main window (the call log shows the
// posts), the window procedure delivers it on the main thread, and events
// that find no main window yet wait for one.
#include "tests/wince/WinCETestSystem.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/RunUntil.h"
#include "tests/support/SocketOwner.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zorva {
namespace {

using namespace std::chrono_literals;
using zv_test::LoopbackServer;
using zv_test::Owner;

class SocketMessages : public WinCETestSystem {
protected:
  bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
    return zv_test::runUntil(done, limit, [this] {
      zvceTestWaitForMessage(10);
      pump();
    });
  }
  static long posts(const Lines &lines) {
    return std::count(lines.begin(), lines.end(), "PostMessageW(w1, 0x0800) = 1");
  }
};

TEST_F(SocketMessages, EventsReachTheMainThreadAsPostsToTheMainWindow) {
  ASSERT_NE(makeView(), nullptr);  // w1, the main window
  platform->setTimer();  // as after the next message: w1 is published
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  owner.toSend = "ping";
  calls();
  ASSERT_TRUE(owner.socket->connect());
  ASSERT_TRUE(runUntil([&] { return owner.data == "ping"; }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
  EXPECT_GE(posts(calls()), 2);  // connected (with writable), then the echo
  // A forged message names no registered socket: nothing happens.
  int notASocket = 0;
  ASSERT_TRUE(PostMessageW(windowOf(static_cast<TestView *>(ZVApp::getAllAppViews()[0])), 0x800,
                           reinterpret_cast<WPARAM>(&notASocket), 1));
  pump();
  EXPECT_EQ(owner.reads, 1u);
}

TEST_F(SocketMessages, EventsWaitForAMainWindowAndGoOnceOneIsPublished) {
  platform->setTimer();  // the collection, with no main window to post to
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  calls();
  ASSERT_TRUE(owner.socket->connect());
  std::this_thread::sleep_for(100ms);
  pump();
  EXPECT_TRUE(owner.log.empty());
  EXPECT_EQ(posts(calls()), 0);
  ASSERT_NE(makeView(), nullptr);
  platform->setTimer();  // publishes w1 and wakes the thread
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
  EXPECT_GE(posts(calls()), 1);
}

TEST_F(SocketMessages, EventsPostedToAMainWindowThatWentReachTheNextOne) {
  TestView *first = makeView();  // w1, the main window
  ASSERT_NE(first, nullptr);
  ASSERT_NE(makeView(), nullptr);  // w2
  platform->setTimer();
  LoopbackServer echo(LoopbackServer::kEcho);
  Owner owner(echo.port());
  calls();
  ASSERT_TRUE(owner.socket->connect());
  // The connect event is posted to w1, and w1 goes with its messages before
  // anything is dispatched.
  long posted = 0;
  for (int i = 0; i < 500 && posted == 0; ++i) {
    std::this_thread::sleep_for(10ms);
    posted += posts(calls());
  }
  ASSERT_GT(posted, 0);
  first->getApp()->deleteView(first);
  platform->setTimer();  // publishes w2
  ASSERT_TRUE(runUntil([&] { return !owner.log.empty(); }, 5s));
  EXPECT_EQ(owner.log, std::vector<std::string>{"connected"});
}

}  // namespace
}  // namespace zorva
