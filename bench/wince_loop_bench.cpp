// The Windows CE port's message path beside what a Linux program would use:
// 10^5 cross-thread round trips through PostMessageW and GetMessageW
// beside the same ping-pong over eventfd and epoll, and a full-window
// WM_PAINT of a platform view (BeginPaint, the DIB section to the screen,
// EndPaint) beside pixman_blt of the same rectangle.
#include <windows.h>
#include <zvce/test.h>

#include "bench/RatioReporter.h"
#include "net/ZVUrl.h"
#include "tests/support/ZVTestApp.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"

#include <benchmark/benchmark.h>

#ifdef ZV_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zorva;

namespace {

const int kRoundTrips = 100000;
const int kScreenWidth = 800, kScreenHeight = 480;

LRESULT CALLBACK quietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

void registerQuietClass() {
  static bool registered = false;
  if (registered)
    return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = quietProc;
  wc.lpszClassName = u"BenchQuiet";
  registered = RegisterClassW(&wc) != 0;
}

HWND quietWindow() {
  return CreateWindowExW(0, u"BenchQuiet", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                         nullptr);
}

void BM_roundTrips_zv(benchmark::State &state) {
  registerQuietClass();
  HWND mine = quietWindow();
  std::atomic<HWND> theirs{nullptr};
  std::thread echo([&] {
    HWND own = quietWindow();
    theirs = own;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message == WM_USER)
      PostMessageW(mine, WM_USER, m.wParam, 0);
    DestroyWindow(own);
  });
  while (!theirs)
    std::this_thread::yield();
  for (auto _ : state) {
    MSG m;
    for (int i = 0; i < kRoundTrips; ++i) {
      PostMessageW(theirs, WM_USER, static_cast<WPARAM>(i), 0);
      GetMessageW(&m, nullptr, 0, 0);
    }
    benchmark::DoNotOptimize(m.wParam);
  }
  PostMessageW(theirs, WM_USER + 1, 0, 0);  // the echo ends
  echo.join();
  DestroyWindow(mine);
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void BM_roundTrips_epoll(benchmark::State &state) {
  const int toEcho = eventfd(0, 0), toMain = eventfd(0, 0);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    const int ep = epoll_create1(0);
    epoll_event e = {};
    e.events = EPOLLIN;
    epoll_ctl(ep, EPOLL_CTL_ADD, toEcho, &e);
    uint64_t v;
    while (!stop) {
      epoll_event got;
      if (epoll_wait(ep, &got, 1, -1) == 1 && read(toEcho, &v, sizeof v) == sizeof v && !stop)
        (void)!write(toMain, &v, sizeof v);
    }
    close(ep);
  });
  const int ep = epoll_create1(0);
  epoll_event e = {};
  e.events = EPOLLIN;
  epoll_ctl(ep, EPOLL_CTL_ADD, toMain, &e);
  uint64_t one = 1, v = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRoundTrips; ++i) {
      (void)!write(toEcho, &one, sizeof one);
      epoll_event got;
      epoll_wait(ep, &got, 1, -1);
      (void)!read(toMain, &v, sizeof v);
    }
    benchmark::DoNotOptimize(v);
  }
  stop = true;
  (void)!write(toEcho, &one, sizeof one);
  echo.join();
  close(ep);
  close(toEcho);
  close(toMain);
  state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

BENCHMARK(BM_roundTrips_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_roundTrips_epoll)->Unit(benchmark::kMillisecond);

void BM_fullWindowPaint_zv(benchmark::State &state) {
  zvceTestResetWindows();  // each run starts a platform of its own
  zvceTestConfigureScreen(kScreenWidth, kScreenHeight, 96);
  std::vector<std::string> log;
  WinCEPlatform platform(nullptr, SW_SHOWNORMAL);
  if (!platform.initialise()) {
    state.SkipWithError("initialise failed");
    return;
  }
  TestApp *app = new TestApp(log);
  ZVAppView *view = ZVApp::createView(platform, 0, 0, ZVUrl());
  HWND window = view ? static_cast<WinCEPlatformView *>(view->getPlatformView())->getWindowHandle()
                     : nullptr;
  if (!window) {
    state.SkipWithError("no view");
    delete app;
    return;
  }
  view->getPlatformView()->show();
  zvceTestPump(100, nullptr);
  for (auto _ : state) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);  // WM_PAINT at once: the whole window to the screen
  }
  delete app;
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_fullWindowPaint_zv)->Unit(benchmark::kMicrosecond);

#ifdef ZV_HAVE_PIXMAN
void BM_fullWindowPaint_pixman(benchmark::State &state) {
  std::vector<uint32_t> pixels(kScreenWidth * kScreenHeight, 0xFF336699u);
  std::vector<uint32_t> screen(kScreenWidth * kScreenHeight);
  for (auto _ : state) {
    benchmark::DoNotOptimize(pixman_blt(pixels.data(), screen.data(), kScreenWidth, kScreenWidth, 32,
                                        32, 0, 0, 0, 0, kScreenWidth, kScreenHeight));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_fullWindowPaint_pixman)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "run"); }
