// The stand-in's window manager on its own, against the Windows
// documentation: the order GetMessage retrieves in, WM_PAINT and WM_TIMER
// synthesized once each, PostQuitMessage, DestroyWindow's sequence,
// TranslateMessage's characters, the posting quota, paint DCs on the
// screen, and posts from another thread.
#include <windows.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> gSeen;  // what the window procedures saw

std::string describe(UINT m, WPARAM w) {
  switch (m) {
  case WM_CREATE: return "create";
  case WM_DESTROY: return "destroy";
  case WM_PAINT: return "paint";
  case WM_TIMER: return "timer " + std::to_string(w);
  case WM_CHAR: return "char " + std::to_string(w);
  case WM_SYSCHAR: return "syschar " + std::to_string(w);
  case WM_KEYDOWN: return "keydown " + std::to_string(w);
  case WM_KEYUP: return "keyup " + std::to_string(w);
  case WM_SYSKEYDOWN: return "syskeydown " + std::to_string(w);
  case WM_SYSKEYUP: return "syskeyup " + std::to_string(w);
  case WM_SETFOCUS: return "setfocus";
  case WM_KILLFOCUS: return "killfocus";
  case WM_LBUTTONDOWN: return "lbuttondown";
  case WM_CLOSE: return "close";
  case WM_ERASEBKGND: return "erase";
  default: return "msg " + std::to_string(m);
  }
}

HWND gPostFromDestroy = nullptr;  // posted to during WM_DESTROY when set

LRESULT CALLBACK recordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  gSeen.push_back(describe(m, w));
  if (m == WM_DESTROY && gPostFromDestroy)
    PostMessageW(gPostFromDestroy, WM_USER + 9, 0, 0);
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

void CALLBACK recordingTimer(HWND, UINT, UINT_PTR id, DWORD) {
  gSeen.push_back("timerproc " + std::to_string(id));
}

class User : public ::testing::Test {
protected:
  void SetUp() override {
    zvceTestResetWindows();
    zvceTestUseVirtualClock(TRUE);
    zvceTestConfigureScreen(64, 48, 96);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = u"Test";
    ASSERT_NE(RegisterClassW(&wc), 0);
    gSeen.clear();
    gPostFromDestroy = nullptr;
  }
  void TearDown() override {
    zvceTestLogCalls(FALSE);
    zvceTestResetWindows();
  }
  HWND make(DWORD style = 0, int x = 0, int y = 0, int w = 64, int h = 48) {
    return CreateWindowExW(0, u"Test", u"t", style, x, y, w, h, nullptr, nullptr, nullptr,
                           nullptr);
  }
  // Retrieves and dispatches everything waiting; the names in order.
  std::vector<std::string> drain() {
    gSeen.clear();
    zvceTestPump(1000, nullptr);
    return gSeen;
  }
};

using Seen = std::vector<std::string>;

TEST_F(User, CreationSendsCreateAtOnceAndRefusesWhatIsNotOffered) {
  HWND h = make();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(gSeen, Seen{"create"});
  WNDCLASSW wc = {};
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = u"TEST";  // class names ignore ASCII case
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowExW(0, u"Nope", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowExW(0, u"Test", nullptr, 0, 0, 0, 1, 1, h, nullptr, nullptr, nullptr),
            nullptr);  // child windows are not offered
  zvceTestFailNext("CreateWindowExW", 1);
  EXPECT_EQ(make(), nullptr);
  zvceTestFailNext("RegisterClassW", 1);
  wc.lpszClassName = u"Other";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(zvceTestWindows(nullptr, 0), 1u);
}

TEST_F(User, MessagesComeInWindowsOrder) {
  // Posted first, then the quit message, then input, then WM_PAINT, then
  // WM_TIMER; each kind in its own order.
  HWND h = make(WS_VISIBLE);
  SetFocus(h);
  SetTimer(h, 7, 10, nullptr);
  zvceTestAdvance(10);
  zvceTestKey('A', TRUE);
  PostMessageW(h, WM_USER + 1, 0, 0);
  PostMessageW(h, WM_USER + 2, 0, 0);
  PostQuitMessage(3);
  gSeen.clear();
  MSG m;
  std::vector<UINT> order;
  for (int i = 0; i < 6 && GetMessageW(&m, nullptr, 0, 0) >= 0; ++i) {
    order.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 3u);
      continue;
    }
    DispatchMessageW(&m);  // not translated: no WM_CHAR
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_KEYDOWN, WM_PAINT,
                                      WM_TIMER}));
  EXPECT_EQ(zvceTestQueuedMessages(), 0u);
}

