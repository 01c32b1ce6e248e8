// Console output of a benchmark program, followed by a table of ratios.
//
// Runs are paired by name: <case>_zv<options> is this library's run of a
// case and <case>_<peer><options> a peer's run of the same case, where the
// peer is one word (no '_' or '/') and <options> is what the run's settings
// appended ("/2", "/iterations:3/real_time") or nothing.  Each pair's ratio
// is this library's time divided by the peer's, both per timed iteration
// (below 1 means this library is faster); with `cpu`, a second table gives
// the CPU times' ratios.  Runs that failed or have no twin are left out.  A
// case is shown by its name and arguments, without the settings that say
// how it was timed.
//
// When the environment variable ZV_BENCH_RATIOS names a file, every ratio is
// also appended to it as one tab-separated line, for scripts/bench.sh:
//   <case> TAB <peer> TAB time|cpu TAB <ratio> TAB <ours [ns]> TAB <peer's [ns]>
#ifndef ZV_BENCH_RATIOREPORTER_H
#define ZV_BENCH_RATIOREPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zv_bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
  // One case timed for this library and for one peer.
  struct Ratio {
    std::string caseName;  // the shared name without "_zv" and the timing settings
    std::string peer;
    double ours, theirs;   // time per iteration [ns]
    double ratio() const { return ours / theirs; }
  };

  // unit names what one timed item is ("element", "fill").
  explicit RatioReporter(const char *unit, bool cpu = false) : m_unit(unit), m_cpu(cpu) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        // Runs may be reported in different units; ratios are taken in ns.
        const double toNs = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
        m_times[r.benchmark_name()] = r.GetAdjustedRealTime() * toNs;
        m_cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime() * toNs;
      }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::vector<Ratio> times = pairs(m_times);
    printRatios("time", times);
    std::vector<Ratio> cpuTimes;
    if (m_cpu) {
      cpuTimes = pairs(m_cpuTimes);
      printRatios("CPU time", cpuTimes);
    }
    if (const char *path = std::getenv("ZV_BENCH_RATIOS"))
      if (*path)
        if (FILE *out = std::fopen(path, "a")) {
          writeRatios(out, "time", times);
          writeRatios(out, "cpu", cpuTimes);
          std::fclose(out);
        }
  }

protected:
  // The console table of one measure ("time", "CPU time").
  virtual void printRatios(const char *what, const std::vector<Ratio> &ratios) {
    std::printf("\nratio (this library / peer, %s per %s; below 1 is faster)\n", what, m_unit);
    for (const Ratio &r : ratios)
      std::printf("  %-40s %-10s %6.2f\n", r.caseName.c_str(), r.peer.c_str(), r.ratio());
  }

  const char *unit() const { return m_unit; }

private:
  // Every (this library, peer) pair of runs, by the naming rule above.
  static std::vector<Ratio> pairs(const std::map<std::string, double> &times) {
    std::vector<Ratio> found;
    for (const auto &ours : times) {
      const std::string &name = ours.first;
      size_t at = name.find("_zv");
      while (at != std::string::npos && at + 3 != name.size() && name[at + 3] != '/')
        at = name.find("_zv", at + 1);
      if (at == std::string::npos)
        continue;
      const std::string stem = name.substr(0, at + 1);  // "<case>_"
      const std::string options = name.substr(at + 3);
      for (auto it = times.lower_bound(stem); it != times.end() && it->first.compare(0, stem.size(), stem) == 0;
           ++it) {
        const std::string &other = it->first;
        if (other.size() <= stem.size() + options.size() ||
            other.compare(other.size() - options.size(), std::string::npos, options) != 0)
          continue;
        const std::string peer = other.substr(stem.size(), other.size() - stem.size() - options.size());
        if (peer == "zv" || peer.find_first_of("_/") != std::string::npos || it->second <= 0)
          continue;
        found.push_back({name.substr(0, at) + shownOptions(options), peer, ours.second, it->second});
      }
    }
    return found;
  }

  // A run's options without the settings that only say how it was timed
  // ("/iterations:3", "/real_time", "/process_time", ...): its arguments.
  static std::string shownOptions(const std::string &options) {
    std::string shown;
    for (size_t at = 0; at < options.size();) {
      size_t next = options.find('/', at + 1);
      if (next == std::string::npos)
        next = options.size();
      const std::string part = options.substr(at, next - at);
      static const char *const kSettings[] = {"/iterations:", "/min_time:", "/repeats:", "/real_time",
                                              "/process_time", "/manual_time"};
      bool setting = false;
      for (const char *s : kSettings)
        setting = setting || part.compare(0, std::strlen(s), s) == 0;
      if (!setting)
        shown += part;
      at = next;
    }
    return shown;
  }

  static void writeRatios(FILE *out, const char *measure, const std::vector<Ratio> &ratios) {
    for (const Ratio &r : ratios)
      std::fprintf(out, "%s\t%s\t%s\t%.4f\t%.1f\t%.1f\n", r.caseName.c_str(), r.peer.c_str(), measure, r.ratio(),
                   r.ours, r.theirs);
  }

  const char *m_unit;
  bool m_cpu;
  std::map<std::string, double> m_times, m_cpuTimes;  // run name -> time per iteration [ns]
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
