// HTTP against nginx on loopback, this library beside one reused libcurl
// easy handle: 2,000 sequential keep-alive GETs of 1 KiB (queued requests,
// each deleted at state 4, and synchronous ones), and a 256 MiB file into a
// receiver that discards it.  The connects each side made are counted
// (nginx's log for this library, CURLINFO_NUM_CONNECTS for libcurl) and
// shown as counters: the keep-alive GETs must make exactly one.
#include "bench/RatioReporter.h"
#include "bench/support/CurlPeer.h"
#include "bench/support/NetBench.h"

#include "core/ZVString.h"
#include "net/ZVHttpManager.h"
#include "net/ZVHttpReceiver.h"
#include "net/ZVHttpRequest.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

using namespace zorva;

namespace {

const size_t kSmall = 1024;
const size_t kLarge = size_t(256) << 20;
const int kGets = 2000;

struct Server {
  Server() {
    for (const char *folder : {"q", "s", "c"})
      nginx.addFile(std::string(folder) + "/small", std::string(kSmall, 's'));
    ok = zv_bench::writePatternFile(nginx.folder() + "/www/large", kLarge) && nginx.start();
  }
  size_t connections(const std::string &prefix) const {
    return zv_bench::loggedConnections(nginx, prefix);
  }
  zv_test::NginxServer nginx;
  bool ok = false;
};

Server &server() {
  static Server s;  // nginx stops when the program ends
  return s;
}

struct Sink : ZVHttpReceiver {
  void stateChanged(int state) override {
    if (state >= 4) {
      last = state;
      if (deleteAtEnd) {
        delete request;
        request = nullptr;
      }
    }
  }
  bool headerLine(const ZVSubString &) override { return true; }
  void restarted() override {}
  bool dataReceived(const char *, unsigned int length) override {
    bytes += length;
    return true;
  }
  ZVHttpRequest *request = nullptr;
  int last = 0;
  bool deleteAtEnd = true;
  size_t bytes = 0;
};

using zv_bench::platform;
using zv_bench::round;

size_t fetch(const std::string &url, bool queued) {
  Sink sink;
  sink.request = platform().getHttpManager()->createHttpRequest(sink, ZVUrl(url.c_str(), true), queued);
  sink.request->send(ZVString(""));
  sink.request->open(ZVString("GET"));
  if (queued) {
    while (!sink.last)
      round();
  } else {
    sink.request->receiveBlocking();
    delete sink.request;
  }
  return sink.last == 4 ? sink.bytes : 0;
}

void Gets(benchmark::State &state, bool queued, const char *prefix) {
  if (!server().ok) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string url = server().nginx.url(std::string(prefix) + "small");
  for (auto _ : state)
    for (int i = 0; i < kGets; ++i)
      if (fetch(url + "?" + std::to_string(i), queued) != kSmall)
        state.SkipWithError("short body");
  state.SetItemsProcessed(state.iterations() * kGets);
  state.counters["connects"] = static_cast<double>(server().connections(std::string(prefix)));
}

// Queued requests keep one connection; synchronous ones each make their
// own (a private connection closes after its exchange).
void Gets_zv(benchmark::State &state) { Gets(state, true, "/q/"); }
void GetsSync_zv(benchmark::State &state) { Gets(state, false, "/s/"); }

void Download(benchmark::State &state, bool queued) {
  if (!server().ok) {
    state.SkipWithError("nginx did not start");
    return;
  }
  for (auto _ : state)
    if (fetch(server().nginx.url("/large"), queued) != kLarge)
      state.SkipWithError("short body");
  state.SetBytesProcessed(state.iterations() * kLarge);
}

void Download_zv(benchmark::State &state) { Download(state, true); }
void DownloadSync_zv(benchmark::State &state) { Download(state, false); }

void curlRun(benchmark::State &state, const std::string &path, int count, size_t expected) {
  if (!server().ok) {
    state.SkipWithError("nginx did not start");
    return;
  }
  zv_bench::curlGets(state, server().nginx.url(path), count, expected);
}

void Gets_curl(benchmark::State &state) { curlRun(state, "/c/small", kGets, kSmall); }
void GetsSync_curl(benchmark::State &state) { curlRun(state, "/c/small", kGets, kSmall); }
void Download_curl(benchmark::State &state) { curlRun(state, "/large", 1, kLarge); }
void DownloadSync_curl(benchmark::State &state) { curlRun(state, "/large", 1, kLarge); }

}  // namespace

BENCHMARK(Gets_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(Gets_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(GetsSync_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(GetsSync_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(Download_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(Download_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadSync_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadSync_zv)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return zv_bench::runWithRatios(argc, argv, "run");
}
