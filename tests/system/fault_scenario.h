// One run of the counter with one fault: power-on with a steady F1 input, the
// fault switched on at a seeded instant, held for a seeded time and switched
// off again, then the checks that the counter got over it: it shows the
// input's value again (on a value line, on the serial port and, where the case
// looks at it, on the display), shows no wrong value from then on, the models
// logged no hardware fault the case does not allow, and RAM and EEPROM hold the
// same settings. Each failed check is one line of the outcome, with the seed,
// the instant and the hold, so that a run can be repeated.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "counter_checks.h"
#include "instrument.h"
#include "parameter_table.h"
#include "serial_lines.h"
#include "shown_value.h"

namespace fault_runs {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

inline constexpr double kInputHz = 1e6;

// The seeded choices of a run: the instant of the fault, its hold, and
// whatever else a case draws (bytes of a flood, a wrong baud rate).
class Draw {
 public:
  explicit Draw(uint64_t seed) : engine_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  // Uniform in [low, high], to the microsecond.
  Picoseconds time_between(Picoseconds low, Picoseconds high) {
    std::uniform_int_distribution<int64_t> us(low / sim::kMicrosecond, high / sim::kMicrosecond);
    return us(engine_) * sim::kMicrosecond;
  }
  uint32_t number_between(uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(engine_);
  }

 private:
  std::mt19937_64 engine_;
};

// Whether a value text reads as the input: 1 MHz as a frequency, 1 us as a
// period, within one unit of its last digit. Other texts are no value.
enum class Reading { NoValue, Right, Wrong };

inline Reading read_input(std::string_view text) {
  const auto shown = sim::read_shown_value(text);
  if (!shown) return Reading::NoValue;
  double truth = 0.0;
  switch (shown->quantity) {
    case sim::Quantity::Frequency:
      truth = kInputHz;
      break;
    case sim::Quantity::Period:
      truth = 1.0 / kInputHz;
      break;
    case sim::Quantity::Speed:
      truth = kInputHz * 60.0;
      break;
  }
  return std::abs(shown->value - truth) <= shown->last_digit * (1.0 + 1e-9) ? Reading::Right
                                                                            : Reading::Wrong;
}

// Every value text of F1 the firmware hands to a value line (rows 1 and 2;
// row 4 is F2's), with its time. The firmware tells it from its own thread.
// A power-on starts simulated time from 0 again: what came before it is dropped.
class ValueRecord {
 public:
  static constexpr int kF2Row = 4;
  struct Entry {
    Picoseconds time;
    std::string text;
  };

  explicit ValueRecord(sim::Instrument& counter) : counter_(counter) {
    counter_.on_value_shown([this](int row, std::string_view text) {
      if (row == kF2Row) return;
      const std::scoped_lock lock(mutex_);
      if (!entries_.empty() && counter_.now() < entries_.back().time) entries_.clear();
      entries_.push_back({counter_.now(), std::string(text)});
    });
  }
  ~ValueRecord() { counter_.on_value_shown(nullptr); }
  ValueRecord(const ValueRecord&) = delete;
  ValueRecord& operator=(const ValueRecord&) = delete;

  std::vector<Entry> entries() const {
    const std::scoped_lock lock(mutex_);
    return entries_;
  }

