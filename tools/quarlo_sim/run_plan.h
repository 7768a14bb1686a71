// What one run of the virtual counter does, as the command line says it: the
// board's configuration, how long to run, the actions at their times, the
// traces and whether to print the report.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "instrument.h"
#include "quarlo_sim/actions.h"

namespace quarlo_sim {

// Records printed as things happen: each change of the display's text, each
// key code the firmware takes.
enum class Trace { Display, Keys };

struct RunPlan {
  sim::InstrumentConfig config;
  std::optional<sim::Picoseconds> length;  // none: 10 s, or until interrupted with --realtime
  std::vector<TimedAction> actions;        // in order of time, then of the command line
  std::set<Trace> traces;
  bool report = false;
  std::string eeprom_image;  // loaded at power-on (fresh if missing or empty), saved at the end
  std::string serial_out;    // every byte the counter sends, raw
  std::string log;           // every F1 and F2 result as a CSV row
  bool serial_pty = false;
  std::string pty_link;
  bool realtime = false;
  bool panel = false;  // the front panel in the terminal, paced to wall time
  bool skip_counts = false;
  bool without_arguments = false;  // the program started bare: it says what it did

  // When the run ends in simulated time; none: until interrupted (--realtime without --seconds).
  std::optional<sim::Picoseconds> end() const;
};

struct ParseOutcome {
  RunPlan plan;
  int exit_code = -1;  // >= 0: stop with this status (help printed, or a usage error)
};

ParseOutcome parse_command_line(int argc, const char* const* argv);

}  // namespace quarlo_sim
