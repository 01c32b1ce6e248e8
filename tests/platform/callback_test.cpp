// The callback queue: each callback once, newest first, requests during a
// dispatch waiting for the next, destroyed callbacks never run, one wake-up
// per batch, and requests from several threads each run once on the main
// thread.
#include "platform/ZVCallback.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace zorva;

namespace {

struct Recorder : ZVCallbackListener {
  Recorder(std::vector<int> &log, int id) : request(*this), log(log), id(id) {}
  void callback(const ZVCallback &c) override {
    EXPECT_EQ(&c, &request);
    log.push_back(id);
    if (action)
      action();
  }
  ZVCallback request;
  std::vector<int> &log;
  int id;
  std::function<void()> action;
};

class Callbacks : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(platform.initialise()); }
  Recorder &recorder(int id) {
    recorders.emplace_back(new Recorder(log, id));
    return *recorders.back();
  }
  // The queue's wake-up takes one tick: message, timer, dispatch.
  void dispatch() { platform.runFor(1); }

  ZVTestPlatform platform;
  std::vector<int> log;
  std::vector<std::unique_ptr<Recorder>> recorders;
};

TEST_F(Callbacks, RepeatedRequestsRunOnceNewestFirst) {
  Recorder &x = recorder(1), &y = recorder(2), &z = recorder(3);
  x.request.requestCallback();
  y.request.requestCallback();
  x.request.requestCallback();
  z.request.requestCallback();
  x.request.requestCallback();
  EXPECT_EQ(platform.pendingMessages(), 1u);  // one wake-up per batch
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  dispatch();
  EXPECT_EQ(log.size(), 3u);
}

TEST_F(Callbacks, DispatchWaitsForTheTimerTick) {
  Recorder &x = recorder(1);
  x.request.requestCallback();
  platform.pump();  // the message arms the timer for the next tick
  EXPECT_TRUE(log.empty());
  platform.advance(1);
  platform.pump();
  EXPECT_EQ(log, (std::vector<int>{1}));
}

TEST_F(Callbacks, RequestsDuringADispatchWaitForTheNextOne) {
  Recorder &self = recorder(1), &other = recorder(2);
  self.action = [&] {
    self.request.requestCallback();
    other.request.requestCallback();
    self.action = nullptr;
  };
  self.request.requestCallback();
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{1}));
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 1}));
}

TEST_F(Callbacks, DestroyedCallbacksNeverRun) {
  Recorder &a = recorder(1), &b = recorder(2), &c = recorder(3), &d = recorder(4);
  a.request.requestCallback();
  recorders[0].reset();  // pending, destroyed before the dispatch
  b.request.requestCallback();
  c.request.requestCallback();
  // c runs first and destroys b, which waits in the running batch, and d,
  // which it has just requested for the next one.
  c.action = [&] {
    d.request.requestCallback();
    recorders[1].reset();
    recorders[3].reset();
  };
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{3}));
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{3}));
}

TEST_F(Callbacks, ARunCallbackMayBeRequestedAgain) {
  Recorder &a = recorder(1);
  for (int i = 0; i < 3; ++i) {
    a.request.requestCallback();
    dispatch();
  }
  EXPECT_EQ(log, (std::vector<int>{1, 1, 1}));
}

// A callback taken out of the queue is idle again: a later request queues
// it, rather than being refused as already pending.
TEST_F(Callbacks, ARemovedCallbackMayBeRequestedAgain) {
  Recorder &a = recorder(1), &b = recorder(2);
  a.request.requestCallback();
  b.request.requestCallback();
  ZVCallbackQueue::instance()->remove(a.request);
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{2}));
  a.request.requestCallback();
  dispatch();
  EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(CallbackQueue, WithoutAQueueRequestsAreIgnored) {
  std::vector<int> log;
  ZVTestPlatform platform;
  Recorder early(log, 1);
  early.request.requestCallback();  // before initialise: no queue yet
  ASSERT_TRUE(platform.initialise());
  platform.runFor(2);
  EXPECT_TRUE(log.empty());
  early.request.requestCallback();
  platform.runFor(1);
  EXPECT_EQ(log, (std::vector<int>{1}));
}

TEST(CallbackQueue, CallbacksForgottenByADeletedQueueServeTheNextOne) {
  std::vector<int> log;
  Recorder survivor(log, 1);
  {
    ZVTestPlatform first;
    ASSERT_TRUE(first.initialise());
    survivor.request.requestCallback();
  }  // the queue goes with its platform, the request with it
  ZVTestPlatform second;
  ASSERT_TRUE(second.initialise());
  survivor.request.requestCallback();
  second.runFor(1);
  EXPECT_EQ(log, (std::vector<int>{1}));
}

// Counts its runs and notes any run off the main thread (the constructing
// thread).
struct Counter : ZVCallbackListener {
  Counter() : request(*this), mainThread(std::this_thread::get_id()) {}
  void callback(const ZVCallback &) override {
    if (std::this_thread::get_id() != mainThread)
      offMain = true;
    ++runs;
  }
  ZVCallback request;
  const std::thread::id mainThread;
  std::atomic<int> runs{0};
  std::atomic<bool> offMain{false};
};

// Each of several threads requests its own callbacks, three times each,
// while the main thread is busy elsewhere: each runs once, on the main thread.
TEST_F(Callbacks, RequestsFromManyThreadsRunOnceOnTheMainThread) {
  const int kThreads = 8, kPerThread = 64;
  std::vector<Counter> counters(kThreads * kPerThread);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kPerThread; ++i)
          counters[t * kPerThread + i].request.requestCallback();
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(platform.pendingMessages(), 1u);
  platform.runFor(1);
  for (size_t i = 0; i < counters.size(); ++i) {
    ASSERT_EQ(counters[i].runs.load(), 1) << "callback " << i;
    ASSERT_FALSE(counters[i].offMain.load());
  }
}

// Threads request while the main thread dispatches: every request is served
// exactly once, whichever dispatch takes it.
TEST_F(Callbacks, RequestsRacingTheDispatchAreEachServed) {
  const int kThreads = 6, kPerThread = 200;
  std::vector<Counter> counters(kThreads * kPerThread);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        counters[t * kPerThread + i].request.requestCallback();
        if (i % 16 == 0)
          std::this_thread::yield();
      }
      ++done;
    });
  }
  while (done.load() < kThreads)
    platform.runFor(1);
  for (std::thread &th : threads)
    th.join();
  platform.runFor(2);
  for (size_t i = 0; i < counters.size(); ++i) {
    ASSERT_EQ(counters[i].runs.load(), 1) << "callback " << i;
    ASSERT_FALSE(counters[i].offMain.load());
  }
}

}  // namespace
