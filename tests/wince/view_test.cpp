// The Windows CE platform view over the stand-in: keys, pointer, wheel,
// flushes, titles, sizes and paints, driven through the stand-in's input
// queue and read back from its call log and screen.
#include "tests/wince/WinCETestSystem.h"

#include "graphics/ZVPixMap.h"
#include "tests/support/AllocationSweep.h"
#include "wince/WinCEPixMap.h"

#include <climits>

namespace zorva {
namespace {

class View : public WinCETestSystem {
protected:
  void SetUp() override {
    WinCETestSystem::SetUp();
    view = makeView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->getPlatformView()->show());
    pump();
    takeLog();
    calls();
  }
  WinCEPlatformView *pv() { return platformViewOf(view); }
  HWND window() { return windowOf(view); }

  TestView *view = nullptr;
};

TEST_F(View, TheWindowCoversTheWorkArea) {
  app.reset();
  const RECT area = {20, 10, 420, 250};
  zvceTestSetWorkArea(&area);
  app.reset(new TestApp(log));
  TestView *v = makeView();
  ASSERT_NE(v, nullptr);
  ZVCE_TEST_WINDOW info;
  ASSERT_TRUE(zvceTestWindowInfo(windowOf(v), &info));
  EXPECT_EQ(info.rect.left, 20);
  EXPECT_EQ(info.rect.bottom, 250);
  EXPECT_EQ(info.style, static_cast<DWORD>(WS_SYSMENU));
  EXPECT_STREQ(info.text, "Zorva: Untitled");
  EXPECT_EQ(info.userData, reinterpret_cast<LONG_PTR>(platformViewOf(v)));
  EXPECT_EQ(platformViewOf(v)->getPixMap()->getWidth(), 400u);
  EXPECT_EQ(platformViewOf(v)->getPixMap()->getHeight(), 240u);
}

TEST_F(View, KeysTranslateByStateAndModifiers) {
  struct {
    uint32_t modifiers;  // held through trackModifiers
    uint32_t code;
    ZVKey::KeyState state;
    uint32_t character, key, outModifiers;
  } cases[] = {
      {1, VK_F1, ZVKey::KEY_DOWN, 0, 0xE0000, 1},     // "Red"
      {1, VK_F4, ZVKey::KEY_UP, 0, 0xE0003, 1},       // "Blue"
      {0, VK_F1, ZVKey::KEY_DOWN, 0, 0xE0033, 0},     // "Menu"
      {0, VK_F3, ZVKey::KEY_DOWN, 0, 0xE0111, 0},     // "Teletext"
      {4, VK_LEFT, ZVKey::KEY_DOWN, 0, 0xE0020, 4},   // "BrowserBack"
      {4, VK_RIGHT, ZVKey::KEY_UP, 0, 0xE0021, 4},    // "BrowserForward"
      {3, VK_F1, ZVKey::KEY_DOWN, 0, VK_F1, 3},       // no row for shift+control
      {0, VK_F7, ZVKey::KEY_DOWN, 0, 0xE0117, 0},     // "Portal"
      {0, 101, ZVKey::KEY_DOWN, '5', 101, 16},        // keypad 5
      {1, 101, ZVKey::KEY_UP, '5', 101, 17},          // keypad keys keep their character
      {0, 107, ZVKey::KEY_DOWN, '+', 107, 16},
      {0, 111, ZVKey::KEY_DOWN, '/', 111, 16},
      {0, 112, ZVKey::KEY_CHARACTER, 112, 112, 0},    // a typed 'p' stays 'p'
      {1, 112, ZVKey::KEY_CHARACTER, 112, 112, 1},
      {0, 9, ZVKey::KEY_CHARACTER, 0, 9, 0},          // tab: no character
      {0, 13, ZVKey::KEY_CHARACTER, 13, 13, 0},
      {0, 8, ZVKey::KEY_CHARACTER, 8, 8, 0},
      {0, 0x10FFFF, ZVKey::KEY_CHARACTER, 0x10FFFF, 0x10FFFF, 0},
      {0, 0xFFFFFFFF, ZVKey::KEY_DOWN, 0, 0xFFFFFFFF, 0},  // unknown keys pass through
  };
  for (auto &c : cases) {
    for (uint32_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU})
      pv()->trackModifiers(vk, false);
    if (c.modifiers & 1) pv()->trackModifiers(VK_SHIFT, true);
    if (c.modifiers & 2) pv()->trackModifiers(VK_CONTROL, true);
    if (c.modifiers & 4) pv()->trackModifiers(VK_MENU, true);
    const ZVKey k = pv()->translateKey(c.code, c.state);
    EXPECT_EQ(k.getCharacter(), c.character) << c.code;
    EXPECT_EQ(k.getKeyCode(), c.key) << c.code;
    EXPECT_EQ(static_cast<uint32_t>(k.getModifiers()), c.outModifiers) << c.code;
    EXPECT_EQ(k.getKeyState(), c.state);
  }
}

