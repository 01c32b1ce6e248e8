// The library's formatter beside the C library's snprintf on the texts the
// library writes most: log lines with integers and strings, zero-padded hex,
// and a floating-point value (which both hand to the C library).
#include "core/ZVFormatter.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace zorva;

namespace {

char gBuffer[256];

void BM_Zv_LogLine(benchmark::State &state) {
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        zv_snprintf(gBuffer, sizeof gBuffer, "request %d: %s (%u bytes)\n", static_cast<int>(i), "done", i * 7));
    ++i;
  }
}
BENCHMARK(BM_Zv_LogLine);

void BM_C_LogLine(benchmark::State &state) {
  unsigned int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::snprintf(gBuffer, sizeof gBuffer, "request %d: %s (%u bytes)\n", static_cast<int>(i), "done", i * 7));
    ++i;
  }
}
BENCHMARK(BM_C_LogLine);

void BM_Zv_PaddedHex(benchmark::State &state) {
  unsigned int i = 0x12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%08X%08x", i, ~i));
    i *= 2654435761u;
  }
}
BENCHMARK(BM_Zv_PaddedHex);

void BM_C_PaddedHex(benchmark::State &state) {
  unsigned int i = 0x12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%08X%08x", i, ~i));
    i *= 2654435761u;
  }
}
BENCHMARK(BM_C_PaddedHex);

void BM_Zv_Int64(benchmark::State &state) {
  long long v = -1234567890123456789LL;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%lld", v));
    v += 977;
  }
}
BENCHMARK(BM_Zv_Int64);

void BM_C_Int64(benchmark::State &state) {
  long long v = -1234567890123456789LL;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%lld", v));
    v += 977;
  }
}
BENCHMARK(BM_C_Int64);

void BM_Zv_Double(benchmark::State &state) {
  double v = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zv_snprintf(gBuffer, sizeof gBuffer, "%g", v));
    v += 1.5;
  }
}
BENCHMARK(BM_Zv_Double);

void BM_C_Double(benchmark::State &state) {
  double v = 0.125;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(gBuffer, sizeof gBuffer, "%g", v));
    v += 1.5;
  }
}
BENCHMARK(BM_C_Double);

}  // namespace

BENCHMARK_MAIN();
