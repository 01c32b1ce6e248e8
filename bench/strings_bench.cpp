// Number reading and string joining beside what a caller would use instead:
// the C library's strtof / strtod (which need a terminated copy of a view)
// and std::string.
#include "bench/RatioReporter.h"
#include "core/ZVString.h"
#include "core/ZVSubString.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zorva;

namespace {

// Numbers as they appear in SVG path data and configuration values.
const char *const kNumbers[] = {"12.5", "-0.75", "1e-3", "360", "51.50735098765432", "3.2e2", ".5", "100000"};
constexpr int kCount = sizeof kNumbers / sizeof kNumbers[0];

void ToFloat_zv(benchmark::State &state) {
  for (auto _ : state)
    for (const char *s : kNumbers) {
      unsigned int n;
      benchmark::DoNotOptimize(ZVSubString(s).toFloat(n));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void ToFloat_strtof(benchmark::State &state) {
  char buf[64];
  for (auto _ : state)
    for (const char *s : kNumbers) {
      size_t n = std::strlen(s);
      std::memcpy(buf, s, n);
      buf[n] = '\0';
      benchmark::DoNotOptimize(std::strtof(buf, nullptr));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void ToDouble_zv(benchmark::State &state) {
  for (auto _ : state)
    for (const char *s : kNumbers) {
      unsigned int n;
      benchmark::DoNotOptimize(ZVSubString(s).toDouble(&n));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void ToDouble_strtod(benchmark::State &state) {
  char buf[64];
  for (auto _ : state)
    for (const char *s : kNumbers) {
      size_t n = std::strlen(s);
      std::memcpy(buf, s, n);
      buf[n] = '\0';
      benchmark::DoNotOptimize(std::strtod(buf, nullptr));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void JoinAndCopy_zv(benchmark::State &state) {
  ZVString host("www.example.org"), path("/images/logo.png");
  for (auto _ : state) {
    ZVString url = ZVString("http://") + host + path;
    ZVString copy = url;
    benchmark::DoNotOptimize(copy.getChars());
  }
}

void JoinAndCopy_stdstring(benchmark::State &state) {
  std::string host("www.example.org"), path("/images/logo.png");
  for (auto _ : state) {
    std::string url = std::string("http://") + host + path;
    std::string copy = url;
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace

BENCHMARK(ToFloat_zv);
BENCHMARK(ToFloat_strtof);
BENCHMARK(ToDouble_zv);
BENCHMARK(ToDouble_strtod);
BENCHMARK(JoinAndCopy_zv);
BENCHMARK(JoinAndCopy_stdstring);
int main(int argc, char **argv) {
  return zv_bench::runWithRatios(argc, argv, "pass (8 numbers or one join)");
}
