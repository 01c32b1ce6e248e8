// The location server on the test platform, whose clock the test moves:
// one-shot requests answered on the next timer pass from the preset,
// watchers through a platform's server, listeners that ask again, stop and
// start from their callbacks, bad presets, and every allocation failing.
#include "platform/location/ZVLocationServer.h"

#include "core/ZVConfigDB.h"
#include "net/ZVUrl.h"
#include "tests/support/AllocationSweep.h"
#include "tests/support/ZVTestPlatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace zorva;

namespace {

// The document asking; the server does not read its URL.
const ZVUrl &anyUrl() {
  static const ZVUrl page("https://maps.example.test/where.svg", false);
  return page;
}

std::string describe(const ZVLocation &fix) {
  char text[128];
  std::snprintf(text, sizeof text, "fix %g %g %g @%llu", fix.latitude, fix.longitude,
                fix.altitude, static_cast<unsigned long long>(fix.timestamp));
  return text;
}

// Writes what it is told into a shared log, with its name.
struct Recorder : ZVLocationListener {
  Recorder(std::vector<std::string> &log, const char *name) : log(log), name(name) {}
  void update(const ZVLocation &fix) override {
    log.push_back(name + " " + describe(fix));
    if (onAnswer)
      onAnswer();
  }
  void error(LocationError code, const ZVString &text) override {
    log.push_back(name + " error " + std::to_string(code) + " " +
                  std::string(text.getChars() ? text.getChars() : "", text.getLength()));
    if (onAnswer)
      onAnswer();
  }
  std::vector<std::string> &log;
  std::string name;
  std::function<void()> onAnswer;
};

// A platform's server: updates it may start, and its callbacks in reach.
struct PlatformServer : ZVLocationServer {
  bool startUpdates(bool highAccuracy) override {
    starts.push_back(highAccuracy);
    return canStart;
  }
  void stopUpdates() override { ++stops; }
  using ZVLocationServer::callbackLocationError;
  using ZVLocationServer::callbackLocationUpdate;

  bool canStart = true;
  std::vector<bool> starts;
  int stops = 0;
};

class Location : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(platform.initialise());
    anyUrl();  // made once, before any allocation is counted
  }
  void preset(const char *value) { ASSERT_TRUE(ZVConfigDB::instance()->set("geolocation.preset", value)); }
  std::string at(uint64_t offset) const {
    return std::to_string(ZVTestPlatform::kStartWallClock + offset);
  }

  ZVTestPlatform platform;
  std::vector<std::string> log;
  Recorder a{log, "a"}, b{log, "b"}, c{log, "c"};
};

