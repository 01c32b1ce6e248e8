// The stand-in's COM object creation and simulated filter graph, against the
// Windows documentation of the interfaces: one object and one reference
// count for all six interfaces, E_ABORT from an empty GetEvent, posts that
// carry the instance data, SetNotifyWindow(NULL) leaving posted messages,
// 100 ns units, GetState's answers, E_NOINTERFACE from the video window of
// audio-only media; and what tests rely on: media from the catalogue or a
// descriptor file, the position by the clock and rate, the frame on the
// screen over its owner.
#include <windows.h>
#include <dshow.h>
#include <zvce/test.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct Post {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Post> gPosts;
const UINT kNotify = WM_USER + 3;
const uint32_t kOwnerColour = 0x00123456;

LRESULT CALLBACK ownerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kNotify) {
    gPosts.push_back({m, w, l});
    return 0;
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    if (BeginPaint(h, &ps)) {
      // The owner paints its update area in one colour, straight on the
      // screen (the stand-in has no fill of its own).
      ZVCE_TEST_WINDOW info;
      zvceTestWindowInfo(h, &info);
      int sw, sh;
      uint32_t *px = const_cast<uint32_t *>(zvceTestScreen(&sw, &sh));
      for (LONG y = info.rect.top + ps.rcPaint.top; y < info.rect.top + ps.rcPaint.bottom; ++y)
        for (LONG x = info.rect.left + ps.rcPaint.left; x < info.rect.left + ps.rcPaint.right; ++x)
          if (x >= 0 && y >= 0 && x < sw && y < sh)
            px[y * sw + x] = kOwnerColour;
      EndPaint(h, &ps);
    }
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

const LONGLONG kSecond = 10000000;  // [100 ns]

const ZVCE_TEST_MEDIA kVideo = {10 * kSecond, kSecond / 25, 320, 240, S_OK};
const ZVCE_TEST_MEDIA kAudio = {3 * kSecond, kSecond / 10, 0, 0, S_OK};

class Graph : public ::testing::Test {
protected:
  void SetUp() override {
    zvceTestResetWindows();
    zvceTestUseVirtualClock(TRUE);
    zvceTestConfigureScreen(160, 120, 96);
    zvceTestClearMedia();
    ASSERT_TRUE(zvceTestAddMedia("http://media.test/v.mp4", &kVideo));
    ASSERT_TRUE(zvceTestAddMedia("http://media.test/a.mp3", &kAudio));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ownerProc;
    wc.lpszClassName = u"Owner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    owner = CreateWindowExW(0, u"Owner", u"o", WS_VISIBLE, 10, 20, 120, 80, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    pump();
    gPosts.clear();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    release();
    CoUninitialize();
    EXPECT_EQ(zvceTestGraphs(), 0u);
    zvceTestResetWindows();
  }
  void pump() { zvceTestPump(10000, nullptr); }

  // A graph with every interface, rendering `url`.
  HRESULT make(const char16_t *url) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void **>(&graph));
    if (FAILED(hr))
      return hr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
    graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void **>(&window));
    graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events));
    graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking));
    return graph->RenderFile(url, nullptr);
  }
  void release() {
    for (IUnknown **p : {reinterpret_cast<IUnknown **>(&seeking), reinterpret_cast<IUnknown **>(&events),
                         reinterpret_cast<IUnknown **>(&window), reinterpret_cast<IUnknown **>(&control),
                         reinterpret_cast<IUnknown **>(&graph)}) {
      if (*p)
        (*p)->Release();
      *p = nullptr;
    }
  }
  ZVCE_TEST_GRAPH info() {
    ZVCE_TEST_GRAPH g = {};
    EXPECT_TRUE(zvceTestGraphInfo(0, &g));
    return g;
  }
  uint32_t pixel(int x, int y) {
    int w, h;
    const uint32_t *s = zvceTestScreen(&w, &h);
    return s[y * w + x];
  }

  HWND owner = nullptr;
  IGraphBuilder *graph = nullptr;
  IMediaControl *control = nullptr;
  IVideoWindow *window = nullptr;
  IMediaEventEx *events = nullptr;
  IMediaSeeking *seeking = nullptr;
};

