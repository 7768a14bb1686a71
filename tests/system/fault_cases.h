// The faults tried at any time, one row each: how the fault is switched on and
// off, and what the counter may show of it afterwards. Unless a row says
// otherwise, "recovered" means a value line, a serial line and the display
// show the 1 MHz input again within 12 s of the fault's end and nothing wrong
// follows, the models logged no hardware fault at all, and every setting in
// RAM equals its EEPROM slot.
#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "fault_scenario.h"
#include "g431_register.h"

namespace fault_runs {

inline const sim::ReferenceSource kReference{10e6, 0.0};

// A display transfer under way as the busy flag drops, on a module that lost
// its set-up: its first half is taken for a whole byte, and the second half
// meets the busy flag of that byte's execution a few microseconds later.
inline constexpr Picoseconds kTransferUnderWay = 100 * sim::kMicrosecond;

// Inside a reference test: the core on bare HSI16 while TIM17 is clocked,
// which it is for the reference measurement alone (the F1 measurement runs it
// on the PLL).
inline bool in_reference_test(sim::Instrument& counter) {
  sim::Rcc& rcc = counter.controller().rcc();
  return rcc.sysclk_source() == sim::SysclkSource::Hsi16 &&
         rcc.clock_enabled({sim::ClockGate::Bus::Apb2, RCC_APB2ENR_TIM17EN});
}

// Runs to a seeded instant inside one of the two reference tests of the
// start-up's search (each about 4.2 ms: the first wrap of TIM17, then the
// captures): the test is found within 0.5 ms of its start, the instant lies
// up to 3.6 ms after that.
inline bool inside_a_reference_test(sim::Instrument& counter, Draw& draw) {
  const uint32_t test = draw.number_between(0, 1);
  const Picoseconds offset = draw.time_between(0, 3600 * sim::kMicrosecond);
  const auto in_test = [&] { return in_reference_test(counter); };
  for (uint32_t n = 0;; ++n) {
    if (!counter.run_until(in_test, 6 * kSecond, 500 * sim::kMicrosecond)) return false;
    if (n == test) break;
    counter.run_until([&] { return !in_test(); }, 10 * kMillisecond, 20 * sim::kMicrosecond);
  }
  counter.run_for(offset);
  return in_test();
}

inline std::string on_the_external_reference(sim::Instrument& counter) {
  if (!counter.references().external_selected()) return "the external reference is not selected";
  if (std::string(counter.clock_state().source) != "pll-hse") return "not on the reference PLL";
  return {};
}

// The screen the counter measures with in its default display function: the
// frequency above the period, both rows values of the input.
inline std::string shows_the_measuring_screen(sim::Instrument& counter) {
  const sim::ScreenRows& rows = counter.display().rows();
  if (std::ranges::all_of(rows,
                          [](const std::string& row) { return read_input(row) == Reading::Right; }))
    return {};
  std::string shown;
  for (const std::string& row : rows) shown += "«" + row + "»";
  return "the display shows " + shown + ", not the measuring screen";
}

// Bytes a receiver of noise on the line hands on, with no start character
// ("." or ESC) among them, so that none becomes a command.
inline std::string noise(Draw& draw, size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    const char c = static_cast<char>(draw.number_between(0, 255));
    if (c != '.' && c != '\x1b') bytes.push_back(c);
  }
  return bytes;
}

// Set commands of settings of more than one byte that leave the F1 value as it
// is, the same letter twice: the second one's write cycle mixes the bytes of
// two values. The values are drawn from the bounds, the byte boundaries within
// them (255, 256, 65535, 65536), where a mix most often leaves the bounds, and
// the whole range.
class SetCommandPair {
 public:
  // The second value differs from the first: an unchanged "T" or "U" is not stored.
  explicit SetCommandPair(Draw& draw)
      : command_(kCommands[draw.number_between(0, std::size(kCommands) - 1)]),
        first_(text(draw)),
        second_(text(draw)) {
    while (second_ == first_) second_ = text(draw);
  }
  const std::string& first() const { return first_; }
  const std::string& second() const { return second_; }

 private:
  struct Command {
    char letter;
    uint32_t min;
    uint32_t max;
  };
  static constexpr Command kCommands[] = {{'L', 1, 9999},  {'P', 1, 99999}, {'T', 10, 1800},
                                          {'U', 10, 1800}, {'I', 0, 99998}, {'Q', 1, 99999},
                                          {'D', 0, 24999}};

  std::string text(Draw& draw) const {
    const uint32_t edges[] = {command_.min, command_.max, 255, 256, 65535, 65536};
    uint32_t value = draw.number_between(command_.min, command_.max);
    const uint32_t pick = draw.number_between(0, std::size(edges));
    if (pick < std::size(edges)) value = std::clamp(edges[pick], command_.min, command_.max);
    return "." + std::to_string(value) + command_.letter;
  }

