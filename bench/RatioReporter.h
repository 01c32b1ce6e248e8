// Console output of a benchmark program, followed by a table of ratios: for
// every run named <case>_<peer> that has a twin <case>_zv, this library's
// time divided by the peer's (below 1 means this library is faster).
#ifndef ZV_BENCH_RATIOREPORTER_H
#define ZV_BENCH_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zv_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  // unit names what one timed item is ("element", "fill").
  explicit RatioReporter(const char *unit) : m_unit(unit) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio (this library / peer, time per %s; below 1 is faster)\n", m_unit);
    for (const auto &entry : m_times) {
      const std::string &name = entry.first;
      const size_t cut = name.rfind('_');
      if (cut == std::string::npos || name.compare(cut, std::string::npos, "_zv") == 0)
        continue;
      auto ours = m_times.find(name.substr(0, cut) + "_zv");
      if (ours != m_times.end())
        std::printf("  %-32s %6.2f\n", name.c_str(), ours->second / entry.second);
    }
  }

private:
  const char *m_unit;
  std::map<std::string, double> m_times;
};

// The main of a benchmark program that ends with the ratio table.
inline int runWithRatios(int argc, char **argv, const char *unit) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter(unit);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zv_bench

#endif  // ZV_BENCH_RATIOREPORTER_H