TEST_F(Graph, CreationNeedsComAndTheFilterGraphClass) {
  IUnknown *u = nullptr;
  const CLSID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void **>(&u)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, other,
                             reinterpret_cast<void **>(&u)),
            E_NOINTERFACE);
  EXPECT_EQ(u, nullptr);
  EXPECT_EQ(zvceTestGraphs(), 0u);  // nothing left by the refused interface
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void **>(&u)),
            CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

TEST_F(Graph, OneObjectOneReferenceCount) {
  ASSERT_EQ(make(u"http://media.test/v.mp4"), S_OK);
  EXPECT_EQ(info().refs, 5u);
  IUnknown *a = nullptr, *b = nullptr;
  ASSERT_EQ(seeking->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&a)), S_OK);
  ASSERT_EQ(window->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void **>(&b)), S_OK);
  EXPECT_EQ(a, b);  // one identity
  EXPECT_EQ(a->Release(), 6u);
  EXPECT_EQ(b->Release(), 5u);
  IBasicVideo *video = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IBasicVideo, reinterpret_cast<void **>(&video)), S_OK);
  LONG w = 0, h = 0;
  EXPECT_EQ(video->GetVideoSize(&w, &h), S_OK);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  video->Release();
  release();
  EXPECT_EQ(zvceTestGraphs(), 0u);
}

TEST_F(Graph, RenderFileFindsCatalogueAndDescriptorMedia) {
  const std::string path = ::testing::TempDir() + "zvce-media-" + std::to_string(getpid());
  struct Case {
    const char *file;  // descriptor contents; null: no file
    HRESULT result;
    LONGLONG duration;
  } cases[] = {
      {"zvce-media\nduration=2000\nframe=40\nsize=64x48\n", S_OK, 2 * kSecond},
      {"zvce-media\nduration=1500\nframe=100\nsize=0x0\n", S_OK, 15 * kSecond / 10},
      {"zvce-media\nduration=-1\nframe=40\nsize=64x48\n", VFW_E_INVALID_FILE_FORMAT, 0},
      {"zvce-media\nduration=10\nframe=40\nsize=64\n", VFW_E_INVALID_FILE_FORMAT, 0},
      {"zvce-media\nduration=10 frame=40\n", VFW_E_INVALID_FILE_FORMAT, 0},
      {"not media\n", VFW_E_INVALID_FILE_FORMAT, 0},
      {"zvce-media\nduration=10\nframe=40\nsize=10x0\n", VFW_E_INVALID_FILE_FORMAT, 0},
      {nullptr, VFW_E_NOT_FOUND, 0},
  };
  for (const Case &c : cases) {
    remove(path.c_str());
    if (c.file) {
      FILE *f = fopen(path.c_str(), "wb");
      fputs(c.file, f);
      fclose(f);
    }
    std::u16string url = u"file://";
    for (char ch : path)
      url += static_cast<char16_t>(ch);
    EXPECT_EQ(make(url.c_str()), c.result) << (c.file ? c.file : "(none)");
    if (c.result == S_OK) {
      LONGLONG d = 0;
      EXPECT_EQ(seeking->GetDuration(&d), S_OK);
      EXPECT_EQ(d, c.duration);
    }
    release();
  }
  remove(path.c_str());
  EXPECT_EQ(make(u"http://media.test/unknown.mp4"), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->RenderFile(u"http://media.test/v.mp4", nullptr), S_OK);
  EXPECT_EQ(graph->RenderFile(u"http://media.test/v.mp4", nullptr), VFW_E_WRONG_STATE);
  release();
  ZVCE_TEST_MEDIA broken = kVideo;
  broken.renderFailure = VFW_E_INVALID_FILE_FORMAT;
  ASSERT_TRUE(zvceTestAddMedia("http://media.test/broken.mp4", &broken));
  EXPECT_EQ(make(u"http://media.test/broken.mp4"), VFW_E_INVALID_FILE_FORMAT);
}

