#include "soak_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "parameter_table.h"

namespace soak {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

// Short enough that the serial host's text and the checks keep up.
constexpr Picoseconds kStep = 100 * kMillisecond;
// A change is followed by this long (plus two gate times) before results count.
constexpr Picoseconds kSettle = 3 * kSecond;
// A reference plugged in or pulled restarts the search and the set-up.
constexpr Picoseconds kRestartSettle = 15 * kSecond;
// The first result comes about 4.4 s after power-on.
constexpr Picoseconds kStartup = 10 * kSecond;

sim::InstrumentConfig soak_config(const SoakOptions& options) {
  sim::InstrumentConfig config;
  config.f1 = sim::F1Signal{1e6};
  config.seed = options.seed;
  config.history_limit = options.history_limit;
  return config;
}

uint64_t ram_value(std::string_view name) {
  for (const parameter_table::Setting& setting : parameter_table::settings()) {
    if (setting.name == name && setting.ram != nullptr) return setting.ram();
  }
  return 0;
}

// A command and the range of its number; a query when the range is empty. The
// changes keep results coming (gate times up to 2 s, time-outs above them) and
// leave the serial line and its output as they are (no baud rate, no 'R').
struct SafeCommand {
  char letter;
  uint32_t min;
  uint32_t max;
  bool query;
};

constexpr std::array kSafeCommands{
    SafeCommand{'A', 100, 2000, false}, SafeCommand{'C', 3000, 5000, false},
    SafeCommand{'E', 5, 12, false},     SafeCommand{'E', 0, 0, false},
    SafeCommand{'K', 0, 100, false},    SafeCommand{'L', 1, 1000, false},
    SafeCommand{'T', 10, 1800, false},  SafeCommand{'U', 10, 1800, false},
    SafeCommand{'Y', 0, 3, false},      SafeCommand{'Z', 0, 4, false},
    SafeCommand{'P', 1, 99999, false},  SafeCommand{'A', 0, 0, true},
    SafeCommand{'C', 0, 0, true},       SafeCommand{'E', 0, 0, true},
    SafeCommand{'K', 0, 0, true},       SafeCommand{'V', 0, 0, true},
    SafeCommand{'Z', 0, 0, true},       SafeCommand{'*', 0, 0, true},
};

}  // namespace

SoakRun::SoakRun(SoakOptions options)
    : options_(options), counter_(soak_config(options)), random_(options.seed) {
  counter_.controller().on_idle_step([this](Picoseconds entry, uint64_t charged) {
    const Picoseconds resumed = counter_.now();
    all_gaps_.entry(entry, charged, resumed);
    if (measuring_) idle_gaps_.entry(entry, charged, resumed);
  });
  counter_.on_value_shown([this](int row, std::string_view) {
    if (row != 2) return;  // every display function shows each F1 result on row 2
    measuring_ = true;
    cadence_.result(counter_.now());
  });
}

Picoseconds SoakRun::gate() const {
  return std::max<Picoseconds>(1, static_cast<Picoseconds>(ram_value("F1_messzeit"))) *
         kMillisecond;
}

void SoakRun::unsteady(Picoseconds settle) {
  const Picoseconds gate_now = gate();
  if (!f1_on_) {
    cadence_.steady_from(sim::kNever, gate_now);
    return;
  }
  quiet_until_ = std::max(quiet_until_, counter_.now() + settle + 2 * gate_now);
  cadence_.steady_from(quiet_until_, gate_now);
}

void SoakRun::advance(Picoseconds duration) {
  const Picoseconds end = counter_.now() + duration;
  while (counter_.now() < end) {
    counter_.run_to(std::min(counter_.now() + kStep, end));
    counter_.serial().take_received();
  }
}

void SoakRun::press(sim::Key key, Picoseconds duration) {
  counter_.keypad().press(key, duration);
  advance(duration + 300 * kMillisecond);
}

// Opens the menu, moves in the selection, walks a ring of editors with D and
// leaves with C or a long D. No editor is stepped, so no setting changes.
void SoakRun::menu_walk() {
  unsteady(kSettle + 20 * kSecond);
  press(sim::Key::D, 100 * kMillisecond);
  for (int i = static_cast<int>(random_() % 3); i > 0; --i)
    press(random_() % 2 ? sim::Key::A : sim::Key::B, 100 * kMillisecond);
  press(sim::Key::D, 100 * kMillisecond);
  for (int i = static_cast<int>(random_() % 6); i > 0; --i) press(sim::Key::D, 100 * kMillisecond);
  if (random_() % 2) {
    press(sim::Key::C, 100 * kMillisecond);
  } else {
    press(sim::Key::D, 1500 * kMillisecond);
  }
  unsteady(kSettle);
}

