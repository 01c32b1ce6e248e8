// Console output of a benchmark program, followed by a table of ratios: for
// every run named <case>_<peer> that has a twin <case>_zv, this library's
// time divided by the peer's (below 1 means this library is faster); with
// `cpu`, a second table of the CPU times' ratios.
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
  explicit RatioReporter(const char *unit, bool cpu = false) : m_unit(unit), m_cpu(cpu) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        m_cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    printRatios("time", m_times);
    if (m_cpu)
      printRatios("CPU time", m_cpuTimes);
  }

private:
  void printRatios(const char *what, const std::map<std::string, double> &times) {
    std::printf("\nratio (this library / peer, %s per %s; below 1 is faster)\n", what, m_unit);
    for (const auto &entry : times) {
      // <case>_<peer>, then any "/..." the run's options added.
      const std::string &full = entry.first;
      const size_t slash = full.find('/');
      const std::string name = full.substr(0, slash);
      const std::string options = slash == std::string::npos ? "" : full.substr(slash);
      const size_t cut = name.rfind('_');
      if (cut == std::string::npos || name.compare(cut, std::string::npos, "_zv") == 0)
        continue;
      auto ours = times.find(name.substr(0, cut) + "_zv" + options);
      if (ours != times.end())
        std::printf("  %-32s %6.2f\n", name.c_str(), ours->second / entry.second);
    }
  }

  const char *m_unit;
  bool m_cpu;
  std::map<std::string, double> m_times, m_cpuTimes;
};

// The main of a benchmark program that ends with the ratio table.
inline int runWithRatios(int argc, char **argv, const char *unit, bool cpu = false) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter(unit, cpu);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zv_bench

#endif  // ZV_BENCH_RATIOREPORTER_H
