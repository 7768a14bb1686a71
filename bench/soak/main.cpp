// soak: the virtual counter for a long simulated run (24 h by default) under a
// fixed-seed sequence of random events. One line per simulated hour (with the
// hardware faults so far, so that a run cut short still shows them), then a
// summary; the exit status is 1 when a check failed. Speed and memory are
// figures only.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "soak_run.h"

namespace {

void print_line(const soak::SoakFigures& f) {
  std::printf(
      "t %8.0f s  wall %7.0f s  %5.2f sim s/wall s  events %6llu  results %8llu  lost %llu  "
      "idle gap %6.2f ms  rss %7llu KiB  eeprom cycles %llu  faults %llu\n",
      sim::ps_to_seconds(f.simulated), f.wall_s,
      f.wall_s > 0 ? sim::ps_to_seconds(f.simulated) / f.wall_s : 0.0,
      static_cast<unsigned long long>(f.events), static_cast<unsigned long long>(f.results),
      static_cast<unsigned long long>(f.lost_results), sim::ps_to_seconds(f.longest_idle_gap) * 1e3,
      static_cast<unsigned long long>(f.resident_kib),
      static_cast<unsigned long long>(f.eeprom_write_cycles),
      static_cast<unsigned long long>(f.hardware_faults));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Soak run of the virtual counter"};
  double hours = 24.0;
  double report_s = 3600.0;
  uint64_t seed = 1;
  app.add_option("--hours", hours, "simulated length")->check(CLI::PositiveNumber);
  app.add_option("--report", report_s, "simulated seconds between lines")
      ->check(CLI::PositiveNumber);
  app.add_option("--seed", seed, "seed of the events and the models");
  size_t history_limit = 1000;
  app.add_option("--history-limit", history_limit,
                 "entries the models' histories keep at least; 0: all (memory grows)");
  CLI11_PARSE(app, argc, argv);

  soak::SoakOptions options;
  options.length = sim::seconds_to_ps(hours * 3600.0);
  options.seed = seed;
  options.history_limit = history_limit == 0 ? sim::kUnbounded : history_limit;
  soak::SoakRun run(options);
  run.run(print_line, sim::seconds_to_ps(report_s));
  const soak::SoakFigures f = run.figures();
  std::printf("summary\n");
  print_line(f);
  std::printf("  idle passes %llu, longest gap while measuring %.3f ms at %.1f s (limit 100 ms)\n",
              static_cast<unsigned long long>(f.idle_passes),
              sim::ps_to_seconds(f.longest_idle_gap) * 1e3,
              sim::ps_to_seconds(f.longest_idle_gap_at));
  std::printf("  longest gap with start-ups and reference restarts %.3f ms\n",
              sim::ps_to_seconds(f.longest_restart_gap) * 1e3);
  std::printf(
      "  F1 results %llu, %llu while steady, lost %llu, longest steady gap %.3f s\n",
      static_cast<unsigned long long>(f.results), static_cast<unsigned long long>(f.steady_results),
      static_cast<unsigned long long>(f.lost_results), sim::ps_to_seconds(f.longest_steady_gap));
  std::printf("  hardware faults %llu\n", static_cast<unsigned long long>(f.hardware_faults));
  const auto failure = run.first_failure();
  std::printf("%s\n", failure ? ("FAILED: " + *failure).c_str() : "all checks held");
  return failure ? 1 : 0;
}
