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
      if (run.run_type == Run::RT_Iteration) {
        times.try_emplace(run.run_name.str(), run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        times[run.run_name.str()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace miravex_bench

#endif  // MIRAVEX_BENCH_SUMMARY_REPORTER_H
