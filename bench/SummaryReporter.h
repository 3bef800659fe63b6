// SPDX-License-Identifier: MIT
// The console reporter of the benchmark programs, keeping each benchmark's
// time per iteration for the summary they print after the runs.
#ifndef MIRAVEX_BENCH_SUMMARY_REPORTER_H
#define MIRAVEX_BENCH_SUMMARY_REPORTER_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace miravex_bench {

// The statistic that each benchmark registers (Fastest): the time of its
// fastest repetition.
inline double Fastest(const std::vector<double>& times) {
  return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}
inline constexpr char kFastest[] = "fastest";

// With --benchmark_repetitions the median of a benchmark's repetitions
// stands for it, or, for a benchmark that registers Fastest, its fastest
// repetition, with the median kept beside it; a single run stands for both.
// On a shared machine a slow spell adds time to whole repetitions and takes
// none away, so the fastest repetition is the one least disturbed; run with
// --benchmark_enable_random_interleaving, the repetitions of a benchmark and
// of its reference take turns, so that a slow spell falls on both.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Named by function and arguments, without the "/iterations:1" that a
      // fixed count adds.
      const auto& id = run.run_name;
      const std::string name =
          id.args.empty() ? id.function_name : id.function_name + "/" + id.args;
      const double time = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Iteration) {
        medians.try_emplace(name, time);
        times.try_emplace(name, time);
      } else if (run.aggregate_name == "median") {
        medians[name] = time;
        if (_fastest.count(name) == 0) times[name] = time;
      } else if (run.aggregate_name == kFastest) {
        _fastest.insert(name);
        times[name] = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of benchmark `a` over that of `b`; 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const { return Of(times, a, b); }
  // The same by their medians.
  double MedianRatio(const std::string& a, const std::string& b) const { return Of(medians, a, b); }

  std::map<std::string, double> times;  // what stands for each benchmark
  std::map<std::string, double> medians;

 private:
  static double Of(const std::map<std::string, double>& of, const std::string& a,
                   const std::string& b) {
    const auto over = of.find(a);
    const auto under = of.find(b);
    if (over == of.end() || under == of.end() || under->second <= 0) return 0.0;
    return over->second / under->second;
  }

  std::set<std::string> _fastest;  // the benchmarks that report Fastest
};

}  // namespace miravex_bench

#endif  // MIRAVEX_BENCH_SUMMARY_REPORTER_H
