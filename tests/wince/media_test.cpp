// The Windows CE video player on the platform over the stand-in's simulated
// filter graph: the whole life of a player from the application view, the
// letterboxed video window read from the screen, the build's failures step
// by step, events by id through message 0x803, listeners that delete the
// player, trace lines, bad input and allocation failures.
#include "tests/wince/WinCETestSystem.h"

#include <dshow.h>

#include "platform/ZVMediaListener.h"
#include "platform/ZVMediaStateNotifier.h"
#include "tests/support/AllocationSweep.h"
#include "wince/WinCEVideoPlayer.h"

#include <climits>
#include <cmath>

namespace zorva {
namespace {

const LONGLONG kSecond = 10000000;  // [100 ns]
const ZVCE_TEST_MEDIA kVideo = {10 * kSecond, kSecond / 25, 320, 240, S_OK};
const ZVCE_TEST_MEDIA kTallVideo = {4 * kSecond, kSecond / 10, 240, 320, S_OK};
const ZVCE_TEST_MEDIA kAudio = {3 * kSecond, kSecond / 10, 0, 0, S_OK};
const uint32_t kViewColour = 0x336699;  // TestView's paint, on the screen
const ZVMediaDecoderType kAnyDecoder = static_cast<ZVMediaDecoderType>(0);

// Records the states it hears; may delete the player at a chosen state.
struct Listener : ZVMediaListener {
  std::vector<uint32_t> heard;
  ZVAudioPlayer *player = nullptr;
  uint32_t deleteAt = 0;  // 0: never
  void stateChanged(ZVMediaStateNotifier &n) override {
    heard.push_back(n.state());
    if (deleteAt && n.state() == deleteAt) {
      delete player;
      player = nullptr;
    }
  }
};

class Media : public WinCETestSystem {
protected:
  void SetUp() override {
    WinCETestSystem::SetUp();
    zvceTestClearMedia();
    zvceTestAddMedia("http://media.test/v.mp4", &kVideo);
    zvceTestAddMedia("http://media.test/tall.mp4", &kTallVideo);
    zvceTestAddMedia("http://media.test/a.mp3", &kAudio);
    view = makeView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->getPlatformView()->show());
    pump();
    zvceTestClearDebugOutput();
    comAtStart = zvceTestComCount();
  }
  void TearDown() override {
    delete listener.player;
    listener.player = nullptr;
    pump();
    EXPECT_EQ(zvceTestGraphs(), 0u);
    EXPECT_EQ(WinCEVideoPlayer::livePlayers(), 0u);
    EXPECT_EQ(zvceTestComCount(), comAtStart);
    WinCETestSystem::TearDown();
  }