 private:
  sim::Instrument& counter_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The first entry after `since` that reads as the input, and the entries from
// there on that show a wrong value.
template <typename Entry>
struct AfterRecovery {
  std::optional<Picoseconds> recovered;
  std::vector<Entry> wrong;
};

template <typename Entry>
AfterRecovery<Entry> look_after(const std::vector<Entry>& entries, Picoseconds since) {
  AfterRecovery<Entry> result;
  for (const Entry& e : entries) {
    if (e.time < since) continue;
    const Reading reading = read_input(e.text);
    if (!result.recovered) {
      if (reading == Reading::Right) result.recovered = e.time;
    } else if (reading == Reading::Wrong) {
      result.wrong.push_back(e);
    }
  }
  return result;
}

// The persistent settings whose value in RAM differs from what the start-up
// makes of their EEPROM slot (a torn slot out of bounds loads as the default).
inline std::vector<std::string> settings_in_disagreement(sim::Instrument& counter) {
  std::vector<std::string> names;
  const auto& image = counter.eeprom().contents();
  for (const auto& setting : parameter_table::settings()) {
    if (!setting.slot || setting.ram == nullptr) continue;
    if (parameter_table::loaded_value(setting, image.data()) != setting.ram())
      names.emplace_back(setting.name);
  }
  return names;
}

// A `settled` check: every setting in RAM within its bounds.
inline std::string every_setting_within_its_bounds(sim::Instrument&) {
  const auto outside = parameter_table::first_setting_out_of_bounds();
  return outside ? "setting out of bounds: " + *outside : std::string();
}

// The settings as RAM holds them, by name.
inline std::vector<uint64_t> ram_settings() {
  std::vector<uint64_t> values;
  for (const auto& setting : parameter_table::settings())
    values.push_back(setting.slot && setting.ram ? setting.ram() : 0);
  return values;
}

// What a case does and what it allows; the table is in fault_cases.h.
struct FaultCase {
  const char* name;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
  // Fitted before power-on: the board the fault is tried on.
  std::function<void(sim::InstrumentConfig&)> board = [](sim::InstrumentConfig&) {};
  std::string commands;  // sent during the splash, at kCommandsAt (no instant before it)
  // The fault on, held, and off. `hold_step` runs every 100 ms while it holds.
  std::function<void(sim::Instrument&, Draw&)> on;
  std::function<void(sim::Instrument&)> off;
  std::function<void(sim::Instrument&)> hold_step = [](sim::Instrument&) {};
  // Where the instant is drawn: from power-on to `latest`. `find_instant`, if
  // set, runs the counter to the instant itself (false: none found).
  Picoseconds latest = 9 * kSecond;
  std::function<bool(sim::Instrument&, Draw&)> find_instant;
  Picoseconds shortest_hold = 10 * kMillisecond;
  Picoseconds longest_hold = 4 * kSecond;
  // Hardware fault codes the models may log while the fault holds (and until
  // `grace` after it is off); none at any other time.
  std::set<std::string> allowed_codes;
  Picoseconds grace = 0;
  // Settings the counter stored while the fault held may be missing from the
  // EEPROM: those that changed in RAM meanwhile, and all of them when the
  // fault came before the start-up stored them.
  bool stores_may_be_lost = false;
  bool display_fitted = true;  // the display must show the value again
  // From the fault's end to the first value line with the input's value.
  Picoseconds recovery_limit = 12 * kSecond;
  // What else must hold once the counter measures again (empty: nothing).
  std::function<std::string(sim::Instrument&)> settled = [](sim::Instrument&) {
    return std::string();
  };
};

// When the serial port takes commands: during the splash.
inline constexpr Picoseconds kCommandsAt = 500 * kMillisecond;

// On a fresh EEPROM the start-up stores every setting from 100 ms on, its last
// write cycle ending at about 251 ms; a fault before that may keep them from
// the EEPROM.
inline constexpr Picoseconds kSettingsStored = 260 * kMillisecond;

class FaultScenario {
 public:
  FaultScenario(const FaultCase& fault_case, uint64_t seed)
      : case_(fault_case), seed_(seed), draw_(seed) {}

  // The failed checks, one line each; empty when the counter got over the fault.
  std::vector<std::string> run() {
    sim::InstrumentConfig config;
    config.f1 = sim::F1Signal{kInputHz};
    config.seed = seed_;
    case_.board(config);
    sim::Instrument counter(config);
    ValueRecord values(counter);
    counter.power_on();
    if (!reach_instant(counter)) return failures_;
    const Picoseconds hold = draw_.time_between(case_.shortest_hold, case_.longest_hold);
    context_ = describe(counter.now(), hold);
    const Picoseconds on_at = counter.now();
    const std::vector<uint64_t> ram_at_on = ram_settings();
    // A power cut clears the hardware log at the next power-on: what it held so far.
    const std::vector<sim::HardwareRecord> faults_before = counter.hardware_faults();
    case_.on(counter, draw_);
    // A setting sent while the fault holds: the counter takes it as ever.
    counter.serial().send("." + std::to_string(draw_.number_between(10, 49)) + "K");
    hold_fault(counter, on_at + hold);
    const std::vector<uint64_t> ram_at_off = ram_settings();
    case_.off(counter);
    const Picoseconds off_at = counter.now();

    counter.run_until([&] { return recovered(counter, values, off_at); }, case_.recovery_limit,
                      10 * kMillisecond);
    counter.run_for(3 * kSecond);  // values after the recovery must stay right
    check_values(counter, values, off_at);
    check_settled(counter);
    check_settings(counter, on_at, ram_at_on, ram_at_off);
    // The EEPROM takes a setting again.
    const uint32_t contrast = draw_.number_between(50, 99);
    counter.serial().send("." + std::to_string(contrast) + "K");
    counter.run_for(500 * kMillisecond);
    check_stored_contrast(counter, contrast);
    check_hardware_log(counter, on_at, off_at);
    if (off_at < on_at) report_faults(faults_before);  // the time started again at a power-on
    return failures_;
  }

 private:
  std::string describe(Picoseconds at, Picoseconds hold) const {
    std::ostringstream s;
    s << case_.name << " seed " << seed_ << ", on at " << sim::ps_to_seconds(at) << " s for "
      << sim::ps_to_seconds(hold) << " s: ";
    return s.str();
  }
  void fail(const std::string& what) { failures_.push_back(context_ + what); }