TEST_F(User, PaintIsOnlyForAVisibleWindowWithSomethingToPaint) {
  HWND h = make();  // hidden
  RECT r = {1, 2, 3, 4};
  InvalidateRect(h, &r, FALSE);
  EXPECT_EQ(drain(), Seen{});
  ShowWindow(h, SW_SHOW);  // shown: all of it is invalid, and it takes the focus
  EXPECT_EQ(drain(), (Seen{"paint", "erase"}));  // BeginPaint erases what showing invalidated
  EXPECT_EQ(drain(), Seen{});  // validated by BeginPaint: once
  InvalidateRect(h, &r, FALSE);
  InvalidateRect(h, nullptr, FALSE);
  ZVCE_TEST_WINDOW info;
  ASSERT_TRUE(zvceTestWindowInfo(h, &info));
  EXPECT_EQ(info.update.right, 64);  // one rectangle, the union, cut to the window
  EXPECT_EQ(drain(), (Seen{"paint"}));
  // A window procedure that never validates gets WM_PAINT again; the
  // default procedure validates.
  InvalidateRect(h, &r, TRUE);
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(h, &ps), nullptr);
  EXPECT_EQ(ps.rcPaint.left, 1);
  EXPECT_EQ(ps.rcPaint.bottom, 4);
  EXPECT_TRUE(ps.fErase);  // the class has no brush: the default leaves the erasing to it
  EndPaint(h, &ps);
  UpdateWindow(h);  // nothing left to paint: no message
  EXPECT_EQ(drain(), Seen{});
}

TEST_F(User, ATimerHasOneMessagePendingAtATime) {
  HWND h = make();
  const UINT_PTR id = SetTimer(nullptr, 0, 3, recordingTimer);  // raised to 10 ms
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SetTimer(h, 5, 20, nullptr), 5u);
  zvceTestAdvance(9);
  EXPECT_EQ(drain(), Seen{});
  zvceTestAdvance(100);  // long past both: still one message each
  EXPECT_EQ(drain(), (Seen{"timerproc " + std::to_string(id), "timer 5"}));
  EXPECT_EQ(drain(), Seen{});
  zvceTestAdvance(10);
  EXPECT_EQ(drain(), (Seen{"timerproc " + std::to_string(id)}));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
  zvceTestAdvance(100);
  EXPECT_EQ(drain(), (Seen{"timer 5"}));
  // A forged WM_TIMER calls no procedure.
  MSG forged = {h, WM_TIMER, 5, reinterpret_cast<LPARAM>(recordingTimer), 0, {0, 0}};
  gSeen.clear();
  DispatchMessageW(&forged);
  forged.lParam = 0x1234;
  DispatchMessageW(&forged);
  EXPECT_EQ(gSeen, Seen{});
  zvceTestFailNext("SetTimer", 1);
  EXPECT_EQ(SetTimer(nullptr, 0, 10, recordingTimer), 0u);
}

TEST_F(User, DestroyWindowSendsDestroyThenDropsItsMessagesAndTimers) {
  HWND h = make(WS_VISIBLE);
  HWND other = make();
  SetTimer(h, 1, 10, nullptr);
  SetCapture(h);
  PostMessageW(h, WM_USER, 0, 0);
  PostMessageW(other, WM_USER + 1, 0, 0);
  gPostFromDestroy = h;  // posted while it is being destroyed: dropped too
  gSeen.clear();
  EXPECT_TRUE(DestroyWindow(h));
  EXPECT_EQ(gSeen, (Seen{"destroy"}));
  EXPECT_EQ(zvceTestTimers(), 0u);
  EXPECT_EQ(zvceTestQueuedMessages(), 1u);
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(DestroyWindow(h));
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_USERDATA), 0);
  zvceTestAdvance(100);
  EXPECT_EQ(drain(), (Seen{"msg " + std::to_string(WM_USER + 1)}));
  // WM_CLOSE's default destroys the window, as a person's close does.
  zvceTestCloseWindow(other);
  EXPECT_EQ(drain(), (Seen{"close", "destroy"}));
  EXPECT_EQ(zvceTestWindows(nullptr, 0), 0u);
}

