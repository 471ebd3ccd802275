// A main for benchmark programs that time ours beside a peer: runs are named "<who>/<row>..."
// ("ours/map_insert/100000", "std::unordered_map/map_insert/100000"), and after the usual
// console table every row that has an "ours" run prints its ratio to each peer (> 1: slower).
// Include it in exactly one source of a program; with --benchmark_repetitions the medians count.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace paired_report {

class reporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      // CPU time: on a loaded machine the wall clock also counts the time others ran.
      const double ns = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      entry& e = m_rows[name.substr(slash + 1)];
      auto& slot = e.times[name.substr(0, slash)];
      // A median replaces the single runs it summarises.
      if (median || !slot.second) slot = {ns, median};
      if (e.order == 0) e.order = ++m_count;
    }
  }

  void Finalize() override {
    benchmark::ConsoleReporter::Finalize();
    std::vector<std::pair<int, const std::pair<const std::string, entry>*>> rows;
    for (const auto& row : m_rows) rows.emplace_back(row.second.order, &row);
    std::sort(rows.begin(), rows.end());
    std::printf("\n%-48s %-22s %14s %14s %8s\n", "row", "peer", "ours ns", "peer ns", "ratio");
    for (const auto& [order, row] : rows) {
      const auto ours = row->second.times.find("ours");
      if (ours == row->second.times.end()) continue;
      for (const auto& [who, time] : row->second.times) {
        if (who == "ours" || time.first <= 0) continue;
        std::printf("%-48s %-22s %14.1f %14.1f %8.2f\n", row->first.c_str(), who.c_str(), ours->second.first,
                    time.first, ours->second.first / time.first);
      }
    }
    std::fflush(stdout);
  }

private:
  struct entry {
    int order = 0;
    std::map<std::string, std::pair<double, bool>> times;  // who -> (ns per iteration, is median)
  };
  std::map<std::string, entry> m_rows;
  int m_count = 0;
};

}  // namespace paired_report

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  paired_report::reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