void SoakRun::serial_command() {
  const SafeCommand& command = kSafeCommands[random_() % kSafeCommands.size()];
  std::string text = ".";
  if (!command.query) {
    std::uniform_int_distribution<uint32_t> value(command.min, command.max);
    text += std::to_string(value(random_));
  }
  text += command.letter;
  const Picoseconds gate_before = gate();
  counter_.serial().send(text);
  if (!command.query) {
    advance(500 * kMillisecond);
    unsteady(kSettle + 2 * gate_before);
  }
}

void SoakRun::change_f1() {
  if (f1_on_ && random_() % 4 == 0) {
    f1_on_ = false;
    counter_.f1_input().set_signal(std::nullopt);
  } else {
    f1_on_ = true;
    std::uniform_real_distribution<double> hz(1e6, 10e6);
    counter_.f1_input().set_signal(sim::F1Signal{hz(random_)});
  }
  unsteady(kSettle);
}

void SoakRun::change_reference() {
  external_ = !external_;
  counter_.references().set_external(external_ ? std::optional(sim::ReferenceSource{})
                                               : std::nullopt);
  measuring_ = false;  // the search and set-up start again, the idle step waits
  idle_gaps_.restart();
  unsteady(kRestartSettle);
}

void SoakRun::change_pps() {
  pps_locked_ = !pps_locked_;
  if (pps_locked_) {
    counter_.f2_input().connect_receiver(counter_.f2_input().receiver().config());
  } else {
    counter_.f2_input().receiver().lose_fix();
  }
}

void SoakRun::random_event() {
  ++events_;
  switch (random_() % 8) {
    case 0:
    case 1:
      press(random_() % 2 ? sim::Key::A : sim::Key::B, 100 * kMillisecond);
      unsteady(kSettle);
      break;
    case 2:
      menu_walk();
      break;
    case 3:
    case 4:
      serial_command();
      break;
    case 5:
      change_f1();
      break;
    case 6:
      change_reference();
      break;
    default:
      change_pps();
      break;
  }
}

void SoakRun::run(const std::function<void(const SoakFigures&)>& progress,
                  Picoseconds report_every) {
  const auto start = std::chrono::steady_clock::now();
  const auto wall = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  counter_.power_on();
  unsteady(kStartup);
  std::exponential_distribution<double> gap(1.0 / sim::ps_to_seconds(options_.mean_event_gap));
  Picoseconds next_report = report_every;
  while (counter_.now() < options_.length) {
    const Picoseconds wait = sim::seconds_to_ps(gap(random_));
    advance(std::min(wait, options_.length - counter_.now()));
    if (counter_.now() < options_.length) random_event();
    wall_s_ = wall();
    while (progress && counter_.now() >= next_report) {
      progress(figures());
      next_report += report_every;
    }
  }
  // Quiet to the end: pending EEPROM writes finish, then the settings are compared.
  advance(2 * kSecond);
  wall_s_ = wall();
  settings_mismatch_ = first_setting_mismatch(counter_.eeprom().contents());
}

SoakFigures SoakRun::figures() {
  SoakFigures f;
  f.simulated = counter_.now();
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
  f.hardware_faults = counter_.hardware_faults().size();
  f.eeprom_write_cycles = counter_.eeprom().write_cycle_count();
  f.resident_kib = resident_kib();
  return f;
}

std::optional<std::string> SoakRun::first_failure() {
  const SoakFigures f = figures();
  if (f.longest_idle_gap >= kIdleGapLimit)
    return "idle step gap of " + std::to_string(sim::ps_to_seconds(f.longest_idle_gap)) + " s at " +
           std::to_string(sim::ps_to_seconds(f.longest_idle_gap_at)) + " s";
  if (f.lost_results > 0) return "results lost: " + cadence_.first_loss();
  if (f.steady_results == 0) return "no result while the input was steady";
  if (f.hardware_faults > 0) return "hardware fault";
  if (settings_mismatch_) return "settings: " + *settings_mismatch_;
  return std::nullopt;
}

}  // namespace soak
