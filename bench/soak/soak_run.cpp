/*
 * Drives the simulated counter through a run of random events and gathers what the checks find.
 * Callbacks set up in the constructor feed the gap, cadence and value monitors while advance()
 * moves the simulation on in short steps; run() alternates these stretches with reports and
 * events. Two clocks are in play: the board's restarts at every power-on, and base_ turns it into
 * the run's time, which the checks and deadlines use. cut_power() moves base_ on and sets the
 * monitors back, so its order of steps matters.
 */
#include "soak_run.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "firmware_view.h"
#include "parameter_table.h"

namespace soak {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

const std::vector<std::string>& check_names() {
  static const std::vector<std::string> names = {
      "idle gap",  "results lost",       "steady results", "shown values",       "sent values",
      "F2 values", "calibration offset", "settings",       "settings in bounds", "hardware faults"};
  return names;
}

sim::InstrumentConfig soak_config(const SoakOptions& options) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{options.f1_hz};
  config.display.size = sim::DisplaySize::Size16x4;  // rows 3 and 4 show F2
  config.seed = options.seed;
  config.history_limit = options.history_limit;
  return config;
}

std::string seconds_text(Picoseconds t) {
  std::ostringstream text;
  text << sim::ps_to_seconds(t) << " s";
  return text.str();
}

}  // namespace

SoakRun::SoakRun(SoakOptions options)
    : options_(options),
      counter_(soak_config(options)),
      random_(options.seed),
      book_(check_names()),
      f1_hz_(options.f1_hz) {
  // The entry time arrives in board time and needs base_ added, while now() already contains it.
  // The "idle gap" check reads idle_gaps_ alone, so the long gaps of a start-up, before a first
  // result sets measuring_, show up in the figures through all_gaps_ without failing the run.
  counter_.controller().on_idle_step([this](Picoseconds entry, uint64_t charged) {
    const Picoseconds resumed = now();
    all_gaps_.entry(base_ + entry, charged, resumed);
    if (measuring_) idle_gaps_.entry(base_ + entry, charged, resumed);
  });
  counter_.on_value_shown([this](int row, std::string_view text) {
    values_.shown(row, text, now());
    if (row != 2) return;  // every display function shows each F1 result on row 2
    measuring_ = true;
    cadence_.result(now());
  });
  counter_.serial().add_listener(
      [this](const sim::ReceivedByte& byte) { values_.received(byte, base_ + byte.time); });
}

Picoseconds SoakRun::gate() const {
  // A gate setting of 0 counts as 1 ms, so the cadence never gets a gate time of zero.
  return std::max<Picoseconds>(1, static_cast<Picoseconds>(firmware_setting("F1_messzeit"))) *
         kMillisecond;
}

void SoakRun::unsteady(Picoseconds settle) {
  const Picoseconds gate_now = gate();
  // Without an input no results are due, so the steady phase is put off for good until a later
  // call finds F1 on again.
  if (!f1_on_) {
    cadence_.steady_from(sim::kNever, gate_now);
    return;
  }
  // The maximum keeps a short settling time from cutting off a longer one still running. With a 1
  // s gate, a power-on at 0 s gives 10 + 2 = 12 s; a change at 2 s with 3 s of settling would give
  // 7 s, and 12 s stays.
  quiet_until_ = std::max(quiet_until_, now() + settle + 2 * gate_now);
  cadence_.steady_from(quiet_until_, gate_now);
}

void SoakRun::advance(Picoseconds duration) {
  const Picoseconds end = now() + duration;
  while (now() < end) {
    // run_to() takes board time, hence end - base_: with base_ at 60 s and an end at 90 s the
    // board runs to 30 s. A duration of zero or less never enters the loop.
    counter_.run_to(std::min(counter_.now() + kStep, end - base_));
    counter_.serial().take_received();
    if (settings_.pending()) look_at_settings();
    if (now() >= power_up_check_at_) {
      // Disarmed first, so the check runs once per power cut; cut_power() arms it again.
      power_up_check_at_ = sim::kNever;
      look_at_bounds();
      look_at_settings();
      unsteady(0);  // the cadence at the gate time the start-up loaded
    }
  }
}

void SoakRun::look_at_settings() {
  const auto disagreement =
      parameter_table::first_setting_not_as_stored(counter_.eeprom().contents());
  if (const auto lasting = settings_.look(now(), disagreement))
    book_.fail("settings", now(), *lasting + " for " + seconds_text(SettingsWatch::kPersists));
}

void SoakRun::look_at_bounds() {
  if (const auto outside = parameter_table::first_setting_out_of_bounds())
    book_.fail("settings in bounds", now(), *outside);
}

void SoakRun::look_at_offsets() {
  const sim::FirmwareView firmware(counter_);
  const auto stored = [](const char* name) {
    // Going through 32 bits brings back the sign of a negative offset: 0xFFFFFFFF becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(firmware_setting(name)));
  };
  const std::pair<const char*, int32_t> offsets[] = {{"F1_offset", firmware.offset()},
                                                     {"Fintern_offset", stored("Fintern_offset")},
                                                     {"Fextern_offset", stored("Fextern_offset")}};
  for (const auto& [name, offset] : offsets) {
    // Compared by magnitude but kept with its sign, so -300 replaces 200. The limit below is
    // exclusive: 1000 passes, 1001 fails.
    if (std::abs(offset) > std::abs(largest_offset_)) largest_offset_ = offset;
    if (std::abs(offset) > kOffsetLimit)
      book_.fail("calibration offset", now(), std::string(name) + " = " + std::to_string(offset));
  }
}