TEST_F(User, TranslateMessageTypesOnASmallUsLayout) {
  HWND h = make(WS_VISIBLE);
  SetFocus(h);
  drain();
  struct Case {
    std::vector<std::pair<UINT, bool>> keys;
    Seen seen;
  } cases[] = {
      {{{'A', true}, {'A', false}}, {"keydown 65", "char 97", "keyup 65"}},
      {{{VK_SHIFT, true}, {'A', true}, {VK_SHIFT, false}, {'A', false}},
       {"keydown 16", "keydown 65", "char 65", "keyup 16", "keyup 65"}},
      {{{VK_SHIFT, true}, {'1', true}, {VK_SHIFT, false}}, {"keydown 16", "keydown 49", "char 33", "keyup 16"}},
      {{{VK_CONTROL, true}, {'C', true}, {VK_CONTROL, false}}, {"keydown 17", "keydown 67", "char 3", "keyup 17"}},
      {{{VK_MENU, true}, {'X', true}, {VK_MENU, false}}, {"syskeydown 18", "syskeydown 88", "syschar 120", "syskeyup 18"}},
      {{{VK_NUMPAD0 + 5, true}}, {"keydown 101", "char 53"}},
      {{{VK_RETURN, true}, {VK_BACK, true}, {0xBD, true}}, {"keydown 13", "char 13", "keydown 8", "char 8", "keydown 189", "char 45"}},
      {{{VK_F1, true}, {VK_LEFT, true}}, {"keydown 112", "keydown 37"}},
  };
  for (const Case &c : cases) {
    for (auto &k : c.keys)
      ASSERT_TRUE(zvceTestKey(k.first, k.second));
    EXPECT_EQ(drain(), c.seen);
    for (UINT vk : std::vector<UINT>{VK_SHIFT, VK_CONTROL, VK_MENU, 'A', '1', 'C', 'X', VK_NUMPAD0 + 5, VK_RETURN, VK_BACK, 0xBD, VK_F1, VK_LEFT})
      zvceTestKey(vk, FALSE);
    drain();
  }
  EXPECT_TRUE(zvceTestChar(u'\u00e9'));
  EXPECT_EQ(drain(), (Seen{"char 233"}));
  EXPECT_FALSE(zvceTestKey(0, TRUE));
  EXPECT_FALSE(zvceTestKey(255, TRUE));
}

TEST_F(User, PostsStopAtTheQuotaAndANullWindowIsThePostersOwnQueue) {
  HWND h = make();
  zvceTestSetPostQuota(3);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  drain();
  EXPECT_TRUE(PostMessageW(nullptr, WM_USER + 5, 1, 2));
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(DispatchMessageW(&m), 0);  // no window: nothing runs
  zvceTestFailNext("PostMessageW", 1);
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
}

TEST_F(User, APaintDCDrawsTheWindowsPartOfTheScreenOnly) {
  zvceTestConfigureScreen(64, 48, 96);
  HWND h = make(WS_VISIBLE, 10, 5, 20, 10);
  PAINTSTRUCT ps;
  InvalidateRect(h, nullptr, FALSE);
  const RECT part = {2, 2, 8, 6};
  // Only the invalid part is painted, in client coordinates.
  ShowWindow(h, SW_SHOW);
  PAINTSTRUCT first;
  BeginPaint(h, &first);
  EndPaint(h, &first);
  InvalidateRect(h, &part, FALSE);
  HDC dc = BeginPaint(h, &ps);
  ASSERT_NE(dc, nullptr);
  std::vector<uint32_t> bits(30 * 20, 0x00123456u);  // larger than the window
  struct {
    BITMAPINFOHEADER h;
    DWORD masks[4];
  } info = {{40, 30, -20, 1, 32, BI_ALPHABITFIELDS, 0, 0, 0, 0, 0}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}};
  SetDIBitsToDevice(dc, -5, -5, 30, 20, 0, 0, 0, 20, bits.data(),
                    reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS);
  EndPaint(h, &ps);
  int w, hh;
  const uint32_t *screen = zvceTestScreen(&w, &hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 12 && x < 18 && y >= 7 && y < 11;
      ASSERT_EQ(screen[y * w + x], inside ? 0x00123456u : ZVCE_TEST_MARKER) << x << "," << y;
    }
  ShowWindow(h, SW_HIDE);  // a hidden window's DC draws nowhere
  HDC hidden = GetDC(h);
  SetDIBitsToDevice(hidden, 0, 0, 30, 20, 0, 0, 0, 20, bits.data(),
                    reinterpret_cast<const BITMAPINFO *>(&info), DIB_RGB_COLORS);
  ReleaseDC(h, hidden);
  EXPECT_EQ(screen[0 * w + 10 + 0 + 5 * w], ZVCE_TEST_MARKER);
  EXPECT_EQ(zvceTestLiveGdiObjects(), 0u);
}

