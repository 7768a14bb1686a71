// A soak run of the virtual counter: from power-on with a fresh EEPROM, a
// fixed-seed sequence of random events for a given simulated length (keys and
// menu walks, serial commands from a safe list, F1 changes, the external
// reference plugged in and pulled, the 1-PPS receiver's fix), watched by the
// checks of soak_checks.h. The histories of the models are bounded, and the
// serial host's received text is taken each step, so that memory stays flat.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "instrument.h"
#include "soak_checks.h"

namespace soak {

struct SoakOptions {
  sim::Picoseconds length = 24 * 3600 * sim::kSecond;
  uint64_t seed = 1;
  sim::Picoseconds mean_event_gap = 30 * sim::kSecond;
  // Entries the models' histories keep at least (sim::kUnbounded: all).
  size_t history_limit = 1000;
};

// What a run has shown so far.
struct SoakFigures {
  sim::Picoseconds simulated = 0;
  double wall_s = 0.0;
  uint64_t events = 0;
  uint64_t results = 0;
  uint64_t steady_results = 0;
  uint64_t lost_results = 0;
  sim::Picoseconds longest_steady_gap = 0;
  sim::Picoseconds longest_idle_gap = 0;
  sim::Picoseconds longest_idle_gap_at = 0;
  sim::Picoseconds longest_restart_gap = 0;  // with the start-ups and restarts of the search
  uint64_t idle_passes = 0;
  uint64_t hardware_faults = 0;
  uint64_t eeprom_write_cycles = 0;
  uint64_t resident_kib = 0;
};

class SoakRun {
 public:
  static constexpr sim::Picoseconds kIdleGapLimit = 100 * sim::kMillisecond;

  explicit SoakRun(SoakOptions options);

  // Runs to the end; `progress` is told every `report_every` of simulated time.
  void run(const std::function<void(const SoakFigures&)>& progress, sim::Picoseconds report_every);
  SoakFigures figures();
  // After run(): the first failed check, described; nothing when all held.
  std::optional<std::string> first_failure();

 private:
  void advance(sim::Picoseconds duration);
  void random_event();
  void press(sim::Key key, sim::Picoseconds duration);
  void menu_walk();
  void serial_command();
  void change_f1();
  void change_reference();
  void change_pps();
  void unsteady(sim::Picoseconds settle);
  sim::Picoseconds gate() const;

  SoakOptions options_;
  sim::Instrument counter_;
  std::mt19937_64 random_;
  IdleGapMonitor idle_gaps_;  // while measuring
  IdleGapMonitor all_gaps_;   // start-ups and restarts included
  bool measuring_ = false;    // a result was shown since power-on or the last restart
  sim::Picoseconds quiet_until_ = 0;
  ResultCadence cadence_;
  uint64_t events_ = 0;
  bool f1_on_ = true;
  bool external_ = false;
  bool pps_locked_ = false;
  double wall_s_ = 0.0;
  std::optional<std::string> settings_mismatch_;
};

}  // namespace soak
