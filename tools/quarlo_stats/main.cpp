// quarlo-stats: the statistics of a log of the counter's results, its Allan
// and modified Allan deviation, and a plot of them.
#include <iostream>

#include "quarlo_stats/stats_command.h"

int main(int argc, char** argv) {
  return quarlo_stats::run_stats_command(argc, argv, std::cout, std::cerr);
}
