// 32 loopback connections, each receiving 64 MiB from an in-bench server:
// through ZVSocket, the Windows CE socket collection and a main loop that
// delivers the socket-event thread's messages (one thread hop per read of
// at most 16 KiB), beside libevent reading 16 KiB per callback on one
// thread.  Prints the wall-clock and CPU-time ratios (CPU of the whole
// process: the socket-event and network-monitor threads count) and the
// socket messages per MiB.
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

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

using namespace zorva;

namespace {

const int kConnections = 32;
const uint64_t kBytesPerConnection = 64ull << 20;

// The main thread's socket messages, as the main window's queue holds them.
struct Messages {
  static bool post(void *context, ZVSocketBase *socket, unsigned int mask) {
    Messages &m = *static_cast<Messages *>(context);
    std::lock_guard<std::mutex> hold(m.lock);
    m.queue.push_back({socket, mask});
    ++m.posted;
    m.arrived.notify_one();
    return true;
  }
  void pump() {
    std::deque<std::pair<ZVSocketBase *, unsigned int>> taken;
    {
      std::unique_lock<std::mutex> hold(lock);
      arrived.wait_for(hold, std::chrono::milliseconds(100), [&] { return !queue.empty(); });
      taken.swap(queue);
    }
    for (auto &m : taken)
      WinCEPlatform::onSocketMessage(reinterpret_cast<uintptr_t>(m.first),
                                     static_cast<intptr_t>(m.second));
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::deque<std::pair<ZVSocketBase *, unsigned int>> queue;
  uint64_t posted = 0;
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
  Messages messages;
  collection->setEventTarget(Messages::post, &messages);
  uint64_t total = 0;
  for (auto _ : state) {
    zv_bench::SourceServer server(kBytesPerConnection);
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 0; i < kConnections; ++i) {
      sinks.emplace_back(new Sink(server.port()));
      sinks.back()->socket->connect();
    }
    for (;;) {
      bool done = true;
      for (auto &s : sinks)
        done = done && s->done;
      if (done)
        break;
      messages.pump();
    }
    for (auto &s : sinks)
      total += s->bytes;
  }
  collection->setEventTarget(nullptr, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(total));
  state.counters["posts_per_MiB"] =
      static_cast<double>(messages.posted) / (static_cast<double>(total) / (1 << 20));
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
