// The Windows CE window procedure, message loop, timer bridge and callback
// queue over the stand-in, seen through its call log.
#include "tests/wince/WinCETestSystem.h"

#include "platform/ZVCallback.h"
#include "platform/ZVTimer.h"
#include "tests/support/AllocationSweep.h"
#include "wince/WinCECallbackQueue.h"

#include <atomic>
#include <thread>

namespace zorva {
namespace {

struct NoOp : ZVTimerListener {
  void timerFired(ZVTimer &, uint32_t) override { ++fired; }
  int fired = 0;
};

struct Counter : ZVCallbackListener {
  void callback(const ZVCallback &) override { ++calls; }
  std::atomic<int> calls{0};
};

std::atomic<int> gForgedCalls{0};
void forged(void *) { ++gForgedCalls; }

using Loop = WinCETestSystem;

TEST_F(Loop, InitialiseStartsWinsockTheClassTheQueueAndCom) {
  EXPECT_NE(platform->getCallbackQueue(), nullptr);
  EXPECT_EQ(zvceTestComCount(), 1u);
  EXPECT_EQ(calls(), (Lines{"RegisterClassW(ZorvaAppClass) = 1"}));
  // The first reprogramming happens inside the first view's WM_CREATE.
  NoOp listener;
  ZVTimer timer(listener);
  timer.triggerIn(2);
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  const Lines c = calls();
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], "CreateWindowExW(\"Zorva: Untitled\", 0x80000, 0, 0, 480, 272) = w1");
  EXPECT_EQ(c[1], "SetTimer(0, 0, 20) = 1");
  timer.disable();
  app.reset();
  platform.reset();  // COM goes with the platform, as often as it came
  EXPECT_EQ(zvceTestComCount(), 0u);
}

TEST_F(Loop, InitialiseFailsAtWinsockTheClassOrTheQueue) {
  app.reset();
  platform.reset();
  struct {
    const char *fail;
    bool ok;
  } cases[] = {{"WSAStartup", false}, {"RegisterClassW", false}, {"CoInitializeEx", true}};
  for (auto &c : cases) {
    zvceTestResetWindows();
    WinCEPlatform p(nullptr, 1);
    zvceTestFailNext(c.fail, 1);
    EXPECT_EQ(p.initialise(), c.ok) << c.fail;
    EXPECT_EQ(zvceTestComCount(), c.ok && strcmp(c.fail, "CoInitializeEx") != 0 ? 1u : 0u);
  }
  EXPECT_EQ(zvceTestComCount(), 0u);  // a failed CoInitializeEx is not balanced
  // Allocation failures: false or true, nothing leaked either way.
  zv_test::sweepAllocations([] {
    zvceTestResetWindows();
    WinCEPlatform p(nullptr, 1);
    if (p.initialise()) {
      EXPECT_NE(p.getCallbackQueue(), nullptr);
    }
  });
}

TEST_F(Loop, TheSystemTimerFollowsTheFirstDueTimer) {
  NoOp listener;
  ZVTimer a(listener), b(listener);
  calls();
  struct Step {
    const char *what;
    std::function<void()> act;
    Lines expected;
  } steps[] = {
      {"due next tick", [&] { a.triggerIn(1); }, {"SetTimer(0, 0, 10) = 1"}},
      {"still 10 ms: kept", [&] { a.triggerIn(0); }, {}},
      {"50 ms: replaced", [&] { a.disable(); b.triggerIn(5); }, {"KillTimer(0, 1) = 1", "SetTimer(0, 0, 50) = 2"}},
      {"50 ms again: replaced", [&] { b.triggerIn(5); }, {"KillTimer(0, 2) = 1", "SetTimer(0, 0, 50) = 3"}},
      {"3 ticks late: 10 ms", [&] { b.triggerAt(platform->getTime() - 3); }, {"KillTimer(0, 3) = 1", "SetTimer(0, 0, 10) = 4"}},
      {"none armed: killed", [&] { b.disable(); }, {"KillTimer(0, 4) = 1"}},
      {"none armed again: nothing", [&] {}, {}},
      {"failed: none runs", [&] { zvceTestFailNext("SetTimer", 1); a.triggerIn(1); }, {"SetTimer(0, 0, 10) = 0"}},
      {"tried again", [&] {}, {"SetTimer(0, 0, 10) = 5"}},
      {"far: cut to the maximum", [&] { a.triggerIn(0x7FFFFFFF); }, {"KillTimer(0, 5) = 1", "SetTimer(0, 0, 2147483647) = 6"}},
  };
  for (Step &s : steps) {
    s.act();
    platform->setTimer();
    EXPECT_EQ(calls(), s.expected) << s.what;
  }
  a.disable();
  platform->setTimer();
}