  WinCEVideoPlayer *newPlayer() {
    ZVVideoPlayer *p = view->createVideoPlayer(listener, kAnyDecoder, 0);
    listener.player = p;
    return static_cast<WinCEVideoPlayer *>(p);
  }
  ZVCE_TEST_GRAPH graph(unsigned index = 0) {
    ZVCE_TEST_GRAPH g = {};
    EXPECT_TRUE(zvceTestGraphInfo(index, &g));
    return g;
  }
  uint32_t pixel(int x, int y) {
    int w, h;
    const uint32_t *s = zvceTestScreen(&w, &h);
    return s[y * w + x];
  }
  // Every pixel of the view's window: the frame inside `inside` (client =
  // screen coordinates here), the view's colour elsewhere.
  void expectScreen(const RECT &inside, uint32_t frame) {
    int w, h;
    const uint32_t *s = zvceTestScreen(&w, &h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
        const uint32_t want = in ? zvceTestFrameColour(frame) : kViewColour;
        // The screen keeps whatever top byte was written: compare colours.
        if ((s[y * w + x] & 0xFFFFFF) != want && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << s[y * w + x]
                        << " not " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  std::string trace() {
    std::string t = zvceTestDebugOutput();
    zvceTestClearDebugOutput();
    return t;
  }

  TestView *view = nullptr;
  Listener listener;
  unsigned comAtStart = 0;
};

using S = ZVMediaStateNotifier;

TEST_F(Media, APlayerFromTheApplicationViewPlaysThroughTheGraph) {
  WinCEVideoPlayer *p = newPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->isPaused());  // no graph yet
  EXPECT_EQ(p->getVideoWidth(), 0u);
  p->load(ZVUrl("http://media.test/v.mp4", false));
  EXPECT_EQ(zvceTestGraphs(), 1u);
  EXPECT_EQ(graph().refs, 5u);  // the player's five interfaces
  EXPECT_EQ(graph().state, State_Paused);
  EXPECT_TRUE(p->isPaused());
  EXPECT_EQ(p->getDuration(), 10.0);

  // The size arrives as an event; the window then takes the letterboxed
  // rectangle: 320 x 240 in 400 x 400 is 400 x 300, 50 down.
  p->setLocation(ZVRect<int>(40, 0, 440, 400));
  pump();
  EXPECT_EQ(p->getVideoWidth(), 320u);
  EXPECT_EQ(p->getVideoHeight(), 240u);
  const RECT box = {40, 50, 440, 350};
  EXPECT_EQ(graph().window.top, 50);
  expectScreen({40, 50, 440, 272}, 0);  // the screen is 272 high
  (void)box;

  p->play();
  zvceTestAdvance(2000);
  EXPECT_DOUBLE_EQ(p->getPosition(), 2.0);
  pump();
  expectScreen({40, 50, 440, 272}, 50);
  p->pause();
  zvceTestAdvance(1000);
  EXPECT_DOUBLE_EQ(p->getPosition(), 2.0);
  p->setPosition(9.5);
  EXPECT_DOUBLE_EQ(p->getPosition(), 9.5);
  p->setLocation(ZVRect<int>(0, 0, 200, 100));  // 133 x 100, 33 right
  pump();
  expectScreen({33, 0, 166, 100}, 237);
  p->start();
  zvceTestAdvance(600);
  pump();  // the end
  EXPECT_EQ(listener.heard, (std::vector<uint32_t>{S::kPaused, S::kPlaying, S::kPaused,
                                                   S::kPlaying, S::kEnded}));
  // An error from the graph.
  zvceTestQueueMediaEvent(0, EC_ERRORABORT, E_FAIL, 0);
  pump();
  EXPECT_EQ(listener.heard.back(), S::kError);
  EXPECT_EQ(listener.heard.size(), 6u);

  // A second load: the new media shows; the old graph is gone.
  p->load(ZVUrl("http://media.test/tall.mp4", false));
  EXPECT_EQ(zvceTestGraphs(), 1u);
  EXPECT_STREQ(graph().url, "http://media.test/tall.mp4");
  pump();
  EXPECT_EQ(p->getVideoWidth(), 240u);
  // 240 x 320 in 200 x 100: 75 x 100, 62 right.
  expectScreen({62, 0, 137, 100}, 0);
  delete p;
  listener.player = nullptr;
  pump();
  expectScreen({0, 0, 0, 0}, 0);
}

TEST_F(Media, LetterboxingAgainstAnIndependentComputation) {
  struct Case {
    LONG vw, vh;
    ZVRect<int> location;
    RECT expect;
  } cases[] = {
      {320, 240, {0, 0, 400, 400}, {0, 50, 400, 350}},
      {240, 320, {0, 0, 400, 400}, {50, 0, 350, 400}},
      {320, 240, {10, 10, 330, 250}, {10, 10, 330, 250}},  // r = 1
      {100, 100, {0, 0, 101, 50}, {25, 0, 75, 50}},
      {1, 1000, {0, 0, 300, 200}, {150, 0, 150, 200}},   // 0.2 wide: truncated to 0
      {1000, 1, {0, 0, 300, 200}, {0, 100, 300, 100}},
      {16, 9, {-100, -50, 380, 220}, {-100, -50, 380, 220}},
      {4, 3, {7, 3, 8, 4}, {7, 3, 8, 3}},   // 0.75 high: 0
  };
  for (const Case &c : cases) {
    ZVCE_TEST_MEDIA m = kVideo;
    m.width = c.vw;
    m.height = c.vh;
    zvceTestAddMedia("http://media.test/box.mp4", &m);
    WinCEVideoPlayer *p = newPlayer();
    p->load(ZVUrl("http://media.test/box.mp4", false));
    p->setLocation(c.location);
    pump();
    const RECT got = graph().window;
    EXPECT_EQ(got.left, c.expect.left) << c.vw << "x" << c.vh;
    EXPECT_EQ(got.top, c.expect.top) << c.vw << "x" << c.vh;
    EXPECT_EQ(got.right, c.expect.right) << c.vw << "x" << c.vh;
    EXPECT_EQ(got.bottom, c.expect.bottom) << c.vw << "x" << c.vh;
    // Independent check: inside the location, centred within a pixel, the
    // video's aspect within a pixel.
    const double w = got.right - got.left, h = got.bottom - got.top;
    EXPECT_GE(got.left, c.location.left);
    EXPECT_LE(got.right, c.location.right);
    EXPECT_GE(got.top, c.location.top);
    EXPECT_LE(got.bottom, c.location.bottom);
    EXPECT_LE(std::fabs((got.left - c.location.left) - (c.location.right - got.right)), 1.0);
    EXPECT_LE(std::fabs((got.top - c.location.top) - (c.location.bottom - got.bottom)), 1.0);
    EXPECT_TRUE(std::fabs(w - h * c.vw / c.vh) <= 1.0 || std::fabs(h - w * c.vh / c.vw) <= 1.0);
    delete p;
    listener.player = nullptr;
  }
  // Size not yet known: the whole location; an empty location: no call.
  WinCEVideoPlayer *p = newPlayer();
  p->load(ZVUrl("http://media.test/v.mp4", false));
  p->setLocation(ZVRect<int>(5, 6, 105, 56));
  EXPECT_EQ(graph().window.right, 105);
  EXPECT_EQ(graph().window.bottom, 56);
  p->setLocation(ZVRect<int>(50, 50, 50, 90));
  EXPECT_EQ(graph().window.right, 105);
  // Extreme and inverted rectangles.
  pump();
  for (ZVRect<int> r : {ZVRect<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX),
                        ZVRect<int>(INT_MAX, 0, INT_MIN, 10), ZVRect<int>(0, INT_MIN, 1, INT_MAX),
                        ZVRect<int>(INT_MIN, 0, INT_MAX, 1)}) {
    p->setLocation(r);
    pump();
  }
  p->setAspectFlags(false, false);
  p->setLocation(ZVRect<int>(0, 0, 100, 50));
  EXPECT_EQ(graph().window.right, 100);  // no letterboxing
  EXPECT_EQ(graph().window.bottom, 50);
  // A width beyond LONG's range reaches the window saturated, not wrapped.
  p->setLocation(ZVRect<int>(INT_MIN, 0, INT_MAX, 10));
  EXPECT_EQ(graph().window.left, INT_MIN);
  EXPECT_EQ(graph().window.right, -1);  // INT_MIN + INT_MAX
  EXPECT_EQ(graph().window.bottom, 10);
}

TEST_F(Media, AFailedBuildLeavesNoGraphAndTracesTheStep) {
  struct Case {
    const char *fail;  // zvceTestFailNext name; null: the URL fails
    const char *url;
    const char *traced;  // last trace line of the build
  } cases[] = {
      {"CoInitializeEx", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"CoCreateInstance", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"QueryInterface(IMediaControl)", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"QueryInterface(IVideoWindow)", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"QueryInterface(IMediaEventEx)", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"QueryInterface(IMediaSeeking)", "http://media.test/v.mp4", "buildFilterGraph +"},
      {"RenderFile", "http://media.test/v.mp4", "RenderFile rc=8007000e error="},
      {nullptr, "http://media.test/none.mp4", "RenderFile rc=80040216 error="},
      {"put_Owner", "http://media.test/v.mp4", "put_Owner rc=80004005 error="},
      {"put_WindowStyle", "http://media.test/v.mp4", "buildFilterGraph http://media.test/v.mp4"},
      {"SetNotifyWindow", "http://media.test/v.mp4", "buildFilterGraph http://media.test/v.mp4"},
      {"SetTimeFormat", "http://media.test/v.mp4", "buildFilterGraph http://media.test/v.mp4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fail ? c.fail : c.url);
    WinCEVideoPlayer *p = newPlayer();
    if (c.fail) {
      ASSERT_TRUE(zvceTestFailNext(c.fail, 1));
    }
    trace();
    p->load(ZVUrl(c.url, false));
    const std::string t = trace();
    EXPECT_NE(t.find(c.traced), std::string::npos) << t;
    EXPECT_EQ(t.find("buildFilterGraph -"), std::string::npos) << t;
    EXPECT_EQ(zvceTestGraphs(), 0u);
    EXPECT_EQ(zvceTestComCount(), comAtStart);
    EXPECT_TRUE(p->isPaused());
    EXPECT_EQ(p->getPosition(), 0.0);
    EXPECT_EQ(p->getDuration(), -1.0);
    EXPECT_EQ(p->getSpeed(), 1.0);
    p->play();
    p->setSpeed(2.0);
    p->setPosition(1.0);
    EXPECT_TRUE(listener.heard.empty());
    // Loading again builds again.
    p->load(ZVUrl("http://media.test/v.mp4", false));
    EXPECT_EQ(zvceTestGraphs(), 1u);
    EXPECT_EQ(listener.heard, std::vector<uint32_t>{S::kPaused});
    listener.heard.clear();
    delete p;
    listener.player = nullptr;
  }
}

TEST_F(Media, AudioOnlyMediaEndWithoutAVideoWindow) {
  ZVAudioPlayer *p = view->createAudioPlayer(listener, kAnyDecoder, 0);
  ASSERT_NE(p, nullptr);
  listener.player = p;
  p->load(ZVUrl("http://media.test/a.mp3", false));
  EXPECT_EQ(graph().refs, 4u);  // no video window held
  static_cast<WinCEVideoPlayer *>(p)->setLocation(ZVRect<int>(0, 0, 100, 100));
  p->play();
  zvceTestAdvance(3000);
  pump();
  EXPECT_EQ(listener.heard, (std::vector<uint32_t>{S::kPaused, S::kPlaying, S::kEnded}));
  expectScreen({0, 0, 0, 0}, 0);
}

TEST_F(Media, MessagesNameLivePlayersOnly) {
  WinCEVideoPlayer *p = newPlayer();
  p->load(ZVUrl("http://media.test/v.mp4", false));
  pump();
  listener.heard.clear();
  HWND w = windowOf(view);
  // Forged ids, and the address of the player itself, find nobody.
  zvceTestQueueMediaEvent(0, EC_COMPLETE, 0, 0);  // posts the right id too
  for (LPARAM forged : {LPARAM(0), LPARAM(-1), reinterpret_cast<LPARAM>(p), p->id() + 1})
    PostMessageW(w, WinCEVideoPlayer::kEventMessage, 0, forged);
  pump();
  EXPECT_EQ(listener.heard, std::vector<uint32_t>{S::kEnded});
  // A deleted player's events, posted and queued: harmless, and a later
  // player does not hear them.
  zvceTestQueueMediaEvent(0, EC_ERRORABORT, 0, 0);
  const intptr_t old = p->id();
  delete p;
  listener.player = nullptr;
  WinCEVideoPlayer *q = newPlayer();
  q->load(ZVUrl("http://media.test/v.mp4", false));
  EXPECT_NE(q->id(), old);
  PostMessageW(w, WinCEVideoPlayer::kEventMessage, 0, old);
  listener.heard.clear();
  pump();
  EXPECT_EQ(listener.heard, std::vector<uint32_t>{});  // the size only: no state
  // A reload's old graph: its posted events do not reach the listener.
  zvceTestQueueMediaEvent(0, EC_ERRORABORT, 0, 0);
  q->load(ZVUrl("http://media.test/tall.mp4", false));
  pump();
  EXPECT_EQ(listener.heard, std::vector<uint32_t>{});
}

TEST_F(Media, AListenerMayDeleteThePlayerWhileEventsWait) {
  for (uint32_t at : {S::kEnded, S::kError}) {
    WinCEVideoPlayer *p = newPlayer();
    p->load(ZVUrl("http://media.test/v.mp4", false));
    listener.deleteAt = at;
    zvceTestQueueMediaEvent(0, at == S::kEnded ? EC_COMPLETE : EC_STREAM_ERROR_STOPPED, 0, 0);
    zvceTestQueueMediaEvent(0, EC_VIDEO_SIZE_CHANGED, 0, 0);
    zvceTestQueueMediaEvent(0, EC_ERRORABORT, 0, 0);
    listener.heard.clear();
    pump();
    EXPECT_EQ(listener.player, nullptr);
    EXPECT_EQ(listener.heard, std::vector<uint32_t>{at});
    EXPECT_EQ(zvceTestGraphs(), 0u);
    listener.deleteAt = 0;
  }
}

TEST_F(Media, EventsDrainInOneMessage) {
  WinCEVideoPlayer *p = newPlayer();
  p->load(ZVUrl("http://media.test/v.mp4", false));
  // Size then end in one message: resized, then ended.
  p->setLocation(ZVRect<int>(0, 0, 400, 400));
  p->handleEvent();
  EXPECT_EQ(graph().window.top, 50);
  zvceTestQueueMediaEvent(0, EC_COMPLETE, 0, 0);
  for (int i = 0; i < 1000; ++i)
    zvceTestQueueMediaEvent(0, 0x5000 + i, i, -i);  // unknown codes change nothing
  trace();
  p->handleEvent();
  EXPECT_EQ(graph().queuedEvents, 0u);
  EXPECT_EQ(listener.heard.back(), S::kEnded);
  const std::string t = trace();
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::handleEvent ev=1\n"), std::string::npos);
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::handleEvent ev=53E7\n"), std::string::npos);
  pump();  // the 1,001 posted messages find an empty queue
}

TEST_F(Media, TraceLinesAndBadValues) {
  zvceTestAddMedia("http://user:secret@media.test/v.mp4#t=1", &kVideo);
  WinCEVideoPlayer *p = newPlayer();
  p->load(ZVUrl("http://user:secret@media.test/v.mp4#t=1", false));
  std::string t = trace();
  // The build traced without the credentials; the graph got the whole URL.
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::buildFilterGraph +\n"
                   "zorva::WinCEVideoPlayer::buildFilterGraph http://media.test/v.mp4#t=1\n"
                   "zorva::WinCEVideoPlayer::buildFilterGraph -\n"),
            std::string::npos)
      << t;
  EXPECT_EQ(t.find("secret"), std::string::npos);
  EXPECT_STREQ(graph().url, "http://user:secret@media.test/v.mp4#t=1");
  p->start();
  p->setSpeed(1.5);
  p->getPosition();
  p->getDuration();
  p->setLocation(ZVRect<int>(1, 2, 3, 4));
  t = trace();
  EXPECT_EQ(t.find("secret"), std::string::npos);
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::start http://media.test/v.mp4#t=1\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::setSpeed 1.500000\n"
                   "zorva::WinCEVideoPlayer::setSpeed caps=3f\n"),
            std::string::npos);
  EXPECT_NE(t.find("zorva::WinCEVideoPlayer::getPosition 0.000000\n"
                   "zorva::WinCEVideoPlayer::getDuration 10.000000\n"
                   "zorva::WinCEVideoPlayer::setLocation 1,2 3,4\n"
                   "zorva::WinCEVideoPlayer::updateVideoWindow 1,2 3,4\n"),
            std::string::npos)
      << t;
  // Rates the graph refuses leave the speed; positions saturate or clamp.
  for (double rate : {0.0, -2.0, double(NAN)}) {
    p->setSpeed(rate);
    EXPECT_EQ(p->getSpeed(), 1.5);
  }
  struct {
    double seconds, expect;
  } seeks[] = {{double(NAN), 0.0}, {1e300, 10.0}, {-1e300, 0.0}, {99.0, 10.0}, {2.25, 2.25}};
  p->pause();
  for (const auto &s : seeks) {
    p->setStoredTime(s.seconds);
    EXPECT_DOUBLE_EQ(p->getPosition(), s.expect) << s.seconds;
  }
  EXPECT_DOUBLE_EQ(p->getStoredTime(), 2.25);
  p->stop();
  EXPECT_FALSE(p->isPaused());
  EXPECT_EQ(listener.heard.back(), S::kPaused);  // stop leaves the state
}

