// 32 loopback connections, each receiving 64 MiB from an in-bench server:
// through ZVSocket, the Windows CE socket collection and a GetMessageW /
// DispatchMessageW loop whose main window gets the socket-event thread's
// posts of message 0x800 (one thread hop per read of at most 16 KiB),
// beside libevent reading 16 KiB per callback on one thread.  Prints the
// wall-clock and CPU-time ratios (CPU of the whole process: the
// socket-event and network-monitor threads count) and the socket messages
// per MiB.
#include <windows.h>
#include <zvce/test.h>

#include "bench/RatioReporter.h"
#include "bench/support/SocketBenchPeer.h"
#include "core/ZVString.h"
#include "net/ZVSocket.h"
#include "net/ZVSocketReceiver.h"
#include "wince/WinCEPlatform.h"
#include "wince/internal/WinCESocketCollection.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

using namespace zorva;

namespace {

const int kConnections = 32;
const uint64_t kBytesPerConnection = 64ull << 20;

// The main window of the run: the socket-event thread posts message 0x800
// to it, and its window procedure hands each to the platform, as the
// platform's own main window does.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WinCESocketCollection::kSocketMessage)
    return DefWindowProcW(window, message, wParam, lParam);
  WinCEPlatform::onSocketMessage(wParam, lParam);
  return 0;
}

struct MainWindow {
  MainWindow() {
    WNDCLASSW windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.lpszClassName = TEXT("ZvSocketsBench");
    RegisterClassW(&windowClass);
    handle = CreateWindowExW(0, TEXT("ZvSocketsBench"), TEXT("bench"), 0, 0, 0, 1, 1, nullptr,
                             nullptr, nullptr, nullptr);
  }
  ~MainWindow() {
    if (handle)
      DestroyWindow(handle);
  }
  // The thread's event target: the post of message 0x800.
  static bool post(void *context, ZVSocketBase *socket, unsigned int mask) {
    MainWindow &w = *static_cast<MainWindow *>(context);
    if (!PostMessageW(w.handle, WinCESocketCollection::kSocketMessage,
                      reinterpret_cast<WPARAM>(socket), static_cast<LPARAM>(mask)))
      return false;
    w.posted.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  HWND handle;
  std::atomic<uint64_t> posted{0};
};

struct Sink : ZVSocketReceiver {
  explicit Sink(unsigned short port)
      : socket(ZVSocket::create(*this, ZVString("127.0.0.1"), port, true)) {}
  ~Sink() override { ZVSocket::dispose(socket); }
  void connected(bool ok) override {
    if (!ok) {
      socket = nullptr;
      done = true;
    }
  }
  void dataReceived(const char *, unsigned int length) override { bytes += length; }
  void writable() override {}
  void closed(int) override {
    socket = nullptr;
    done = true;
  }
  ZVSocket *socket;
  uint64_t bytes = 0;
  bool done = false;
};

void BM_receive32x64MiB_zv(benchmark::State &state) {
  WinCEPlatform platform(nullptr, 1);
  platform.initialise();
  platform.setTimer();
  WinCESocketCollection *collection = WinCESocketCollection::current();
  if (!collection) {
    state.SkipWithError("no socket collection");
    return;
  }
  MainWindow window;
  if (!window.handle) {
    state.SkipWithError("no main window");
    return;
  }
  collection->setEventTarget(MainWindow::post, &window);
  uint64_t total = 0;
  for (auto _ : state) {
    zv_bench::SourceServer server(kBytesPerConnection);
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 0; i < kConnections; ++i) {
      sinks.emplace_back(new Sink(server.port()));
      sinks.back()->socket->connect();
    }
    // The main loop: every receiver ends on a message, so the check after
    // each one ends the loop.
    auto allDone = [&] {
      for (auto &s : sinks)
        if (!s->done)
          return false;
      return true;
    };
    MSG message;
    while (!allDone() && GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
    for (auto &s : sinks)
      total += s->bytes;
  }
  collection->setEventTarget(nullptr, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["posts_per_MiB"] =
      static_cast<double>(window.posted.load()) / (static_cast<double>(total) / (1 << 20));
  if (total != kConnections * kBytesPerConnection * state.iterations())
    state.SkipWithError("bytes lost");
}

void BM_receive32x64MiB_libevent(benchmark::State &state) {
  uint64_t total = 0;
  for (auto _ : state) {
    zv_bench::SourceServer server(kBytesPerConnection);
    total += zv_bench::readWithLibevent(server.port(), kConnections);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
  if (total != kConnections * kBytesPerConnection * state.iterations())
    state.SkipWithError("bytes lost");
}

BENCHMARK(BM_receive32x64MiB_zv)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_receive32x64MiB_libevent)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  return zv_bench::runWithRatios(argc, argv, "2 GiB received", true);
}
