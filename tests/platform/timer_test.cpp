// Timers: firing order (arming order among equal ticks, wrap-safe across the
// clock's 32-bit wrap, checked against a plain model on random sequences),
// arming during a pass, nested passes and getTimeToNext.
#include "platform/ZVTimer.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace zorva;

namespace {

// A timer that records its firings into a shared log and may run an action.
struct Probe : ZVTimerListener {
  Probe(std::vector<int> &log, int id) : timer(*this), log(log), id(id) {}
  void timerFired(ZVTimer &t, uint32_t now) override {
    EXPECT_EQ(&t, &timer);
    log.push_back(id);
    lastNow = now;
    if (action)
      action(now);
  }
  ZVTimer timer;
  std::vector<int> &log;
  int id;
  uint32_t lastNow = 0;
  std::function<void(uint32_t)> action;
};

class Timers : public ::testing::Test {
protected:
  Probe &probe(int id) {
    probes.emplace_back(new Probe(log, id));
    return *probes.back();
  }
  ZVTestPlatform platform;
  std::vector<int> log;
  std::vector<std::unique_ptr<Probe>> probes;
};

TEST_F(Timers, EqualTicksFireInArmingOrderAndEarlierTicksFirst) {
  const uint32_t t = platform.getTime();
  probe(1).timer.triggerAt(t + 5);
  probe(2).timer.triggerAt(t + 5);
  probe(3).timer.triggerAt(t + 3);  // armed later, due earlier
  probe(4).timer.triggerAt(t + 5);
  platform.advance(4);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{3}));
  platform.advance(1);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{3, 1, 2, 4}));
  EXPECT_EQ(probes[0]->lastNow, t + 5);
}

TEST_F(Timers, OrderHoldsAcrossTheClockWrap) {
  // The test clock starts 16 ticks before the wrap.
  ASSERT_EQ(platform.getTime(), 0xFFFFFFF0u);
  probe(1).timer.triggerAt(5);
  probe(2).timer.triggerAt(0xFFFFFFF0u);
  probe(3).timer.triggerAt(0xFFFFFFFFu);
  platform.setTime(10);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{2, 3, 1}));
}

TEST_F(Timers, ReArmingMovesATimerAndDisableTakesItOut) {
  const uint32_t t = platform.getTime();
  Probe &a = probe(1), &b = probe(2);
  a.timer.triggerAt(t + 1);
  b.timer.triggerAt(t + 2);
  a.timer.triggerAt(t + 3);  // moves behind b
  EXPECT_TRUE(a.timer.isEnabled());
  b.timer.disable();
  b.timer.disable();  // idle: nothing
  EXPECT_FALSE(b.timer.isEnabled());
  platform.advance(3);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{1}));
  EXPECT_FALSE(a.timer.isEnabled());  // fired timers are idle
  {
    ZVTimer idle(a);  // destroying an idle timer changes nothing
  }
  int32_t ticks = 42;
  EXPECT_FALSE(ZVTimer::getTimeToNext(ticks));
  EXPECT_EQ(ticks, 42);
}

TEST_F(Timers, TriggerInZeroFromTheListenerWaitsForTheNextPass) {
  Probe &p = probe(1);
  p.action = [&](uint32_t) { p.timer.triggerIn(0); };
  p.timer.triggerIn(0);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(p.timer.getDueTime(), platform.getTime() + 1);
  platform.advance(1);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log.size(), 2u);
}

