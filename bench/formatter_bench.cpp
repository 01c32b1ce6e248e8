// The library's formatter beside the C library's snprintf on the texts the
// library writes most: log lines with integers and strings, zero-padded hex,
// and a floating-point value (which both hand to the C library).
#include "bench/RatioReporter.h"
#include "core/ZVFormatter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zorva;

namespace {

char gBuffer[256];

void BM_LogLine_zv(benchmark::State &state) {
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_snprintf(gBuffer, sizeof gBuffer, "request %d: %s (%u bytes)\n", static_cast<int>(i), "done", i * 7));
    ++i;
  }
}
BENCHMARK(BM_LogLine_zv);

void BM_LogLine_snprintf(benchmark::State &state) {
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(gBuffer, sizeof gBuffer, "request %d: %s (%u bytes)\n", static_cast<int>(i), "done", i * 7));
    ++i;
  }
}
BENCHMARK(BM_LogLine_snprintf);

void BM_PaddedHex_zv(benchmark::State &state) {
  unsigned int i = 0x12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%08X%08x", i, ~i));
    i *= 2654435761u;
  }
}
BENCHMARK(BM_PaddedHex_zv);

void BM_PaddedHex_snprintf(benchmark::State &state) {
  unsigned int i = 0x12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%08X%08x", i, ~i));
    i *= 2654435761u;
  }
}
BENCHMARK(BM_PaddedHex_snprintf);

void BM_Int64_zv(benchmark::State &state) {
  long long v = -1234567890123456789LL;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%lld", v));
    v += 977;
  }
}
BENCHMARK(BM_Int64_zv);

void BM_Int64_snprintf(benchmark::State &state) {
  long long v = -1234567890123456789LL;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%lld", v));
    v += 977;
  }
}
BENCHMARK(BM_Int64_snprintf);

void BM_Double_zv(benchmark::State &state) {
  double v = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%g", v));
    v += 1.5;
  }
}
BENCHMARK(BM_Double_zv);

void BM_Double_snprintf(benchmark::State &state) {
  double v = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%g", v));
    v += 1.5;
  }
}
BENCHMARK(BM_Double_snprintf);

}  // namespace

int main(int argc, char **argv) { return zv_bench::runWithRatios(argc, argv, "formatted text"); }