TEST_F(Location, APresetFixIsAnsweredOnTheNextTimerPass) {
  preset("10.5 20.25 100");
  ZVLocationServer server;
  ASSERT_TRUE(server.isUsable());
  platform.advance(3);  // the fix is stamped with the wall clock of the request
  EXPECT_TRUE(server.getCachedLocation(a, anyUrl(), false, 1));
  platform.pump();
  EXPECT_TRUE(log.empty());  // never from inside the request, nor before the tick
  platform.runFor(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a fix 10.5 20.25 100 @" + at(30)}));
  platform.runFor(5);
  EXPECT_EQ(log.size(), 1u);  // answered once
}

TEST_F(Location, EachRequestKeepsItsOwnAnswerInRequestOrder) {
  preset("51.5 -0.12 30");
  ZVLocationServer server;
  EXPECT_TRUE(server.getCachedLocation(a, anyUrl(), false, 1000));
  EXPECT_TRUE(server.getCachedLocation(b, anyUrl(), true, 0));  // no fix asked for
  platform.advance(1);
  EXPECT_TRUE(server.getCachedLocation(c, anyUrl(), false, 5));
  platform.runFor(1);
  EXPECT_EQ(log, (std::vector<std::string>{"a fix 51.5 -0.12 30 @" + at(0),
                                           "b error 2 Error getting location",
                                           "c fix 51.5 -0.12 30 @" + at(10)}));
}

TEST_F(Location, PresetsThatAreNoPositionGiveNoFix) {
  const char *const bad[] = {"", "   ", "10.5", "10.5 20", "a b c", "10.5 20.25 x",
                             "10.5 20.25 100x", "10.5,20.25,100", "10.5-20 30",
                             "1 2 3 4", "91 0 0", "-90.5 0 0", "0 180.01 0", "nan 0 0",
                             "0 0 inf", "1e400 0 0", "0 -1e400 0"};
  ZVLocationServer server;
  for (const char *value : bad) {
    SCOPED_TRACE(value);
    ZVConfigDB::destroyInstance();
    preset(value);
    ZVLocation fix(7ULL);
    EXPECT_FALSE(server.getPresetLocation(fix, 1));
    EXPECT_EQ(fix.timestamp, 7u);
    log.clear();
    EXPECT_TRUE(server.getCachedLocation(a, anyUrl(), false, 1));
    platform.runFor(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a error 2 Error getting location"}));
  }
  const std::vector<std::pair<const char *, std::string>> good = {
      {"  -90 180 -5  ", "fix -90 180 -5"},
      {"0\t0\t0", "fix 0 0 0"},
      {"+45.25 -179.5 8848", "fix 45.25 -179.5 8848"},
  };
  for (const auto &g : good) {
    ZVConfigDB::destroyInstance();
    preset(g.first);
    ZVLocation fix(0ULL);
    EXPECT_TRUE(server.getPresetLocation(fix, 1)) << g.first;
    EXPECT_EQ(describe(fix), g.second + " @" + std::to_string(platform.getTime64())) << g.first;
  }
  ZVConfigDB::destroyInstance();  // no key at all
  ZVLocation fix(0ULL);
  EXPECT_FALSE(server.getPresetLocation(fix, 1));
}

TEST_F(Location, TheBaseServerRefusesWatchers) {
  preset("1 2 3");
  ZVLocationServer server;
  EXPECT_FALSE(server.startLocationUpdates(a, anyUrl(), false));
  server.stopLocationUpdates(a);  // none: nothing
  platform.runFor(3);
  EXPECT_TRUE(log.empty());
}

TEST_F(Location, WatchersHearEveryFixLastFirstUntilTheyStop) {
  PlatformServer server;
  EXPECT_TRUE(server.startLocationUpdates(a, anyUrl(), false));
  EXPECT_TRUE(server.startLocationUpdates(b, anyUrl(), true));
  EXPECT_TRUE(server.startLocationUpdates(a, anyUrl(), false));  // high accuracy still wanted
  EXPECT_EQ(server.starts, (std::vector<bool>{false, true, true}));
  ZVLocation fix(5ULL);
  fix.latitude = 1;
  server.callbackLocationUpdate(fix);
  EXPECT_EQ(log, (std::vector<std::string>{"a fix 1 0 0 @5", "b fix 1 0 0 @5", "a fix 1 0 0 @5"}));
  log.clear();
  server.stopLocationUpdates(a);
  server.stopLocationUpdates(b);
  server.callbackLocationError(ZVLocationListener::POSITION_UNAVAILABLE, ZVString("lost"));
  EXPECT_EQ(log, (std::vector<std::string>{"a error 2 lost"}));
  EXPECT_EQ(server.stops, 0);
  server.stopLocationUpdates(a);
  EXPECT_EQ(server.stops, 1);  // the last watcher went
  server.canStart = false;
  EXPECT_FALSE(server.startLocationUpdates(c, anyUrl(), false));
  server.callbackLocationUpdate(fix);
  EXPECT_EQ(log.size(), 1u);  // the refused watcher was not kept
}

TEST_F(Location, ARequestWaitingForUpdatesIsAnsweredByTheNextCallback) {
  PlatformServer server;
  EXPECT_FALSE(server.getCachedLocation(a, anyUrl(), true, 0));  // pending on the updates
  EXPECT_EQ(server.starts, (std::vector<bool>{true}));
  platform.runFor(3);
  EXPECT_TRUE(log.empty());  // no timer pass answers it
  ZVLocation fix(9ULL);
  server.callbackLocationUpdate(fix);
  EXPECT_EQ(log, (std::vector<std::string>{"a fix 0 0 0 @9"}));
  EXPECT_EQ(server.stops, 1);  // nothing watches
  server.callbackLocationUpdate(fix);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(Location, ListenersThatAskAgainAreAnsweredOnTheNextPass) {
  preset("3 4 5");
  ZVLocationServer server;
  int asked = 0;
  a.onAnswer = [&] {
    if (++asked < 3)
      server.getCachedLocation(a, anyUrl(), false, 1);
  };
  b.onAnswer = [&] { server.getCachedLocation(b, anyUrl(), false, 0); };  // forever
  ASSERT_TRUE(server.getCachedLocation(a, anyUrl(), false, 1));
  ASSERT_TRUE(server.getCachedLocation(b, anyUrl(), false, 0));
  for (int pass = 0; pass < 4; ++pass)
    platform.runFor(1);
  const std::string fix = "a fix 3 4 5 @", lost = "b error 2 Error getting location";
  EXPECT_EQ(log, (std::vector<std::string>{fix + at(0), lost, fix + at(10), lost, fix + at(20), lost,
                                           lost}));
}

TEST_F(Location, WatchersMayStopAndStartFromTheirCallbacks) {
  PlatformServer server;
  a.onAnswer = [&] {
    server.stopLocationUpdates(a);
    server.startLocationUpdates(c, anyUrl(), false);
    server.getCachedLocation(c, anyUrl(), false, 0);
  };
  b.onAnswer = [&] { server.stopLocationUpdates(b); };
  ASSERT_TRUE(server.startLocationUpdates(a, anyUrl(), false));
  ASSERT_TRUE(server.startLocationUpdates(b, anyUrl(), false));
  EXPECT_FALSE(server.getCachedLocation(b, anyUrl(), false, 0));
  ZVLocation fix(1ULL);
  server.callbackLocationUpdate(fix);
  EXPECT_EQ(log, (std::vector<std::string>{"b fix 0 0 0 @1", "a fix 0 0 0 @1", "b fix 0 0 0 @1"}));
  log.clear();
  server.callbackLocationUpdate(fix);  // c watches and has its own request pending
  EXPECT_EQ(log, (std::vector<std::string>{"c fix 0 0 0 @1", "c fix 0 0 0 @1"}));
  EXPECT_EQ(server.stops, 1);  // once, when a stopped with no watcher left
}

TEST_F(Location, AFixIsStampedWithTheWallClock) {
  platform.setWallClock(1234);
  EXPECT_EQ(ZVLocation().timestamp, 1234u);
  const ZVLocation zero(0ULL);
  EXPECT_EQ(zero.timestamp, 0u);
  EXPECT_EQ(zero.flags, 0u);
  EXPECT_EQ(zero.speed, 0.0);
}

TEST(LocationPlatform, ThePlatformMakesAndDeletesTheServer) {
  ZVTestPlatform platform;
  ASSERT_TRUE(platform.initialiseGlobals());
  ASSERT_NE(platform.getLocationServer(), nullptr);
  EXPECT_TRUE(platform.getLocationServer()->isUsable());
  platform.finalise();
  EXPECT_EQ(platform.getLocationServer(), nullptr);
}

TEST_F(Location, EveryAllocationFailingAnswersFalseOrDeliversOnce) {
  preset("10 20 30");
  zv_test::sweepAllocations([&] {
    log.clear();
    PlatformServer *server = new PlatformServer();
    if (!server)
      return;
    if (!server->isUsable()) {
      EXPECT_FALSE(server->getCachedLocation(a, anyUrl(), false, 1));
      EXPECT_FALSE(server->startLocationUpdates(b, anyUrl(), false));
      delete server;
      return;
    }
    const uint64_t when = platform.getTime64();
    const bool asked = server->getCachedLocation(a, anyUrl(), false, 1);
    const bool watching = server->startLocationUpdates(b, anyUrl(), false);
    EXPECT_EQ(server->starts.size(), size_t(watching));  // a refused append asks nothing
    EXPECT_FALSE(server->getCachedLocation(c, anyUrl(), false, 0));
    const bool waiting = server->starts.size() == size_t(watching) + 1;
    platform.runFor(1);
    ZVLocation fix(1ULL);
    server->callbackLocationUpdate(fix);
    std::vector<std::string> expected;
    if (asked)
      expected.push_back("a fix 10 20 30 @" + std::to_string(when));
    if (watching)
      expected.push_back("b fix 0 0 0 @1");
    if (waiting)
      expected.push_back("c fix 0 0 0 @1");
    EXPECT_EQ(log, expected);
    delete server;
  });
}

}  // namespace
