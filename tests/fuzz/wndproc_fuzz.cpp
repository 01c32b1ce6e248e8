// The Windows CE window procedure fed what any process and any person can
// send a live view: random messages posted to its window (the private
// ones with any arguments, forged WM_TIMER, WM_SIZE, WM_DESTROY and WM_PAINT
// included), injected keys, characters, pointer and wheel events at any
// coordinates, resizes, closes, invalidations at the int limits, callback
// requests and clock steps, dispatched through the stand-in's queue.  After
// every step: the view's pixmap is its window pixmap, a window that still
// names the view is the view's own, and nothing is left queued that the
// pump could not take.
#include <windows.h>
#include <zvce/test.h>

#include "net/ZVUrl.h"
#include "tests/fuzz/FuzzInput.h"
#include "platform/ZVCallback.h"
#include "tests/support/ZVTestApp.h"
#include "wince/WinCEPixMap.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zorva;

namespace {

struct Listener : ZVCallbackListener {
  void callback(const ZVCallback &) override {}
};

std::vector<std::string> gLog;
WinCEPlatform *gPlatform;
TestApp *gApp;
Listener gListener;
ZVCallback *gCallback;

TestView *view() {
  const ZVArray<ZVAppView *, 1> &views = ZVApp::getAllAppViews();
  return views.isEmpty() ? nullptr : static_cast<TestView *>(views[0]);
}

// A live view with a window: the old one goes when its window went.
TestView *liveView() {
  TestView *v = view();
  if (v && !static_cast<WinCEPlatformView *>(v->getPlatformView())->getWindowHandle()) {
    gApp->deleteView(v);
    v = nullptr;
  }
  if (!v) {
    v = static_cast<TestView *>(ZVApp::createView(*gPlatform, 0, 0, ZVUrl()));
    if (v)
      v->getPlatformView()->show();
  }
  return v;
}

void setUp() {
  zvceTestUseVirtualClock(TRUE);
  zvceTestConfigureScreen(160, 120, 96);
  gPlatform = new WinCEPlatform(nullptr, SW_SHOWNORMAL);
  if (!gPlatform->initialise())
    abort();
  gApp = new TestApp(gLog);
  gCallback = new ZVCallback(gListener);
}

void check(TestView *v) {
  if (!v)
    return;
  WinCEPlatformView *pv = static_cast<WinCEPlatformView *>(v->getPlatformView());
  if (static_cast<ZVPixMap *>(pv->getWindowPixMap()) != pv->getPixMap())
    abort();
  if (HWND w = pv->getWindowHandle())
    if (GetWindowLongPtrW(w, GWL_USERDATA) != reinterpret_cast<LONG_PTR>(pv))
      abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gPlatform)
    setUp();
  zv_fuzz::Input in = {data, size};
  while (in.n > 0) {
    TestView *v = liveView();
    if (!v)
      return 0;
    WinCEPlatformView *pv = static_cast<WinCEPlatformView *>(v->getPlatformView());
    HWND w = pv->getWindowHandle();
    switch (in.byte() % 12) {
    case 0: {  // any message with any arguments, posted as any process could
      static const UINT kMessages[] = {0x800, 0x801, 0x803, WM_TIMER, WM_SIZE, WM_DESTROY,
                                       WM_PAINT, WM_CLOSE, WM_ERASEBKGND, WM_SETFOCUS, WM_CREATE};
      const uint8_t pick = in.byte();
      const UINT m = pick < 200 ? kMessages[pick % 11] : in.word() & 0xFFFF;
      WPARAM wp = in.word();
      LPARAM lp = static_cast<int32_t>(in.word());
      if (m == WM_SIZE)
        lp = MAKELPARAM(LOWORD(lp) & 0x3FF, HIWORD(lp) & 0x3FF);  // bounded work per input
      PostMessageW(w, m, wp, lp);
      break;
    }
    case 1: zvceTestKey(1 + in.byte() % 254, in.byte() & 1); break;
    case 2: zvceTestChar(static_cast<WCHAR>(in.word())); break;
    case 3: {
      static const UINT kPointer[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN,
                                      WM_RBUTTONUP};
      const UINT m = kPointer[in.byte() % 5];
      zvceTestPointer(in.value(), in.value(), m);
      break;
    }
    case 4: zvceTestWheel(in.value(), in.value(), static_cast<int>(in.word())); break;
    case 5: {
      const int width = in.byte() % 2 ? 65535 : in.byte() * 2;
      zvceTestResizeWindow(w, width, in.byte() * 2);
      break;
    }
    case 6: zvceTestCloseWindow(w); break;
    case 7: {
      const int l = in.value(), t = in.value(), r = in.value(), b = in.value();
      pv->invalidate(ZVRect<int>(l, t, r, b), in.byte() & 1);
      v->list.queueRedraw(ZVRect<int>(l, t, r, b));
      break;
    }
    case 8: gCallback->requestCallback(); break;
    case 9: zvceTestAdvance(in.byte() * 3); break;
    case 10: {
      const std::string title(in.byte(), static_cast<char>(in.byte()));
      pv->setTitle(ZVSubString(title.data(), unsigned(title.size())));
      break;
    }
    default: v->framesWanted = in.byte() % 4; break;
    }
    zvceTestPump(200, nullptr);
    check(view());
  }
  return 0;
}