TEST_F(Loop, TheTimerFiresTheDueTimersAndIsReprogrammedOnce) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  pump();
  NoOp listener;
  ZVTimer t(listener);
  t.triggerIn(3);
  platform->setTimer();
  takeLog();
  calls();
  zvceTestAdvance(30);
  pump();
  EXPECT_EQ(listener.fired, 1);
  const Lines l = takeLog();
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l[0], "update");  // every view is updated after the pass
  // The views are flushed (the first frame shows all of the view), then
  // the timer is stopped: nothing is left armed.
  EXPECT_EQ(calls(), (Lines{"InvalidateRect(w1, {0, 0, 480, 272}, 0)", "KillTimer(0, 1) = 1"}));
}

TEST_F(Loop, ANestedMessageLeavesTheReprogrammingToTheOuterOne) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  v->getPlatformView()->show();
  pump();
  SetFocus(nullptr);
  takeLog();
  NoOp listener;
  ZVTimer t(listener);
  t.triggerIn(5);  // armed with no system timer: the next reprogramming sets one
  calls();
  // The press focuses the window, whose WM_SETFOCUS runs inside it.
  ASSERT_TRUE(zvceTestPointer(10, 10, WM_LBUTTONDOWN));
  pump();
  EXPECT_EQ(calls(), (Lines{"SetFocus(w1) = 0", "SetCapture(w1)", "SetTimer(0, 0, 50) = 1"}));
  EXPECT_EQ(takeLog(), (Lines{"focus", "down 10,10 16384"}));
  t.disable();
}

TEST_F(Loop, OneWakeUpPerBatchHoweverManyThreadsAsk) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->getPlatformView()->show());
  pump();
  Counter counter;
  ZVCallback one(counter), two(counter);
  calls();
  std::atomic<bool> go{false};
  auto ask = [&go](ZVCallback *c) {
    while (!go)
      std::this_thread::yield();
    for (int i = 0; i < 200; ++i)
      c->requestCallback();
  };
  std::thread a(ask, &one), b(ask, &two);
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(calls(), (Lines{"PostMessageW(w1, 0x0801) = 1"}));
  pump();  // the wake-up arms the queue's timer for the next tick
  EXPECT_EQ(counter.calls, 0);
  zvceTestAdvance(10);
  pump();
  EXPECT_EQ(counter.calls, 2);  // each callback once
  one.requestCallback();        // a new batch, a new message
  EXPECT_EQ(calls().back(), "PostMessageW(w1, 0x0801) = 1");
  zvceTestAdvance(10);
  pump();
  pump();
  zvceTestAdvance(10);
  pump();
  EXPECT_EQ(counter.calls, 3);
}