TEST_F(Media, ZeroOrHugeVideoSizes) {
  // A size event reporting what the graph reports; dimensions that are not
  // positive count as unknown.
  for (LONG w : {0, 1, 0xFFFF}) {
    ZVCE_TEST_MEDIA m = kVideo;
    m.width = w;
    m.height = w ? 0xFFFF : 0;
    zvceTestAddMedia("http://media.test/size.mp4", &m);
    WinCEVideoPlayer *p = newPlayer();
    p->load(ZVUrl("http://media.test/size.mp4", false));
    p->setLocation(ZVRect<int>(0, 0, 300, 200));
    pump();
    EXPECT_EQ(p->getVideoWidth(), static_cast<uint32_t>(w));
    delete p;
    listener.player = nullptr;
  }
}

TEST_F(Media, AllocationFailuresLeaveNothingHeld) {
  zv_test::sweepAllocations([&] {
    WinCEVideoPlayer *p = newPlayer();
    if (!p)
      return;
    p->load(ZVUrl("http://media.test/v.mp4", false));
    p->setLocation(ZVRect<int>(0, 0, 400, 400));
    p->handleEvent();
    p->load(ZVUrl("http://user:pw@media.test/tall.mp4", false));
    p->handleEvent();
    delete p;
    listener.player = nullptr;
    EXPECT_EQ(zvceTestGraphs(), 0u);
    EXPECT_EQ(zvceTestComCount(), comAtStart);
  });
}

}  // namespace
}  // namespace zorva