TEST_F(Timers, PastTicksArePassTimePlusOneOnlyDuringAPass) {
  const uint32_t t = platform.getTime();
  Probe &late = probe(2);
  Probe &p = probe(1);
  p.action = [&](uint32_t now) { late.timer.triggerAt(now - 100); };
  p.timer.triggerAt(t);
  ZVTimer::runDueTimers();
  EXPECT_EQ(late.timer.getDueTime(), t + 1);
  EXPECT_EQ(log, (std::vector<int>{1}));

  // Outside a pass a tick in the past is kept and fires at the next pass.
  late.timer.triggerAt(t - 100);
  EXPECT_EQ(late.timer.getDueTime(), t - 100);
  int32_t ticks = 0;
  ASSERT_TRUE(ZVTimer::getTimeToNext(ticks));
  EXPECT_EQ(ticks, -100);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(Timers, ListenersMayDeleteOtherTimers) {
  const uint32_t t = platform.getTime();
  Probe &a = probe(1);
  probe(2).timer.triggerAt(t);
  probe(3).timer.triggerAt(t);
  a.action = [&](uint32_t) { probes[1].reset(); };
  a.timer.triggerAt(t - 1);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

TEST_F(Timers, ANestedPassLeavesTheOuterPassItsOwnTime) {
  const uint32_t t = platform.getTime();
  Probe &inner = probe(2);
  Probe &armedAfter = probe(3);
  Probe &outer = probe(1);
  inner.timer.triggerAt(t + 3);
  outer.action = [&](uint32_t) {
    platform.advance(5);
    ZVTimer::runDueTimers();  // a modal loop inside the listener
    // Still inside the outer pass: this waits for the next one.
    armedAfter.timer.triggerAt(t);
  };
  outer.timer.triggerAt(t);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
  EXPECT_EQ(inner.lastNow, t + 5);
  EXPECT_EQ(armedAfter.timer.getDueTime(), t + 1);
  ZVTimer::runDueTimers();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

// Random arm, re-arm, disarm and clock moves across the wrap, compared with
// a plain model: the timer that fires must always be the model's earliest
// armed entry by (due relative to now, arming sequence), and a pass must
// leave nothing due.  Listeners re-arm and disarm timers at random too.
TEST_F(Timers, RandomSequencesMatchAPlainModel) {
  struct Entry {
    bool armed = false;
    uint32_t due = 0;
    uint64_t seq = 0;
  };
  const int kTimers = 24;
  std::mt19937 rng(20261226);
  std::vector<Entry> model(kTimers);
  uint64_t seq = 0;
  bool inPass = false;
  uint32_t passTime = 0;

  auto arm = [&](int id, uint32_t tick) {
    probes[id]->timer.triggerAt(tick);
    if (inPass && !ZVTimer::isBefore(passTime, tick))
      tick = passTime + 1;
    model[id] = {true, tick, seq++};
  };
  auto disarm = [&](int id) {
    probes[id]->timer.disable();
    model[id].armed = false;
  };
  // The model's head, or -1.
  auto head = [&](uint32_t now) {
    int best = -1;
    for (int i = 0; i < kTimers; ++i) {
      if (!model[i].armed)
        continue;
      if (best < 0)
        best = i;
      const int32_t di = int32_t(model[i].due - now), db = int32_t(model[best].due - now);
      if (di < db || (di == db && model[i].seq < model[best].seq))
        best = i;
    }
    return best;
  };

  for (int i = 0; i < kTimers; ++i) {
    probe(i).action = [&, i](uint32_t now) {
      const int expected = head(now);
      ASSERT_EQ(i, expected) << "fired out of order";
      ASSERT_FALSE(ZVTimer::isBefore(now, model[i].due)) << "fired before its tick";
      model[i].armed = false;
      const int what = int(rng() % 4);
      const int other = int(rng() % kTimers);
      if (what == 0)
        arm(other, now + uint32_t(int32_t(rng() % 9) - 4));
      else if (what == 1)
        disarm(other);
    };
  }

  int passes = 0, firings = 0;
  for (int step = 0; step < 5000; ++step) {
    const int what = int(rng() % 10);
    const int id = int(rng() % kTimers);
    if (what < 4) {
      arm(id, platform.getTime() + uint32_t(int32_t(rng() % 40) - 8));
    } else if (what < 5) {
      disarm(id);
    } else if (what < 7) {
      platform.advance(rng() % 12);
    } else {
      const uint32_t now = platform.getTime();
      log.clear();
      inPass = true;
      passTime = now;
      ZVTimer::runDueTimers();
      inPass = false;
      ++passes;
      firings += int(log.size());
      const int next = head(now);
      ASSERT_TRUE(next < 0 || ZVTimer::isBefore(now, model[next].due)) << "left due";
    }
    for (int i = 0; i < kTimers; ++i) {
      ASSERT_EQ(probes[i]->timer.isEnabled(), model[i].armed) << "timer " << i << ", step " << step;
      if (model[i].armed) {
        ASSERT_EQ(probes[i]->timer.getDueTime(), model[i].due);
      }
    }
  }
  // The walk crossed the wrap and exercised the passes.
  EXPECT_LT(platform.getTime(), ZVTestPlatform::kStartTime);
  EXPECT_GT(passes, 500);
  EXPECT_GT(firings, 1000);
}

}  // namespace
