// One run of the virtual counter as the command line plans it: power-on, the
// timed actions, serial records, the traces, the pseudo-terminal, pacing to
// wall time, the EEPROM image, the report; ends at the planned time or on
// SIGINT, SIGTERM or SIGHUP, saving the EEPROM image and printing the report
// either way.
#pragma once

#include <cstdio>
#include <memory>

#include "devices/serial_pty.h"
#include "instrument.h"
#include "quarlo_sim/result_log.h"
#include "quarlo_sim/run_plan.h"
#include "quarlo_sim/serial_records.h"
#include "quarlo_sim/traces.h"

namespace quarlo_sim {

class StopSignal;

class Session {
 public:
  explicit Session(RunPlan plan);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void run();

 private:
  // Runs to `until` in steps; false when a stop signal came.
  bool run_to(sim::Picoseconds until);
  // The actions at their times, to the end of the run.
  void run_batch(sim::Picoseconds end);
  // The front panel, paced to wall time, until the end, a quit or a stop signal.
  void run_panel(sim::Picoseconds end);
  void tell_what_was_run();

  RunPlan plan_;
  std::unique_ptr<StopSignal> stop_;  // before the instrument: its threads inherit the signal mask
  sim::Instrument instrument_;
  std::FILE* raw_ = nullptr;
  std::FILE* no_records_ = nullptr;  // /dev/null, for the records under the panel
  std::unique_ptr<SerialRecords> records_;
  std::unique_ptr<DisplayTrace> display_trace_;
  std::unique_ptr<KeyTrace> key_trace_;
  std::unique_ptr<ResultLog> log_;
  std::unique_ptr<sim::SerialPty> pty_;
};

}  // namespace quarlo_sim