TEST_F(User, PointerEventsGoToTheWindowUnderThePointOrTheCapture) {
  HWND back = make(WS_VISIBLE, 0, 0, 64, 48);
  HWND front = make(WS_VISIBLE, 10, 10, 20, 20);
  drain();
  ASSERT_TRUE(zvceTestPointer(15, 12, WM_LBUTTONDOWN));
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.hwnd, front);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(m.lParam, MAKELPARAM(5, 2));
  ASSERT_TRUE(zvceTestPointer(2, 2, WM_MOUSEMOVE));
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.hwnd, back);
  SetCapture(front);
  ASSERT_TRUE(zvceTestPointer(2, 2, WM_LBUTTONUP));  // captured: outside, negative
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.hwnd, front);
  EXPECT_EQ(static_cast<int16_t>(LOWORD(m.lParam)), -8);
  EXPECT_EQ(m.wParam, 0u);
  ReleaseCapture();
  EXPECT_FALSE(zvceTestPointer(100, 100, WM_LBUTTONDOWN));  // nobody there
  EXPECT_FALSE(zvceTestPointer(1, 1, WM_KEYDOWN));
  SetFocus(back);
  ASSERT_TRUE(zvceTestWheel(70000, -3, -240));  // screen coordinates, 16 bits each
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEWHEEL));
  EXPECT_EQ(static_cast<int16_t>(HIWORD(m.wParam)), -240);
  POINT p = {15, 12};
  ScreenToClient(front, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 2);
}

TEST_F(User, FocusMovesWithItsTwoMessages) {
  HWND a = make(), b = make();
  gSeen.clear();
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(SetFocus(b), b);  // no change, no message
  EXPECT_EQ(gSeen, (Seen{"setfocus", "killfocus", "setfocus"}));
}

TEST_F(User, AnotherThreadsPostsWakeTheWaitingLoop) {
  HWND h = make();
  const int kPosts = 1000;
  std::thread poster([h] {
    for (int i = 0; i < kPosts; ++i)
      while (!PostMessageW(h, WM_USER, static_cast<WPARAM>(i), 0))
        std::this_thread::yield();  // past the quota: wait for the reader
    PostMessageW(h, WM_USER + 1, 0, 0);
  });
  MSG m;
  int next = 0;
  while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message == WM_USER)
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(next++));
  EXPECT_EQ(next, kPosts);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
  poster.join();
  // Only the owning thread destroys; another thread's attempt is refused.
  BOOL destroyed = TRUE;
  std::thread([&] { destroyed = DestroyWindow(h); }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(zvceTestWaitForMessage(20));
}

TEST_F(User, TheCallLogNamesWindowsAndResults) {
  zvceTestLogCalls(TRUE);
  zvceTestClearCallLog();
  HWND h = make();
  SetTimer(nullptr, 0, 25, recordingTimer);
  RECT r = {0, 0, 5, 5};
  InvalidateRect(h, &r, FALSE);
  SetWindowTextW(h, u"Zorva: caf\u00e9");
  DestroyWindow(h);
  EXPECT_EQ(std::string(zvceTestCallLog()),
            "CreateWindowExW(\"t\", 0x0, 0, 0, 64, 48) = w1\n"
            "SetTimer(0, 0, 25) = 1\n"
            "InvalidateRect(w1, {0, 0, 5, 5}, 0)\n"
            "SetWindowTextW(w1, \"Zorva: caf\xc3\xa9\")\n"
            "DestroyWindow(w1)\n");
}

}  // namespace
