// A soak run of the virtual counter: from power-on with a fresh EEPROM, a
// fixed-seed sequence of random events for a given simulated length (keys and
// menu walks, serial commands from a safe list, F1 changes, the external
// reference plugged in and pulled, the 1-PPS receiver's fix, power cuts at any
// instant and inside EEPROM write cycles), watched by the checks of
// soak_checks.h and soak_values.h. Each check is made as the run goes (values
// as they show) or at every report, and keeps its first failure with its time.
// The histories of the models are bounded, and the serial host's received text
// is taken each step, so that memory stays flat.
//
// A power-on starts the board's simulated time from 0 again; the run's own
// time goes on across it (the supply comes back at once).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "instrument.h"
#include "soak_checks.h"
#include "soak_values.h"

namespace soak {

struct SoakOptions {
  sim::Picoseconds length = 24 * 3600 * sim::kSecond;
  uint64_t seed = 1;
  sim::Picoseconds mean_event_gap = 30 * sim::kSecond;
  // Entries the models' histories keep at least (sim::kUnbounded: all).
  size_t history_limit = 1000;
  // The input on F1 at power-on; the events change it to 1-10 MHz.
  double f1_hz = 1e6;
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
  uint64_t power_cuts = 0;
  uint64_t torn_writes = 0;  // write cycles a cut left partly old
  ValueWatch::Counts values;
  int32_t largest_offset = 0;  // of the calibration offsets seen, in units of 1e-11
  uint64_t resident_kib = 0;
};

class SoakRun {
 public:
  static constexpr sim::Picoseconds kIdleGapLimit = 100 * sim::kMillisecond;
  // The calibration offsets of ideal references: within 1e-8.
  static constexpr int32_t kOffsetLimit = 1000;

  explicit SoakRun(SoakOptions options);

  // Runs to the end; `progress` is told every `report_every` of simulated time,
  // after the checks of a report.
  void run(const std::function<void(const SoakFigures&)>& progress, sim::Picoseconds report_every);
  SoakFigures figures();
  const CheckBook& checks() const { return book_; }
  // The earliest failed check, described; nothing when all held.
  std::optional<std::string> first_failure() const { return book_.first_failure(); }

  // Told of each event as it starts: the run's time and what it does.
  void on_event(std::function<void(sim::Picoseconds, const std::string&)> listener) {
    event_listener_ = std::move(listener);
  }

  // The checks of a report, at once (also for tests that plant a fault).
  void check_now();
  sim::Instrument& counter() { return counter_; }
  // The run's time: across power-ons, unlike the board's.
  sim::Picoseconds now() const { return base_ + counter_.now(); }

 private:
  // Short enough that the serial host's text and the checks keep up.
  static constexpr sim::Picoseconds kStep = 100 * sim::kMillisecond;
  // From power-on to results that count (the first comes about 4.4 s after it).
  static constexpr sim::Picoseconds kStartup = 10 * sim::kSecond;
  // After a power-on the start-up has loaded the settings and measures.
  static constexpr sim::Picoseconds kPowerUp = 4 * sim::kSecond;
  // A change is followed by this long (plus two gate times) before results count.
  static constexpr sim::Picoseconds kSettle = 3 * sim::kSecond;
  // A reference plugged in or pulled restarts the search and the set-up.
  static constexpr sim::Picoseconds kRestartSettle = 15 * sim::kSecond;

  // soak_run.cpp: time, reports, checks.
  void advance(sim::Picoseconds duration);
  void look_at_settings();
  void look_at_bounds();
  void look_at_offsets();
  void look_at_hardware_log();
  void look_at_idle_gaps();
  void unsteady(sim::Picoseconds settle);
  sim::Picoseconds gate() const;
  void cut_power();

  // soak_events.cpp: the random events.
  void random_event();
  void press(sim::Key key, sim::Picoseconds duration);
  void menu_walk();
  void serial_command();
  void change_f1();
  void change_reference();
  void change_pps();
  void power_cut();
  void tell(const std::string& what) const;

  SoakOptions options_;
  std::function<void(sim::Picoseconds, const std::string&)> event_listener_;
  sim::Instrument counter_;
  std::mt19937_64 random_;
  CheckBook book_;
  ValueWatch values_{book_};
  SettingsWatch settings_;
  IdleGapMonitor idle_gaps_;   // while measuring
  IdleGapMonitor all_gaps_;    // start-ups and restarts included
  bool measuring_ = false;     // a result was shown since power-on or the last restart
  sim::Picoseconds base_ = 0;  // the run's time at the last power-on
  sim::Picoseconds quiet_until_ = 0;
  sim::Picoseconds power_up_check_at_ = sim::kNever;
  ResultCadence cadence_;
  uint64_t events_ = 0;
  double f1_hz_;
  bool f1_on_ = true;
  bool external_ = false;
  bool pps_locked_ = false;
  uint64_t power_cuts_ = 0;
  uint64_t torn_writes_ = 0;
  uint64_t faults_seen_ = 0;    // of the hardware log since the last power-on
  uint64_t faults_before_ = 0;  // in the logs of earlier power-ons
  int32_t largest_offset_ = 0;
  sim::Picoseconds idle_gap_failed_ = 0;  // the longest gap a report failed
  uint64_t losses_failed_ = 0;            // the lost results reports failed
  double wall_s_ = 0.0;
};

}  // namespace soak