TEST_F(View, TypedKeysReachTheViewThroughTheQueue) {
  // Shift+F1 down and up, then 'p' typed: the key codes the view receives.
  for (auto k : std::vector<std::pair<UINT, BOOL>>{
           {VK_SHIFT, TRUE}, {VK_F1, TRUE}, {VK_F1, FALSE}, {VK_SHIFT, FALSE}, {'P', TRUE}, {'P', FALSE}})
    ASSERT_TRUE(zvceTestKey(k.first, k.second));
  pump();
  EXPECT_EQ(takeLog(), (Lines{"key 16", "key 917504", "key 917504", "key 16", "key 80", "key 112",
                              "key 80"}));
}

TEST_F(View, PointerFlagsAndTheFirstMoveAtThePress) {
  struct {
    std::function<void()> act;
    Lines expected;
  } steps[] = {
      {[] { zvceTestPointer(40, 30, WM_LBUTTONDOWN); }, {"down 40,30 16384"}},
      {[] { zvceTestPointer(40, 30, WM_MOUSEMOVE); }, {}},  // the press's own move
      {[] { zvceTestPointer(40, 30, WM_MOUSEMOVE); }, {"move 40,30 16384"}},
      {[] { zvceTestKey(VK_SHIFT, TRUE); zvceTestPointer(41, 30, WM_RBUTTONDOWN); },
       {"key 16", "down 41,30 49153"}},  // both buttons, shift
      {[] { zvceTestPointer(500, -7, WM_MOUSEMOVE); }, {"move 500,-7 49153"}},  // captured: outside
      {[] { zvceTestPointer(41, 30, WM_LBUTTONUP); }, {"up 41,30 49153"}},
      {[] { zvceTestKey(VK_SHIFT, FALSE); zvceTestKey(VK_CONTROL, TRUE); zvceTestPointer(42, 31, WM_MOUSEMOVE); },
       {"key 16", "key 17", "move 42,31 32770"}},
      {[] { zvceTestPointer(500, -7, WM_RBUTTONUP); }, {}},  // released: nobody is there
      {[] { zvceTestKey(VK_CONTROL, FALSE); zvceTestPointer(5, 6, WM_MOUSEMOVE); }, {"key 17", "move 5,6 0"}},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    steps[i].act();
    pump();
    EXPECT_EQ(takeLog(), steps[i].expected) << "step " << i;
  }
}

TEST_F(View, WheelNotchesRoundTowardZeroAtClientPositions) {
  app.reset();
  const RECT area = {100, 50, 480, 272};
  zvceTestSetWorkArea(&area);
  app.reset(new TestApp(log));
  view = makeView();
  ASSERT_NE(view, nullptr);
  view->getPlatformView()->show();
  pump();
  takeLog();
  struct {
    int delta;
    const char *notches;
  } cases[] = {{-240, "notches -2"}, {100, "notches 0"}, {-100, "notches 0"}, {360, "notches 3"},
               {32767, "notches 273"}, {-32768, "notches -273"}, {65536 + 120, "notches 1"}};
  for (auto &c : cases) {
    ASSERT_TRUE(zvceTestWheel(130, 60, c.delta));
    pump();
    EXPECT_EQ(takeLog(), (Lines{"wheel 30,10 0", c.notches})) << c.delta;
  }
}

