// quarlo-stats as a command: its options, reading the log, the text on
// standard output and the plot. Returns the exit status: 0 done, 1 a file or
// plot that failed, 2 a usage error.
#pragma once

#include <ostream>

namespace quarlo_stats {

int run_stats_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace quarlo_stats
