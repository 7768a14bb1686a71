// quarlo-sim: runs the counter's firmware on the virtual board in simulated
// time. Standard output carries records only, one per line.
#include <cstdio>
#include <exception>

#include "quarlo_sim/run_plan.h"
#include "quarlo_sim/session.h"

int main(int argc, char** argv) {
  auto [plan, exit_code] = quarlo_sim::parse_command_line(argc, argv);
  if (exit_code >= 0) return exit_code;
  try {
    quarlo_sim::Session session(std::move(plan));
    session.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    return 1;
  }
  return 0;
}