  bool reach_instant(sim::Instrument& counter) {
    if (!case_.commands.empty()) {
      counter.run_for(kCommandsAt);
      counter.serial().send(case_.commands);
    }
    if (case_.find_instant) {
      if (case_.find_instant(counter, draw_)) return true;
      context_ = describe(counter.now(), 0);
      fail("no instant found");
      return false;
    }
    counter.run_to(draw_.time_between(0, case_.latest));
    return true;
  }

  // Time stands still while the counter is unpowered.
  void hold_fault(sim::Instrument& counter, Picoseconds until) {
    while (counter.powered() && counter.now() < until) {
      counter.run_to(std::min(counter.now() + 100 * kMillisecond, until));
      case_.hold_step(counter);
    }
  }

  bool recovered(sim::Instrument& counter, const ValueRecord& values, Picoseconds since) const {
    if (!look_after(values.entries(), since).recovered) return false;
    if (!look_after(sim::serial_lines(counter.serial().received_bytes()), since).recovered)
      return false;
    if (!case_.display_fitted) return true;
    const auto& rows = counter.display().rows();
    return std::ranges::any_of(
        rows, [](const std::string& row) { return read_input(row) == Reading::Right; });
  }

  void check_values(sim::Instrument& counter, const ValueRecord& values, Picoseconds off_at) {
    const auto shown = look_after(values.entries(), off_at);
    if (!shown.recovered) {
      fail("no value line with the input's value within the recovery limit");
    } else if (*shown.recovered - off_at > case_.recovery_limit) {
      fail("value shown only after " +
           std::to_string(sim::ps_to_seconds(*shown.recovered - off_at)) + " s");
    }
    for (const auto& e : shown.wrong)
      fail("wrong value «" + e.text + "» at " + std::to_string(sim::ps_to_seconds(e.time)) + " s");
    const auto lines = sim::serial_lines(counter.serial().received_bytes());
    const auto sent = look_after(lines, off_at);
    if (!sent.recovered) fail("no serial line with the input's value after the fault");
    for (const auto& line : sent.wrong)
      fail("wrong serial line «" + line.text + "» at " +
           std::to_string(sim::ps_to_seconds(line.time)) + " s");
    if (case_.display_fitted &&
        std::ranges::none_of(counter.display().rows(), [](const std::string& row) {
          return read_input(row) == Reading::Right;
        }))
      fail("the display does not show the input: «" + counter.display().rows().front() + "»");
  }

  void check_settled(sim::Instrument& counter) {
    const std::string why = case_.settled(counter);
    if (!why.empty()) fail(why);
  }

  void check_settings(sim::Instrument& counter, Picoseconds on_at,
                      const std::vector<uint64_t>& ram_at_on,
                      const std::vector<uint64_t>& ram_at_off) {
    const auto& table = parameter_table::settings();
    for (const std::string& name : settings_in_disagreement(counter)) {
      const auto it = std::ranges::find_if(table, [&](const auto& s) { return s.name == name; });
      const size_t i = static_cast<size_t>(it - table.begin());
      const bool stored_while_faulty = on_at < kSettingsStored || ram_at_on[i] != ram_at_off[i];
      if (case_.stores_may_be_lost && stored_while_faulty) continue;
      fail("RAM and EEPROM disagree on " + name);
    }
  }

  void check_stored_contrast(sim::Instrument& counter, uint32_t contrast) {
    const auto& table = parameter_table::settings();
    const auto it = std::ranges::find_if(
        table, [](const auto& s) { return s.name == std::string_view("lcd_kontrast"); });
    const uint64_t ram = it->ram();
    const uint64_t stored =
        parameter_table::stored_value(*it->slot, counter.eeprom().contents().data());
    if (ram != contrast || stored != contrast)
      fail("contrast sent after the fault: " + std::to_string(contrast) + ", RAM " +
           std::to_string(ram) + ", EEPROM " + std::to_string(stored));
  }

  void check_hardware_log(sim::Instrument& counter, Picoseconds on_at, Picoseconds off_at) {
    for (const auto& f : counter.hardware_faults()) {
      const bool in_window = f.time >= on_at && f.time <= off_at + case_.grace;
      if (in_window && case_.allowed_codes.contains(f.code)) continue;
      report_faults({f});
    }
  }

  void report_faults(const std::vector<sim::HardwareRecord>& faults) {
    for (const auto& f : faults)
      fail("hardware fault at " + std::to_string(sim::ps_to_seconds(f.time)) + " s, " + f.code +
           ": " + f.detail);
  }

  const FaultCase& case_;
  uint64_t seed_;
  Draw draw_;
  std::string context_;
  std::vector<std::string> failures_;
};

}  // namespace fault_runs