void SoakRun::look_at_hardware_log() {
  const auto& faults = counter_.hardware_faults();
  // faults_seen_ is a cursor into the log, so a fault is booked once however often reports look.
  // It has to go back to 0 when the log is cleared.
  for (; faults_seen_ < faults.size(); ++faults_seen_) {
    const sim::HardwareRecord& f = faults[faults_seen_];
    book_.fail("hardware faults", base_ + f.time, f.code + ": " + f.detail);
  }
}

// Each longer gap and each new loss once.
void SoakRun::look_at_idle_gaps() {
  cadence_.look(now());
  // A gap fails again only when it beats the longest one already booked: after 120 ms, another 120
  // ms is passed over and 150 ms is booked.
  if (idle_gaps_.longest() >= kIdleGapLimit && idle_gaps_.longest() > idle_gap_failed_) {
    idle_gap_failed_ = idle_gaps_.longest();
    book_.fail("idle gap", idle_gaps_.longest_at(),
               "no pass of the idle step for " + seconds_text(idle_gaps_.longest()));
  }
  for (; losses_failed_ < cadence_.lost(); ++losses_failed_)
    book_.fail("results lost", cadence_.first_loss_at(), cadence_.first_loss());
}

void SoakRun::check_now() {
  look_at_idle_gaps();
  look_at_hardware_log();
  look_at_offsets();
  look_at_bounds();
  look_at_settings();
}

// The log is cleared at the power-on, so its faults are taken before; a write
// cycle the cut tore is noted as it goes.
void SoakRun::cut_power() {
  look_at_hardware_log();
  // The count taken before the cut tells a note added by power_off() from an older one that
  // happens to be last in the list.
  const uint64_t notes = counter_.notes_taken();
  counter_.power_off();
  if (counter_.notes_taken() > notes && counter_.notes().back().code == "eeprom-write-torn")
    ++torn_writes_;
  ++power_cuts_;
  // Must come before power_on(), which sets the board's time back to 0. With base_ at 100 s and
  // the board at 40 s, the run goes on from 140 s; the now() calls below rely on this.
  base_ += counter_.now();
  faults_before_ += faults_seen_;
  faults_seen_ = 0;
  counter_.power_on();
  measuring_ = false;
  idle_gaps_.restart();
  all_gaps_.restart();
  settings_.forget();
  values_.cut();
  values_.quiet_until(now() + kStartup);
  unsteady(kStartup);
  power_up_check_at_ = now() + kPowerUp;
}

void SoakRun::run(const std::function<void(const SoakFigures&)>& progress,
                  Picoseconds report_every) {
  const auto start = std::chrono::steady_clock::now();
  const auto wall = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  counter_.power_on();
  unsteady(kStartup);
  values_.f1_input(f1_hz_, now() + kStartup);
  values_.pps(false, now() + kStartup);
  // The distribution takes a rate, so a mean gap of 30 s is passed as 1/30 per second. Its draws
  // come from the seeded generator, which makes the event times repeatable.
  std::exponential_distribution<double> gap(1.0 / sim::ps_to_seconds(options_.mean_event_gap));
  const auto next_gap = [&] { return sim::seconds_to_ps(gap(random_)); };
  Picoseconds next_event = now() + next_gap();
  Picoseconds next_report = report_every;
  while (now() < options_.length) {
    // Stops at whichever comes first, so reports and events happen at their due time. report_every
    // must be above zero: otherwise next_report stays at 0 and the run's time never moves.
    advance(std::min({next_event, next_report, options_.length}) - now());
    wall_s_ = wall();
    if (now() >= next_report) {
      check_now();
      if (progress) progress(figures());
      next_report += report_every;
    }
    if (now() >= next_event && now() < options_.length) {
      random_event();
      next_event = now() + next_gap();
    }
  }
  // Quiet to the end: pending EEPROM writes finish, then the last checks.
  advance(2 * kSecond);
  wall_s_ = wall();
  check_now();
  // Without this, a run that never reached a steady phase would pass the cadence checks with
  // nothing measured.
  if (cadence_.steady_results() == 0)
    book_.fail("steady results", now(), "no result while the input was steady");
}

SoakFigures SoakRun::figures() {
  SoakFigures f;
  f.simulated = now();
  f.wall_s = wall_s_;
  f.events = events_;
  f.results = cadence_.results();
  f.steady_results = cadence_.steady_results();
  f.lost_results = cadence_.lost();
  f.longest_steady_gap = cadence_.longest_steady_gap();
  f.longest_idle_gap = idle_gaps_.longest();
  f.longest_idle_gap_at = idle_gaps_.longest_at();
  f.longest_restart_gap = all_gaps_.longest();
  f.idle_passes = all_gaps_.passes();
  // The current log is counted whole, including faults no report has booked yet; faults_before_
  // holds those of logs already cleared.
  f.hardware_faults = faults_before_ + counter_.hardware_faults().size();
  f.eeprom_write_cycles = counter_.eeprom().write_cycle_count();
  f.power_cuts = power_cuts_;
  f.torn_writes = torn_writes_;
  f.values = values_.counts();
  f.largest_offset = largest_offset_;
  f.resident_kib = resident_kib();
  return f;
}

}  // namespace soak
