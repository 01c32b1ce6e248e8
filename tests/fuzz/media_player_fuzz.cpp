// The Windows CE video player fed what a document, a host and the graph's
// own threads can do to a live player: player calls with any values (NaN
// and huge times and rates, rectangles at the int limits, aspect flags),
// loads of catalogued, unknown and credential-bearing URLs, events queued
// on the graph with any code and parameters, forged message 0x803 with any
// id, clock steps and deletions (by the host, or by the listener inside
// stateChanged).  After every step: only the player states 2, 3, 4 and 7
// reach the listener, never the same state twice in a row; after each run
// no player and no graph lives and COM is balanced.
#include <windows.h>
#include <dshow.h>
#include <zvce/test.h>

#include "net/ZVUrl.h"
#include "tests/fuzz/FuzzInput.h"
#include "platform/ZVMediaListener.h"
#include "platform/ZVMediaStateNotifier.h"
#include "tests/support/ZVTestApp.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"
#include "wince/WinCEVideoPlayer.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zorva;

namespace {

// Times and rates: NaN, infinities and huge values now and then.
double seconds(zv_fuzz::Input &in) {
  switch (in.byte() % 6) {
  case 0: return NAN;
  case 1: return INFINITY;
  case 2: return -1e300;
  case 3: return 1e300;
  default: return static_cast<int16_t>(in.word()) / 16.0;
  }
}

struct Listener : ZVMediaListener {
  WinCEVideoPlayer *player = nullptr;
  uint32_t last = 0;
  bool deleteNext = false;
  void stateChanged(ZVMediaStateNotifier &n) override {
    const uint32_t s = n.state();
    if ((s != 2 && s != 3 && s != 4 && s != 7) || s == last)
      abort();
    last = s;
    if (deleteNext) {
      deleteNext = false;
      delete player;
      player = nullptr;
      last = 0;
    }
  }
};

std::vector<std::string> gLog;
WinCEPlatform *gPlatform;
TestApp *gApp;
TestView *gView;
unsigned gCom;

const char *const kUrls[] = {"http://media.test/v.mp4", "http://media.test/a.mp3",
                             "http://u:p@media.test/v.mp4#x", "http://media.test/none.mp4",
                             "", "file:///nonexistent/zvce-media"};

void setUp() {
  zvceTestUseVirtualClock(TRUE);
  zvceTestConfigureScreen(160, 120, 96);
  const ZVCE_TEST_MEDIA video = {10000000LL * 4, 400000, 320, 240, S_OK};
  const ZVCE_TEST_MEDIA audio = {10000000LL * 2, 1000000, 0, 0, S_OK};
  zvceTestAddMedia(kUrls[0], &video);
  zvceTestAddMedia(kUrls[1], &audio);
  zvceTestAddMedia(kUrls[2], &video);
  gPlatform = new WinCEPlatform(nullptr, SW_SHOWNORMAL);
  if (!gPlatform->initialise())
    abort();
  gApp = new TestApp(gLog);
  gView = static_cast<TestView *>(ZVApp::createView(*gPlatform, 0, 0, ZVUrl()));
  if (!gView)
    abort();
  gView->getPlatformView()->show();
  gCom = zvceTestComCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gPlatform)
    setUp();
  zv_fuzz::Input in = {data, size};
  Listener listener;
  HWND window = static_cast<WinCEPlatformView *>(gView->getPlatformView())->getWindowHandle();
  while (in.n > 0) {
    WinCEVideoPlayer *&p = listener.player;
    if (!p) {
      listener.last = 0;
      p = static_cast<WinCEVideoPlayer *>(
          gView->createVideoPlayer(listener, static_cast<ZVMediaDecoderType>(0), 0));
      if (!p)
        abort();
    }
    switch (in.byte() % 16) {
    case 0: p->load(ZVUrl(kUrls[in.byte() % 6], false)); break;
    case 1: p->start(); break;
    case 2: p->play(); break;
    case 3: p->pause(); break;
    case 4: p->stop(); break;
    case 5: p->setPosition(seconds(in)); break;
    case 6: p->setSpeed(seconds(in)); break;
    case 7: p->setStoredTime(seconds(in)); break;
    case 8: p->setLocation(ZVRect<int>(in.value(), in.value(), in.value(), in.value())); break;
    case 9: p->setAspectFlags(in.byte() & 1, in.byte() & 2); break;
    case 10: {
      static const LONG kCodes[] = {EC_COMPLETE, EC_ERRORABORT, EC_STREAM_ERROR_STOPPED,
                                    EC_STREAM_ERROR_STILLPLAYING, EC_ERROR_STILLPLAYING,
                                    EC_VIDEO_SIZE_CHANGED, EC_USERABORT};
      const uint8_t pick = in.byte();
      const LONG code = pick < 200 ? kCodes[pick % 7] : static_cast<LONG>(in.word());
      const unsigned count = 1 + in.byte() % 8;
      for (unsigned i = 0; i < count; ++i)
        zvceTestQueueMediaEvent(0, code, static_cast<int32_t>(in.word()), 0);
      break;
    }
    case 11: {  // forged ids, stale ids, the live one
      const uint8_t pick = in.byte();
      const LPARAM id = pick % 3 == 0 ? p->id() : pick % 3 == 1 ? p->id() - 1
                                                                : static_cast<int32_t>(in.word());
      PostMessageW(window, WinCEVideoPlayer::kEventMessage, in.word(), id);
      break;
    }
    case 12: zvceTestAdvance(in.byte() * 37); break;
    case 13: listener.deleteNext = true; break;
    case 14:
      delete p;
      p = nullptr;
      break;
    default:
      p->isPaused();
      p->getPosition();
      p->getDuration();
      p->getSpeed();
      break;
    }
    zvceTestPump(2000, nullptr);
  }
  delete listener.player;
  listener.player = nullptr;
  zvceTestPump(100000, nullptr);
  if (zvceTestGraphs() != 0 || WinCEVideoPlayer::livePlayers() != 0 || zvceTestComCount() != gCom)
    abort();
  return 0;
}
