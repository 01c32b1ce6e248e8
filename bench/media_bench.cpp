// What a host pays per frame for a playing video: the player's getPosition
// (the graph's position and its trace line) beside the bare
// IMediaSeeking::GetCurrentPosition, and handleEvent draining 1,000 events
// beside draining them through GetEvent and FreeEventParams alone.  The
// goal: one poll per frame at 60 frames a second costs under 0.1% of the
// frame (16.7 us of 16.7 ms); the report prints that share.
#include <windows.h>
#include <dshow.h>
#include <zvce/test.h>

#include "bench/RatioReporter.h"
#include "net/ZVUrl.h"
#include "platform/ZVMediaListener.h"
#include "tests/support/ZVTestApp.h"
#include "wince/WinCEPlatform.h"
#include "wince/WinCEPlatformView.h"
#include "wince/WinCEVideoPlayer.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace zorva;

namespace {

const int kEvents = 1000;
const ZVCE_TEST_MEDIA kVideo = {3600LL * 10000000, 400000, 640, 360, S_OK};
const char *const kUrl = "http://media.test/bench.mp4";

struct QuietListener : ZVMediaListener {
  void stateChanged(ZVMediaStateNotifier &) override {}
};

// A platform with one view and a playing player, for one benchmark run.
struct Stage {
  std::vector<std::string> log;
  WinCEPlatform platform{nullptr, SW_SHOWNORMAL};
  TestApp *app = nullptr;
  QuietListener listener;
  WinCEVideoPlayer *player = nullptr;

  bool start() {
    zvceTestResetWindows();
    zvceTestUseVirtualClock(TRUE);
    zvceTestAddMedia(kUrl, &kVideo);
    if (!platform.initialise())
      return false;
    app = new TestApp(log);
    ZVAppView *view = ZVApp::createView(platform, 0, 0, ZVUrl());
    if (!view)
      return false;
    player = static_cast<WinCEVideoPlayer *>(
        view->createVideoPlayer(listener, static_cast<ZVMediaDecoderType>(0), 0));
    if (!player)
      return false;
    player->load(ZVUrl(kUrl, false));
    player->play();
    zvceTestPump(1000, nullptr);
    return zvceTestGraphs() == 1;
  }
  ~Stage() {
    delete player;
    zvceTestPump(100000, nullptr);
    delete app;
  }
};

void BM_positionPoll_zv(benchmark::State &state) {
  Stage stage;
  if (!stage.start()) {
    state.SkipWithError("no player");
    return;
  }
  unsigned n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stage.player->getPosition());
    if (++n % 4096 == 0)
      zvceTestClearDebugOutput();  // the stand-in keeps what was traced
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_positionPoll_zv);

void BM_positionPoll_bare(benchmark::State &state) {
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) < 0) {
    state.SkipWithError("no COM");
    return;
  }
  zvceTestAddMedia(kUrl, &kVideo);
  IGraphBuilder *graph = nullptr;
  IMediaSeeking *seeking = nullptr;
  IMediaControl *control = nullptr;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void **>(&graph));
  graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(&seeking));
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&control));
  graph->RenderFile(u"http://media.test/bench.mp4", nullptr);
  control->Run();
  for (auto _ : state) {
    LONGLONG position;
    seeking->GetCurrentPosition(&position);
    benchmark::DoNotOptimize(static_cast<double>(position) * 1e-7);
  }
  control->Release();
  seeking->Release();
  graph->Release();
  CoUninitialize();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_positionPoll_bare);

void BM_drain1000Events_zv(benchmark::State &state) {
  Stage stage;
  if (!stage.start()) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kEvents; ++i)
      zvceTestQueueMediaEvent(0, 0x5000, i, 0);
    state.ResumeTiming();
    stage.player->handleEvent();
    state.PauseTiming();
    zvceTestPump(100000, nullptr);  // the posted messages find the graph's queue empty
    zvceTestClearDebugOutput();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_drain1000Events_zv)->Unit(benchmark::kMicrosecond);

void BM_drain1000Events_bare(benchmark::State &state) {
  Stage stage;
  if (!stage.start()) {
    state.SkipWithError("no player");
    return;
  }
  IMediaEventEx *events = nullptr;
  IGraphBuilder *graph = nullptr;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // A second graph, driven directly, with no notify window.
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void **>(&graph));
  graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void **>(&events));
  graph->RenderFile(u"http://media.test/bench.mp4", nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kEvents; ++i)
      zvceTestQueueMediaEvent(1, 0x5000, i, 0);
    state.ResumeTiming();
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) >= 0)
      events->FreeEventParams(code, p1, p2);
  }
  events->Release();
  graph->Release();
  CoUninitialize();
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_drain1000Events_bare)->Unit(benchmark::kMicrosecond);

// The share of a 60 Hz frame that one position poll takes.
class FrameShareReporter : public zv_bench::RatioReporter {
public:
  FrameShareReporter() : RatioReporter("call") {}
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.benchmark_name() == "BM_positionPoll_zv")
        m_poll = r.GetAdjustedRealTime();  // [ns]
    RatioReporter::ReportRuns(runs);
  }
  void Finalize() override {
    RatioReporter::Finalize();
    if (m_poll > 0)
      std::printf("\none getPosition per 60 Hz frame: %.5f%% of the frame (goal < 0.1%%)\n",
                  m_poll / (1e9 / 60.0) * 100.0);
  }

private:
  double m_poll = 0;
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  FrameShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
