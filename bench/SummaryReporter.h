// SPDX-License-Identifier: MIT
// The console reporter of the benchmark programs, keeping each benchmark's
// time per iteration for the summary they print after the runs.
#ifndef MIRAVEX_BENCH_SUMMARY_REPORTER_H
#define MIRAVEX_BENCH_SUMMARY_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace miravex_bench {

// With --benchmark_repetitions the median stands for the benchmark.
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
      if (run.run_type == Run::RT_Iteration) {
        times.try_emplace(name, run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        times[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The time of benchmark `a` over that of `b`; 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    const auto over = times.find(a);
    const auto under = times.find(b);
    if (over == times.end() || under == times.end() || under->second <= 0) return 0.0;
    return over->second / under->second;
  }

  std::map<std::string, double> times;
};

}  // namespace miravex_bench

#endif  // MIRAVEX_BENCH_SUMMARY_REPORTER_H