  Command command_;
  std::string first_;
  std::string second_;
};

// Runs to a seeded instant inside the EEPROM write cycle of the second of a
// drawn pair of set commands, sent while the counter measures: 0 to 5 ms after
// the cycle's start.
inline bool inside_a_setting_write(sim::Instrument& counter, Draw& draw) {
  const SetCommandPair pair(draw);
  counter.run_to(counter_checks::kStartup + draw.time_between(0, 3 * kSecond));
  counter.serial().send(pair.first());
  counter.run_for(100 * kMillisecond);
  const uint64_t cycles = counter.eeprom().write_cycle_count();
  counter.serial().send(pair.second());
  const auto started = [&] { return counter.eeprom().write_cycle_count() > cycles; };
  if (!counter.run_until(started, kSecond, 10 * sim::kMicrosecond)) return false;
  const Picoseconds start = counter.eeprom().write_cycles().back().start;
  counter.run_to(start + draw.time_between(0, 4990 * sim::kMicrosecond));
  return counter.eeprom().busy();
}

inline const std::vector<FaultCase>& fault_cases() {
  static const std::vector<FaultCase> cases = [] {
    std::vector<FaultCase> c;

    // The clock security system drops to HSI16 and the search runs until the
    // oscillator answers again.
    c.push_back({.name = "InternalReferenceStops",
                 .on = [](sim::Instrument& i, Draw&) { i.references().set_internal(std::nullopt); },
                 .off = [](sim::Instrument& i) { i.references().set_internal(kReference); }});

    // Pulled: back on the internal reference; plugged in again: on the external one.
    c.push_back(
        {.name = "ExternalReferencePulled",
         .board = [](sim::InstrumentConfig& config) { config.external_reference = kReference; },
         .on = [](sim::Instrument& i, Draw&) { i.references().set_external(std::nullopt); },
         .off = [](sim::Instrument& i) { i.references().set_external(kReference); },
         .settled = on_the_external_reference});

    // The oscillator stops while the firmware measures it on bare HSI16.
    c.push_back({.name = "OscillatorStopsInsideTheReferenceTest",
                 .on = [](sim::Instrument& i, Draw&) { i.references().set_internal(std::nullopt); },
                 .off = [](sim::Instrument& i) { i.references().set_internal(kReference); },
                 .find_instant = inside_a_reference_test,
                 .shortest_hold = 100 * sim::kMicrosecond,
                 .longest_hold = 2 * kSecond});

    // No EEPROM on the bus: whatever the counter stored meanwhile is not there.
    c.push_back({.name = "EepromAbsent",
                 .on = [](sim::Instrument& i, Draw&) { i.eeprom().set_faults({.absent = true}); },
                 .off = [](sim::Instrument& i) { i.eeprom().set_faults({}); },
                 .stores_may_be_lost = true});

    // The EEPROM holds the clock line low: likewise nothing is stored.
    c.push_back(
        {.name = "EepromHoldsSclLow",
         .on = [](sim::Instrument& i, Draw&) { i.eeprom().set_faults({.scl_held_low = true}); },
         .off = [](sim::Instrument& i) { i.eeprom().set_faults({}); },
         .stores_may_be_lost = true});

    // Every write acknowledged, none taken: the counter cannot know.
    c.push_back(
        {.name = "EepromWritesFail",
         .on = [](sim::Instrument& i, Draw&) { i.eeprom().set_faults({.writes_fail = true}); },
         .off = [](sim::Instrument& i) { i.eeprom().set_faults({}); },
         .stores_may_be_lost = true});

    // No display from power-on: the counter measures and sends as ever.
    // Nothing changes at the drawn instant (a module lost and found while
    // running is DisplayUnplugged); the checks after it are those of every row.
    c.push_back({.name = "DisplayAbsent",
                 .board = [](sim::InstrumentConfig& config) { config.display.present = false; },
                 .on = [](sim::Instrument&, Draw&) {},
                 .off = [](sim::Instrument&) {},
                 .display_fitted = false});

    // The busy flag never drops: every byte written meanwhile is lost and the
    // model logs each one, by design; the next value written shows again.
    c.push_back({.name = "DisplayStuckBusy",
                 .on = [](sim::Instrument& i, Draw&) { i.display().set_stuck_busy(true); },
                 .off = [](sim::Instrument& i) { i.display().set_stuck_busy(false); },
                 .allowed_codes = {"lcd-busy-transfer"}});
    // The same from before the display's set-up (at about 350 ms) to past it:
    // the set-up is lost, and runs again once the flag drops.
    c.push_back({.name = "DisplayStuckBusyThroughTheSetUp",
                 .on = [](sim::Instrument& i, Draw&) { i.display().set_stuck_busy(true); },
                 .off = [](sim::Instrument& i) { i.display().set_stuck_busy(false); },
                 .latest = 300 * kMillisecond,
                 .shortest_hold = 500 * kMillisecond,
                 .allowed_codes = {"lcd-busy-transfer"},
                 .grace = kTransferUnderWay});

    // A loose ribbon cable: the module unplugged while the counter runs (the
    // bus reads the pulls) and plugged in again, freshly powered on the 8-bit
    // bus of its power-on, display off. The first byte written after that
    // comes as two bytes, the second meeting the first's busy flag; then the
    // driver sees the counter lost and sets the display up again. That byte
    // comes with the next value or text, within a gate time or the splash.
    c.push_back({.name = "DisplayUnplugged",
                 .on = [](sim::Instrument& i, Draw&) { i.display().set_present(false); },
                 .off = [](sim::Instrument& i) { i.display().set_present(true); },
                 .allowed_codes = {"lcd-busy-transfer"},
                 .grace = 3 * kSecond,
                 .settled = shows_the_measuring_screen});

    // Noise at the full rate of the line: nothing the interpreter takes for a command.
    c.push_back(
        {.name = "ReceiveFlood",
         .on = [](sim::Instrument& i,
                  Draw& draw) { i.serial().send(noise(draw, draw.number_between(10, 40000))); },
         .off = [](sim::Instrument&) {}});

    // The host at a wrong rate reads garbage and sends it: queries at its rate.
    c.push_back(
        {.name = "HostBaudMismatch",
         .on =
             [](sim::Instrument& i, Draw& draw) {
               constexpr uint32_t kWrong[] = {9600, 19200, 57600, 230400};
               i.serial().set_baud(kWrong[draw.number_between(0, 3)]);
             },
         .off = [](sim::Instrument& i) { i.serial().set_baud(sim::SerialHost::kDefaultBaud); },
         .hold_step = [](sim::Instrument& i) { i.serial().send(".V.A"); }});

    // The signal stops: the "Signal" texts after the time-out (5 s), values
    // when it returns; holds from a fraction of a window to past two time-outs.
    c.push_back(
        {.name = "F1Lost",
         .on = [](sim::Instrument& i, Draw&) { i.f1_input().set_signal(std::nullopt); },
         .off = [](sim::Instrument& i) { i.f1_input().set_signal(sim::F1Signal{kInputHz}); },
         .longest_hold = 12 * kSecond});

    // Time captures without an event capture are skipped; held past the time-out too.
    c.push_back({.name = "EventStrobesDropped",
                 .on = [](sim::Instrument& i, Draw&) { i.f1_input().set_drop_event_strobe(true); },
                 .off = [](sim::Instrument& i) { i.f1_input().set_drop_event_strobe(false); },
                 .longest_hold = 12 * kSecond});

    // With the 1-PPS calibration on (10 s): the receiver loses its fix, or sends
    // an extra pulse every 100 ms; F1 goes on, the offset stays stored as held.
    const auto with_receiver = [](sim::InstrumentConfig& config) { config.pps = sim::PpsConfig{}; };
    c.push_back({.name = "PpsLost",
                 .board = with_receiver,
                 .commands = ".10T.1S",
                 .on = [](sim::Instrument& i, Draw&) { i.f2_input().receiver().lose_fix(); },
                 .off = [](sim::Instrument& i) { i.f2_input().receiver().lock(); },
                 .latest = 25 * kSecond,
                 .longest_hold = 10 * kSecond});
    c.push_back({.name = "PpsExtraPulses",
                 .board = with_receiver,
                 .commands = ".10T.1S",
                 .on = [](sim::Instrument& i, Draw&) { i.f2_input().receiver().send_extra(); },
                 .off = [](sim::Instrument&) {},
                 .hold_step = [](sim::Instrument& i) { i.f2_input().receiver().send_extra(); },
                 .latest = 25 * kSecond});
    // The supply cut and back at once (time stands still while it is off, and
    // starts from 0 at the power-on): the start-up runs again on what the
    // EEPROM holds, a write cycle the cut tore included, and must bring every
    // setting up within its bounds. At any instant, and inside the write cycle
    // of a setting of more than one byte.
    const auto power_cut = [](const char* name) {
      return FaultCase{.name = name,
                       .on = [](sim::Instrument& i, Draw&) { i.power_off(); },
                       .off = [](sim::Instrument& i) { i.power_on(); },
                       .shortest_hold = 0,
                       .longest_hold = 0,
                       .settled = every_setting_within_its_bounds};
    };
    c.push_back(power_cut("PowerCut"));
    c.push_back(power_cut("PowerCutInASettingsWrite"));
    c.back().find_instant = inside_a_setting_write;
    return c;
  }();
  return cases;
}

}  // namespace fault_runs