TEST_F(Loop, ALostWakeUpIsPostedAgainAndNoWindowMeansNoRequest) {
  Counter counter;
  ZVCallback c(counter);
  c.requestCallback();  // no main window yet: discarded
  TestView *first = makeView();
  ASSERT_NE(first, nullptr);
  first->getPlatformView()->show();
  zvceTestAdvance(10);
  pump();
  EXPECT_EQ(counter.calls, 0);
  // A failed post leaves the flag clear; the next reprogramming posts again.
  zvceTestFailNext("PostMessageW", 1);
  c.requestCallback();
  EXPECT_FALSE(platform->getCallbackQueue()->isPosted());
  platform->setTimer();
  EXPECT_TRUE(platform->getCallbackQueue()->isPosted());
  pump();
  zvceTestAdvance(10);
  pump();
  EXPECT_EQ(counter.calls, 1);
  // The main window goes with a wake-up on its way: the next main window
  // gets a new one.
  TestView *second = makeView();
  ASSERT_NE(second, nullptr);
  c.requestCallback();
  EXPECT_TRUE(platform->getCallbackQueue()->isPosted());
  app->deleteView(first);
  pump();
  EXPECT_EQ(platform->getMainWindow(), windowOf(second));
  zvceTestAdvance(10);
  pump();
  zvceTestAdvance(10);
  pump();
  EXPECT_EQ(counter.calls, 2);
}

TEST_F(Loop, CallbackRequestsShortOfMemoryLeaveNothingBehind) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  v->getPlatformView()->show();
  pump();
  Counter counter;
  zv_test::sweepAllocations([&] {
    ZVCallback c(counter);
    c.requestCallback();
    zvceTestAdvance(10);
    pump();
    zvceTestAdvance(10);
    pump();
  });
  EXPECT_GT(counter.calls, 0);
}

TEST_F(Loop, ForgedPrivateMessagesAreIgnored) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  pump();
  HWND w = windowOf(v);
  const WPARAM wake = reinterpret_cast<WPARAM>(&WinCECallbackQueue::wake);
  struct {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {0x801, reinterpret_cast<WPARAM>(&forged), 0x1234},
      {0x801, reinterpret_cast<WPARAM>(&forged), reinterpret_cast<LPARAM>(platform->getCallbackQueue())},
      {0x801, wake, 0x10},  // the wake-up with another "queue"
      {0x801, 0, 0},
      {0x803, 0xDEAD, 0x10},
      {0x800, 0xDEAD, 0xF},
  };
  for (auto &c : cases)
    ASSERT_TRUE(PostMessageW(w, c.message, c.wParam, c.lParam));
  pump();
  EXPECT_EQ(gForgedCalls, 0);
  EXPECT_FALSE(platform->getCallbackQueue()->isPosted());
}

TEST_F(Loop, DestroyingTheWindowEndsTheOwnerLoop) {
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  v->getPlatformView()->show();
  ASSERT_TRUE(zvceTestCloseWindow(windowOf(v)));
  EXPECT_FALSE(platform->runMessageLoop());
  EXPECT_EQ(platformViewOf(v)->getWindowHandle(), nullptr);  // the view let go of it
  EXPECT_EQ(platform->getMainWindow(), nullptr);
  v->list.queueRedraw(ZVRect<int>(0, 0, 10, 10));  // neither flushed nor drawn
  platformViewOf(v)->flush();
  EXPECT_EQ(zvceTestWindows(nullptr, 0), 0u);
}

using EmbeddedLoop = WinCETestSystem;

TEST_F(EmbeddedLoop, TheHostsLoopServesTheWindows) {
  start(false);
  EXPECT_TRUE(platform->runMessageLoop());
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  v->getPlatformView()->show();
  ZVCE_TEST_WINDOW info;
  ASSERT_TRUE(zvceTestWindowInfo(windowOf(v), &info));
  EXPECT_EQ(info.style, 0u);
  EXPECT_STREQ(info.text, "");
  zvceTestCloseWindow(windowOf(v));
  BOOL quit = FALSE;
  zvceTestPump(100, &quit);
  EXPECT_FALSE(quit);  // the host's loop is the host's to end
  EXPECT_EQ(zvceTestWindows(nullptr, 0), 0u);
}

}  // namespace
}  // namespace zorva
