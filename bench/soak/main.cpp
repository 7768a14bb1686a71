// soak: the virtual counter for a long simulated run (24 h by default) under a
// fixed-seed sequence of random events. One line per report (every simulated
// hour by default) with the checks made at it, so that a run cut short still
// shows them; then a summary with one line per check, "check NAME held" or
// "check NAME FAILED ..." with its first failure; the exit status is 1 when a
// check failed. Speed and memory are figures only.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "soak_run.h"

namespace {

// On some platforms uint64_t is unsigned long, while %llu needs exactly unsigned long long, so
// 64-bit counters pass through this cast before the variadic call.
unsigned long long u(uint64_t value) {
  return static_cast<unsigned long long>(value);
}

// Joins the names of the checks that failed at least once, in book order and with commas but no
// spaces: "FAILED a,b", or "held" when none failed.
std::string failed_checks(const soak::CheckBook& book) {
  std::string names;
  for (const auto& check : book.checks()) {
    if (check.failures > 0) names += (names.empty() ? "" : ",") + check.name;
  }
  return names.empty() ? "held" : "FAILED " + names;
}

// Serves the periodic reports and, once more, the summary. The arguments must keep the order and
// types of the format string. Simulated times arrive in picoseconds and are converted here, and
// the speed prints as 0 while no wall time has passed.
void print_line(const soak::SoakFigures& f, const soak::CheckBook& book) {
  std::printf(
      "t %8.0f s  wall %7.0f s  %5.2f sim s/wall s  events %6llu  results %8llu  lost %llu  "
      "idle gap %6.2f ms  rss %7llu KiB  eeprom cycles %llu  cuts %llu  torn %llu  "
      "values %llu/%llu/%llu  faults %llu  checks %s\n",
      sim::ps_to_seconds(f.simulated), f.wall_s,
      f.wall_s > 0 ? sim::ps_to_seconds(f.simulated) / f.wall_s : 0.0, u(f.events), u(f.results),
      u(f.lost_results), sim::ps_to_seconds(f.longest_idle_gap) * 1e3, u(f.resident_kib),
      u(f.eeprom_write_cycles), u(f.power_cuts), u(f.torn_writes), u(f.values.shown),
      u(f.values.sent), u(f.values.f2), u(f.hardware_faults), failed_checks(book).c_str());
  // Redirected output is block-buffered, so without this flush a run killed midway would lose its
  // latest lines.
  std::fflush(stdout);
}

// The 100 ms in the first line is fixed text and is compared with nothing here, so it has to be
// changed by hand if the limit of the check changes.
void print_summary(const soak::SoakFigures& f, const soak::CheckBook& book) {
  std::printf("  idle passes %llu, longest gap while measuring %.3f ms at %.1f s (limit 100 ms)\n",
              u(f.idle_passes), sim::ps_to_seconds(f.longest_idle_gap) * 1e3,
              sim::ps_to_seconds(f.longest_idle_gap_at));
  std::printf("  longest gap with start-ups and reference restarts %.3f ms\n",
              sim::ps_to_seconds(f.longest_restart_gap) * 1e3);
  std::printf("  F1 results %llu, %llu while steady, lost %llu, longest steady gap %.3f s\n",
              u(f.results), u(f.steady_results), u(f.lost_results),
              sim::ps_to_seconds(f.longest_steady_gap));
  std::printf("  values judged right: %llu shown, %llu sent, %llu of F2; %llu texts no value\n",
              u(f.values.shown), u(f.values.sent), u(f.values.f2), u(f.values.unread));
  std::printf("  power cuts %llu, write cycles torn %llu, largest calibration offset %d\n",
              u(f.power_cuts), u(f.torn_writes), f.largest_offset);
  std::printf("  hardware faults %llu\n", u(f.hardware_faults));
  for (const auto& check : book.checks()) {
    if (check.failures == 0) {
      std::printf("check %s held\n", check.name.c_str());
    } else {
      // The count includes the first failure, the only one whose time and text are kept.
      std::printf("check %s FAILED %llu times, first at %.3f s: %s\n", check.name.c_str(),
                  u(check.failures), sim::ps_to_seconds(check.first_at), check.first.c_str());
    }
  }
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
  bool trace_events = false;
  app.add_flag("--trace-events", trace_events, "one line per event: event@T=what");
  // The macro returns from main on --help or a bad option, so the run below starts only with
  // options that passed their checks.
  CLI11_PARSE(app, argc, argv);

  soak::SoakOptions options;
  options.length = sim::seconds_to_ps(hours * 3600.0);
  options.seed = seed;
  options.history_limit = history_limit == 0 ? sim::kUnbounded : history_limit;
  soak::SoakRun run(options);
  // Registered before the run starts, so that the first event is printed too.
  if (trace_events) {
    run.on_event([](sim::Picoseconds at, const std::string& what) {
      std::printf("event@%.6f=%s\n", sim::ps_to_seconds(at), what.c_str());
    });
  }
  // The callback reads the check book afresh at each report, so a line shows the failures known by
  // then.
  run.run([&](const soak::SoakFigures& f) { print_line(f, run.checks()); },
          sim::seconds_to_ps(report_s));
  // Read again after the run, so the summary also covers what came after the last periodic line.
  const soak::SoakFigures f = run.figures();
  std::printf("summary seed %llu\n", u(seed));
  print_line(f, run.checks());
  print_summary(f, run.checks());
  // One optional decides both the last line and the exit status, so the two cannot disagree.
  const auto failure = run.first_failure();
  std::printf("%s\n", failure ? ("FAILED: " + *failure).c_str() : "all checks held");
  return failure ? 1 : 0;
}
