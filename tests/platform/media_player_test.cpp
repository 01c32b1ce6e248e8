// The media player bases: the defaults of a player without a position
// source, the aspect flags and the notifier's change-only reports.
#include "platform/ZVAudioPlayer.h"
#include "platform/ZVMediaListener.h"
#include "platform/ZVMediaStateNotifier.h"
#include "platform/ZVVideoPlayer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zorva;

namespace {

struct Recorder : ZVMediaListener {
  std::vector<uint32_t> heard;
  void stateChanged(ZVMediaStateNotifier &n) override { heard.push_back(n.state()); }
};

// The least a platform supplies: the operations without a default.
struct BareVideoPlayer : ZVVideoPlayer {
  explicit BareVideoPlayer(ZVMediaListener &l) : ZVVideoPlayer(l) {}
  ~BareVideoPlayer() override {}
  void load(const ZVUrl &) override {}
  void start() override {}
  void stop() override {}
  void pause() override {}
  void play() override {}
  bool isPaused() override { return true; }
};

TEST(MediaPlayerBase, DefaultsOfAPlayerWithoutPositionSource) {
  Recorder r;
  BareVideoPlayer p(r);
  EXPECT_EQ(-1.0, p.getPosition());
  EXPECT_EQ(-1.0, p.getDuration());
  EXPECT_EQ(-1.0, p.getSpeed());
  p.setPosition(5.0);
  p.setSpeed(2.0);
  EXPECT_EQ(-1.0, p.getPosition());
  EXPECT_EQ(-1.0, p.getSpeed());
  EXPECT_EQ(0.0, p.getStoredTime());
  p.setStoredTime(12.5);
  EXPECT_EQ(12.5, p.getStoredTime());
  uint32_t v = 99;
  EXPECT_TRUE(p.getDefaultValue(v));
  EXPECT_EQ(0u, v);
  EXPECT_FALSE(p.reservedQuery());
  EXPECT_EQ(0u, p.getVideoWidth());
  EXPECT_EQ(0u, p.getVideoHeight());
  EXPECT_EQ(&r, &p.listener());
  EXPECT_TRUE(r.heard.empty());
}

TEST(MediaPlayerBase, AspectFlagsAreBitsTwoAndFour) {
  struct Case {
    bool keep, second;
    uint8_t flags;
  } cases[] = {{false, true, 4}, {true, false, 2}, {true, true, 6}, {false, false, 0}};
  Recorder r;
  BareVideoPlayer p(r);
  EXPECT_EQ(ZVAudioPlayer::kKeepAspect, p.flags());  // set at construction
  for (const Case &c : cases) {
    p.setAspectFlags(c.keep, c.second);
    EXPECT_EQ(c.flags, p.flags()) << c.keep << c.second;
  }
}

TEST(MediaStateNotifier, TellsChangesOnlyAndNeverStateZero) {
  struct Case {
    std::vector<uint32_t> sets, heard;
  } cases[] = {
      {{2, 2}, {2}},
      {{2, 0}, {2}},
      {{0}, {}},
      {{3, 2, 3, 7, 7, 4}, {3, 2, 3, 7, 4}},
      {{2, 0, 2}, {2, 2}},  // 0 is stored, so 2 again is a change
  };
  for (const Case &c : cases) {
    Recorder r;
    ZVMediaStateNotifier n(r);
    EXPECT_EQ(0u, n.state());
    for (uint32_t s : c.sets)
      n.set(s);
    EXPECT_EQ(c.heard, r.heard);
    EXPECT_EQ(c.sets.back(), n.state());
  }
}

// The listener owns the player and may delete it from stateChanged.
TEST(MediaStateNotifier, ListenerMayDeleteThePlayer) {
  struct Deleter : ZVMediaListener {
    ZVMediaStateNotifier *notifier = nullptr;
    int calls = 0;
    void stateChanged(ZVMediaStateNotifier &) override {
      ++calls;
      delete notifier;
      notifier = nullptr;
    }
  } d;
  d.notifier = new ZVMediaStateNotifier(d);
  d.notifier->set(7);
  EXPECT_EQ(1, d.calls);
  EXPECT_EQ(nullptr, d.notifier);
}

}  // namespace
