// HTTPS against nginx on loopback (a certificate from a test CA made for
// the run), through the host's fetcher handle, beside one reused libcurl
// easy handle verifying the same CA: 1,000 sequential keep-alive GETs of
// 1 KiB (queued fetches, each handle destroyed after its end), and a
// 256 MiB file into memory (the fetcher's buffer; a growing string for
// libcurl), queued and on the private road.  The connects each side made
// are shown as counters (nginx's log for this library,
// CURLINFO_NUM_CONNECTS for libcurl): the keep-alive GETs must make
// exactly one.
#include "bench/RatioReporter.h"
#include "bench/support/CurlPeer.h"
#include "bench/support/NetBench.h"

#include "core/ZVConfigDB.h"
#include "core/ZVString.h"
#include "net/ZVFetcherPublic.h"
#include "net/ZVFetcherReceiver.h"
#include "net/ZVUrl.h"
#include "tests/support/TlsTestServers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace zorva;

namespace {

const size_t kSmall = 1024;
const size_t kLarge = size_t(256) << 20;
const int kGets = 1000;

struct Server {
  Server() {
    if (!ca.ok())
      return;
    nginx.useTls(ca.path("localhost.pem"), ca.path("localhost.key"));
    for (const char *folder : {"q", "c"})
      nginx.addFile(std::string(folder) + "/small", std::string(kSmall, 's'));
    ok = zv_bench::writePatternFile(nginx.folder() + "/www/large", kLarge) && nginx.start();
  }
  size_t connections(const std::string &prefix) const {
    return zv_bench::loggedConnections(nginx, prefix);
  }
  zv_test::TestCa ca;
  zv_test::NginxServer nginx;
  bool ok = false;
};

Server &server() {
  static Server s;  // nginx stops and the CA's folder goes when the program ends
  return s;
}

// The platform, with the test CA's root as the trusted certificates.
ZVTestPlatform &platform() {
  static ZVTestPlatform &p = []() -> ZVTestPlatform & {
    ZVTestPlatform &made = zv_bench::platform();
    ZVConfigDB::instance()->set("ssl.cafile", server().ca.path("root.pem").c_str());
    return made;
  }();
  return p;
}

using zv_bench::round;

struct Sink : ZVFetcherReceiver {
  void stateChanged(ZVFetcher *, int state) override {
    if (state >= 4)
      last = state;
  }
  bool dataReceived(ZVFetcher *, uint32_t) override { return true; }
  bool headerLine(ZVFetcher *, const ZVString &) override { return true; }
  void restarted() override {}
  int last = 0;
};

// The body's length when the fetch ended in 4, else 0.
size_t fetch(const std::string &url, bool async) {
  platform();  // the manager the fetcher asks for, trusting the CA
  Sink sink;
  ZVFetcherPublic *handle =
      ZVFetcherPublic::create(ZVString("GET"), sink, ZVUrl(url.c_str(), true),
                              ZVString("text/plain"), ZVString(), ZVString(), async);
  if (!handle)
    return 0;
  if (handle->startFetch())
    while (!sink.last)
      round();
  const size_t bytes = sink.last == 4 ? handle->getBufferSize() : 0;
  ZVFetcherPublic::destroy(handle);
  return bytes;
}

bool serverUp(benchmark::State &state) {
  if (!server().ok)
    state.SkipWithError("the test CA or nginx did not start");
  return server().ok;
}

void HttpsGets_zv(benchmark::State &state) {
  if (!serverUp(state))
    return;
  const std::string url = server().nginx.url("/q/small");
  for (auto _ : state)
    for (int i = 0; i < kGets; ++i)
      if (fetch(url + "?" + std::to_string(i), true) != kSmall)
        state.SkipWithError("short body");
  state.SetItemsProcessed(state.iterations() * kGets);
  state.counters["connects"] = static_cast<double>(server().connections("/q/"));
}

void Download(benchmark::State &state, bool async) {
  if (!serverUp(state))
    return;
  for (auto _ : state)
    if (fetch(server().nginx.url("/large"), async) != kLarge)
      state.SkipWithError("short body");
  state.SetBytesProcessed(state.iterations() * kLarge);
}

void HttpsDownload_zv(benchmark::State &state) { Download(state, true); }
void HttpsDownloadSync_zv(benchmark::State &state) { Download(state, false); }

void curlRun(benchmark::State &state, const std::string &path, int count, size_t expected) {
  if (!serverUp(state))
    return;
  zv_bench::CurlOptions options;
  options.keepBody = true;
  options.caFile = server().ca.path("root.pem");
  // nginx listens on 127.0.0.1 only: the name resolves there and nowhere else.
  options.resolve = "localhost:" + std::to_string(server().nginx.port()) + ":127.0.0.1";
  zv_bench::curlGets(state, server().nginx.url(path), count, expected, options);
}

void HttpsGets_curl(benchmark::State &state) { curlRun(state, "/c/small", kGets, kSmall); }
void HttpsDownload_curl(benchmark::State &state) { curlRun(state, "/large", 1, kLarge); }
void HttpsDownloadSync_curl(benchmark::State &state) { curlRun(state, "/large", 1, kLarge); }

}  // namespace

BENCHMARK(HttpsGets_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpsGets_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpsDownload_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpsDownload_zv)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpsDownloadSync_curl)->Unit(benchmark::kMillisecond);
BENCHMARK(HttpsDownloadSync_zv)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return zv_bench::runWithRatios(argc, argv, "run");
}