TEST_F(Graph, StatesAndPositionFollowTheClockAndRate) {
  ASSERT_EQ(make(u"http://media.test/v.mp4"), S_OK);
  OAFilterState s = -1;
  EXPECT_EQ(control->GetState(0, &s), S_OK);
  EXPECT_EQ(s, State_Stopped);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  EXPECT_EQ(seeking->SetTimeFormat(&IID_IUnknown), E_INVALIDARG);
  LONGLONG p = -1;
  EXPECT_EQ(control->Pause(), S_OK);
  zvceTestAdvance(1000);
  seeking->GetCurrentPosition(&p);
  EXPECT_EQ(p, 0);  // paused: the clock does not move it
  EXPECT_EQ(control->Run(), S_OK);
  EXPECT_EQ(control->GetState(0, &s), S_OK);
  EXPECT_EQ(s, State_Running);
  zvceTestAdvance(1500);
  seeking->GetCurrentPosition(&p);
  EXPECT_EQ(p, 15 * kSecond / 10);
  EXPECT_EQ(seeking->SetRate(2.0), S_OK);
  zvceTestAdvance(500);
  seeking->GetCurrentPosition(&p);
  EXPECT_EQ(p, 25 * kSecond / 10);
  for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(seeking->SetRate(bad), E_INVALIDARG) << bad;
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  LONGLONG to = 8 * kSecond, stop = 0;
  EXPECT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, &stop,
                                  AM_SEEKING_NoPositioning),
            S_OK);
  seeking->GetCurrentPosition(&p);
  EXPECT_EQ(p, 8 * kSecond);
  to = 99 * kSecond;  // past the end: held at the end
  seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning);
  seeking->GetCurrentPosition(&p);
  EXPECT_EQ(p, 10 * kSecond);
  EXPECT_EQ(control->Stop(), S_OK);
  EXPECT_EQ(control->GetState(0, &s), S_OK);
  EXPECT_EQ(s, State_Stopped);
}

TEST_F(Graph, EventsArePostedWithTheInstanceData) {
  ASSERT_EQ(make(u"http://media.test/v.mp4"), S_OK);
  LONG code = -1;
  LONG_PTR p1 = -1, p2 = -1;
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);  // none waits
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(owner), kNotify, 0x1234), S_OK);
  control->Pause();
  control->Run();  // the size is told once, at the first Pause
  zvceTestAdvance(10000);  // the end
  zvceTestAdvance(10);
  ASSERT_EQ(zvceTestQueueMediaEvent(0, 0x99, 7, 8), TRUE);
  pump();
  ASSERT_EQ(gPosts.size(), 3u);
  for (const Post &p : gPosts) {
    EXPECT_EQ(p.message, kNotify);
    EXPECT_EQ(p.lParam, 0x1234);
  }
  struct Expected {
    LONG code;
    LONG_PTR p1, p2;
  } expected[] = {{EC_VIDEO_SIZE_CHANGED, (240 << 16) | 320, 0}, {EC_COMPLETE, S_OK, 0},
                  {0x99, 7, 8}};
  for (const Expected &e : expected) {
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, e.code);
    EXPECT_EQ(p1, e.p1);
    EXPECT_EQ(p2, e.p2);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);
  }
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);

  // SetNotifyWindow(NULL) stops posts and leaves those already posted.
  gPosts.clear();
  zvceTestQueueMediaEvent(0, 0x98, 0, 0);
  events->SetNotifyWindow(0, 0, 0);
  zvceTestQueueMediaEvent(0, 0x97, 0, 0);
  pump();
  EXPECT_EQ(gPosts.size(), 1u);
  EXPECT_EQ(info().queuedEvents, 2u);
  // Released with events queued and a message on its way: harmless.
  zvceTestQueueMediaEvent(0, 0x96, 0, 0);
  release();
  pump();
}

