// quarlo-sim: runs the counter's firmware on the virtual board in simulated
// time. Standard output carries records only, one per line.
#include <cstdio>
#include <exception>

#include "quarlo_sim/report.h"
#include "quarlo_sim/run_plan.h"

int main(int argc, char** argv) {
  auto [plan, exit_code] = quarlo_sim::parse_command_line(argc, argv);
  if (exit_code >= 0) return exit_code;
  try {
    sim::Instrument instrument(plan.config);
    instrument.power_on();
    const sim::Picoseconds end = sim::seconds_to_ps(plan.seconds);
    for (const auto& action : plan.actions) {
      if (action.at > end) break;
      if (action.at > instrument.now()) instrument.run_for(action.at - instrument.now());
      action.apply(instrument, stdout);
    }
    if (end > instrument.now()) instrument.run_for(end - instrument.now());
    if (plan.report) quarlo_sim::print_report(instrument, stdout);
    std::fflush(stdout);
    instrument.power_off();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