TEST_F(View, AFlushInvalidatesOnlyWhenItDrewAndUpdatesNowWhenAsked) {
  // Nothing to draw: the dirty rectangle waits.
  pv()->invalidate(ZVRect<int>(1, 2, 3, 4), false);
  pv()->flush();
  EXPECT_EQ(calls(), Lines{});
  EXPECT_FALSE(pv()->getDirtyRect().isEmpty());
  // A frame to draw: the frame's areas and the waiting one, united.
  view->list.queueRedraw(ZVRect<int>(10, 10, 20, 30));
  pv()->flush();
  EXPECT_EQ(calls(), (Lines{"InvalidateRect(w1, {1, 2, 20, 30}, 0)"}));
  EXPECT_TRUE(pv()->getDirtyRect().isEmpty());
  pump();
  calls();
  // Update now: painted before the flush returns.
  view->list.queueRedraw(ZVRect<int>(0, 0, 5, 5));
  view->framesWanted = 1;
  pv()->invalidate(ZVRect<int>(0, 0, 5, 5), true);
  pv()->flush();
  EXPECT_EQ(calls(), (Lines{"InvalidateRect(w1, {0, 0, 5, 5}, 0)", "UpdateWindow(w1)",
                            "BeginPaint(w1) = {0, 0, 5, 5}"}));
  // Empty and inverted areas change nothing; extreme ones are cut by Windows.
  pv()->invalidate(ZVRect<int>(50, 50, 40, 60), false);
  EXPECT_TRUE(pv()->getDirtyRect().isEmpty());
  pv()->invalidate(ZVRect<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX), false);
  view->framesWanted = 1;
  pv()->flush();
  EXPECT_EQ(calls(), (Lines{"InvalidateRect(w1, {-2147483648, -2147483648, 2147483647, 2147483647}, 0)"}));
  ZVCE_TEST_WINDOW info;
  ASSERT_TRUE(zvceTestWindowInfo(window(), &info));
  EXPECT_EQ(info.update.right, 480);
}

TEST_F(View, AViewThatAlwaysWantsFramesGivesTheLoopItsTurn) {
  view->alwaysNeedsFrame = true;
  const int before = view->frames;
  pv()->flush();
  EXPECT_EQ(view->frames - before, static_cast<int>(ZVPlatformView::kMaxFramesPerFlush));
  platform->setTimer();  // as after every message
  zvceTestAdvance(10);
  pump(3);  // the next pass flushes it again
  EXPECT_GT(view->frames - before, static_cast<int>(ZVPlatformView::kMaxFramesPerFlush));
  view->alwaysNeedsFrame = false;
}

TEST_F(View, APaintPutsThePixmapOnTheScreenBitForBit) {
  zvceTestFillScreen(ZVCE_TEST_MARKER);
  ZVPixMap *pm = pv()->getPixMap();
  for (uint32_t y = 0; y < pm->getHeight(); ++y)
    for (uint32_t x = 0; x < pm->getWidth(); ++x)
      reinterpret_cast<uint32_t *>(const_cast<uint8_t *>(pm->getBuffer()) + y * pm->getStride())[x] =
          0xFF000000u | (x * 7 + y * 131) * 2654435761u >> 8;
  RECT r = {30, 40, 200, 100};
  InvalidateRect(window(), &r, FALSE);
  pump();
  int w, h;
  const uint32_t *screen = zvceTestScreen(&w, &h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 30 && x < 200 && y >= 40 && y < 100;
      const uint32_t want =
          inside ? reinterpret_cast<const uint32_t *>(pm->getBuffer() + y * pm->getStride())[x] & 0xFFFFFF
                 : ZVCE_TEST_MARKER;
      ASSERT_EQ(screen[y * w + x] & 0xFFFFFF, want) << x << "," << y;
    }
}

TEST_F(View, ResizingKeepsTheOldPixmapWhenNoNewOneCanBeMade) {
  ZVPixMap *before = pv()->getPixMap();
  struct {
    int w, h;
    bool replaced;
  } cases[] = {{0, 0, false}, {65535, 65535, false}, {200, 100, true}, {200, 100, true}, {1, 1, true}};
  for (auto &c : cases) {
    ZVPixMap *old = pv()->getPixMap();
    ASSERT_TRUE(zvceTestResizeWindow(window(), c.w, c.h));
    EXPECT_EQ(pv()->getPixMap() != old, c.replaced) << c.w << "x" << c.h;
    EXPECT_EQ(static_cast<ZVPixMap *>(pv()->getWindowPixMap()), pv()->getPixMap());
    pump();
  }
  EXPECT_NE(pv()->getPixMap(), before);
  const Lines l = takeLog();
  EXPECT_NE(std::find(l.begin(), l.end(), "resize 200x100 from 480x272"), l.end());
  EXPECT_NE(std::find(l.begin(), l.end(), "resize 1x1 from 200x100"), l.end());
  zvceTestFailNext("CreateDIBSection", 1);
  ZVPixMap *kept = pv()->getPixMap();
  zvceTestResizeWindow(window(), 300, 300);
  EXPECT_EQ(pv()->getPixMap(), kept);
  zv_test::sweepAllocations([&] { zvceTestResizeWindow(window(), 100, 120); zvceTestResizeWindow(window(), 1, 1); });
}