TEST_F(Graph, AudioOnlyMediaHaveNoVideoWindow) {
  ASSERT_EQ(make(u"http://media.test/a.mp3"), S_OK);
  EXPECT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), E_NOINTERFACE);
  EXPECT_EQ(window->put_WindowStyle(WS_CHILD), E_NOINTERFACE);
  EXPECT_EQ(window->SetWindowPosition(0, 0, 10, 10), E_NOINTERFACE);
  events->SetNotifyWindow(reinterpret_cast<OAHWND>(owner), kNotify, 5);
  control->Run();
  zvceTestAdvance(3000);
  pump();
  ASSERT_EQ(gPosts.size(), 1u);  // the end, no size
  LONG code;
  LONG_PTR p1, p2;
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
}

TEST_F(Graph, TheFrameFillsTheVideoWindowOverItsOwner) {
  ASSERT_EQ(make(u"http://media.test/v.mp4"), S_OK);
  ASSERT_EQ(window->put_Owner(reinterpret_cast<OAHWND>(owner)), S_OK);
  ASSERT_EQ(window->SetWindowPosition(20, 10, 40, 30), S_OK);
  pump();
  EXPECT_EQ(pixel(10 + 30, 20 + 20), kOwnerColour);  // stopped: nothing shown
  control->Pause();
  // Inside the window (owner at 10,20): frame 0; around it the owner.
  EXPECT_EQ(pixel(30, 30), zvceTestFrameColour(0));
  EXPECT_EQ(pixel(69, 59), zvceTestFrameColour(0));
  EXPECT_EQ(pixel(29, 30), kOwnerColour);
  EXPECT_EQ(pixel(70, 30), kOwnerColour);
  EXPECT_EQ(pixel(30, 60), kOwnerColour);
  control->Run();
  zvceTestAdvance(1000);  // 25 frames a second
  EXPECT_EQ(pixel(40, 40), zvceTestFrameColour(25));
  EXPECT_EQ(info().frame, 25u);
  // A paint of the owner leaves the video window on top.
  InvalidateRect(owner, nullptr, FALSE);
  pump();
  EXPECT_EQ(pixel(40, 40), zvceTestFrameColour(25));
  // Moved: the old area goes back to the owner; clipped to its client area.
  window->SetWindowPosition(100, 60, 500, 500);
  pump();
  EXPECT_EQ(pixel(40, 40), kOwnerColour);
  EXPECT_EQ(pixel(115, 85), zvceTestFrameColour(25));
  EXPECT_EQ(pixel(130, 90), ZVCE_TEST_MARKER);  // beyond the owner's right edge
  // Hidden, then stopped with it visible again: the owner paints it back.
  window->put_Visible(OAFALSE);
  pump();
  EXPECT_EQ(pixel(115, 85), kOwnerColour);
  window->put_Visible(OATRUE);
  EXPECT_EQ(pixel(115, 85), zvceTestFrameColour(25));
  control->Stop();
  pump();
  EXPECT_EQ(pixel(115, 85), kOwnerColour);
}

TEST_F(Graph, FailuresInjectedByName) {
  const char *names[] = {"QueryInterface(IMediaControl)", "QueryInterface(IVideoWindow)",
                         "QueryInterface(IMediaEventEx)", "QueryInterface(IMediaSeeking)",
                         "QueryInterface(IBasicVideo)"};
  const IID *iids[] = {&IID_IMediaControl, &IID_IVideoWindow, &IID_IMediaEventEx,
                       &IID_IMediaSeeking, &IID_IBasicVideo};
  ASSERT_EQ(make(u"http://media.test/v.mp4"), S_OK);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(zvceTestFailNext(names[i], 1));
    IUnknown *u = reinterpret_cast<IUnknown *>(1);
    EXPECT_EQ(graph->QueryInterface(*iids[i], reinterpret_cast<void **>(&u)), E_OUTOFMEMORY);
    EXPECT_EQ(u, nullptr);
    EXPECT_EQ(graph->QueryInterface(*iids[i], reinterpret_cast<void **>(&u)), S_OK);
    u->Release();
  }
  EXPECT_EQ(info().refs, 5u);
  release();
  ASSERT_TRUE(zvceTestFailNext("CoCreateInstance", 1));
  EXPECT_EQ(make(u"http://media.test/v.mp4"), E_OUTOFMEMORY);
  EXPECT_EQ(zvceTestGraphs(), 0u);
}

}  // namespace