TEST_F(View, TitlesAreUtf8AndCutToTheWindowTextsBuffer) {
  struct {
    std::string title;
    std::string text;
  } cases[] = {
      {"Home", "Zorva: Home"},
      {"caf\xc3\xa9 \xe2\x82\xac", "Zorva: caf\xc3\xa9 \xe2\x82\xac"},
      {"bad \xff byte", "Zorva: bad \xef\xbf\xbd byte"},
      {std::string(600, 'x'), "Zorva: " + std::string(504, 'x')},
      {std::string(503, 'x') + "\xf0\x9f\x98\x80", "Zorva: " + std::string(503, 'x')},  // no half pair
      {"", "Zorva: "},
  };
  for (auto &c : cases) {
    pv()->setTitle(ZVSubString(c.title.data(), unsigned(c.title.size())));
    ZVCE_TEST_WINDOW info;
    ASSERT_TRUE(zvceTestWindowInfo(window(), &info));
    EXPECT_EQ(std::string(info.text), c.text);
  }
}

TEST_F(View, FocusAndTheViewsOwnDeletion) {
  SetFocus(nullptr);
  SetFocus(window());
  EXPECT_EQ(takeLog(), (Lines{"blur", "focus"}));
  // Deleting the view destroys its window; the messages it had go with it.
  HWND w = window();
  PostMessageW(w, WM_USER, 0, 0);
  app->deleteView(view);
  view = nullptr;
  EXPECT_EQ(zvceTestWindows(nullptr, 0), 0u);
  BOOL quit = FALSE;
  zvceTestPump(10, &quit);
  // Owner mode, but no loop runs: a quit message would only end the next
  // loop at once (the loop's own ending is in the loop tests).
  EXPECT_FALSE(quit);
  EXPECT_EQ(zvceTestLiveGdiObjects(), 0u);
}

// A view that has its application delete it from inside a key event or a
// frame, as a document that closes itself does.
struct Quitter : TestView {
  using TestView::TestView;
  void keyEvent(const ZVKey &key) override {
    if (quitInFrame)
      TestView::keyEvent(key);
    else
      app.deleteView(this);
  }
  void drawFrame(uint32_t reason) override {
    if (quitInFrame)
      app.deleteView(this);
    else
      TestView::drawFrame(reason);
  }
  bool quitInFrame = false;
};

struct QuitterApp : TestApp {
  using TestApp::TestApp;
  ZVAppView *createAppView(ZVPlatformView &pv) override { return new Quitter(*this, pv, log); }
};

TEST_F(View, AViewDeletedInsideItsOwnMessageIsNotTouchedAgain) {
  app.reset(new QuitterApp(log));
  for (bool inFrame : {false, true}) {
    Quitter *q = static_cast<Quitter *>(makeView());
    ASSERT_NE(q, nullptr);
    q->getPlatformView()->show();
    pump();
    q->quitInFrame = inFrame;
    if (inFrame)
      q->list.queueRedraw(ZVRect<int>(0, 0, 8, 8));  // the flush after the key draws, and quits
    ASSERT_TRUE(zvceTestKey('A', TRUE));  // its WM_CHAR finds no window any more
    zvceTestKey('A', FALSE);
    pump();
    EXPECT_EQ(ZVApp::getAllAppViews().getCount(), 0u) << inFrame;
    EXPECT_EQ(zvceTestWindows(nullptr, 0), 0u);
  }
}

TEST_F(View, CreationFailsWholeAndLeavesNothing) {
  for (const char *fail : {"CreateWindowExW", "GetDC", "CreateCompatibleDC", "CreateDIBSection"}) {
    zvceTestFailNext(fail, 1);
    EXPECT_EQ(makeView(), nullptr) << fail;
    EXPECT_EQ(zvceTestWindows(nullptr, 0), 1u) << fail;
  }
  zv_test::sweepAllocations([&] {
    TestView *v = makeView();
    if (v)
      app->deleteView(v);
    EXPECT_EQ(zvceTestWindows(nullptr, 0), 1u);
  });
  EXPECT_EQ(zvceTestLiveGdiObjects(), 2u);  // the first view's DC and section
}

TEST_F(View, EmbeddedViewsHaveNoTitle) {
  app.reset();
  start(false);
  view = makeView();
  ASSERT_NE(view, nullptr);
  pv()->setTitle(ZVSubString("Home"));
  ZVCE_TEST_WINDOW info;
  ASSERT_TRUE(zvceTestWindowInfo(window(), &info));
  EXPECT_STREQ(info.text, "");
  EXPECT_EQ(info.style, 0u);
}

}  // namespace
}  // namespace zorva
