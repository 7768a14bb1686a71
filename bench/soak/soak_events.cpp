// The random events of a soak run, each followed by the settling it needs
// before results count again.
#include <array>

#include "soak_run.h"

namespace soak {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;

constexpr Picoseconds kWriteCycle = 5 * kMillisecond;  // of the 24C02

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
    SafeCommand{'P', 1, 99999, false},  SafeCommand{'S', 0, 1, false},
    SafeCommand{'A', 0, 0, true},       SafeCommand{'C', 0, 0, true},
    SafeCommand{'E', 0, 0, true},       SafeCommand{'K', 0, 0, true},
    SafeCommand{'V', 0, 0, true},       SafeCommand{'Z', 0, 0, true},
    SafeCommand{'*', 0, 0, true},
};

std::string command_text(const SafeCommand& command, std::mt19937_64& random) {
  std::string text = ".";
  if (!command.query) {
    std::uniform_int_distribution<uint32_t> value(command.min, command.max);
    text += std::to_string(value(random));
  }
  return text + command.letter;
}

}  // namespace

void SoakRun::tell(const std::string& what) const {
  if (event_listener_) event_listener_(now(), what);
}

void SoakRun::press(sim::Key key, Picoseconds duration) {
  counter_.keypad().press(key, duration);
  advance(duration + 300 * kMillisecond);
}

// Opens the menu, moves in the selection, walks a ring of editors with D and
// leaves with C or a long D. No editor is stepped, so no setting changes.
void SoakRun::menu_walk() {
  tell("menu walk");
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
  const Picoseconds gate_before = gate();
  const std::string text = command_text(command, random_);
  tell("serial " + text);
  // A new gate time acts on the window under way: results are unsteady from the send on.
  if (!command.query) unsteady(kSettle + 2 * gate_before);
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
    f1_hz_ = hz(random_);
    counter_.f1_input().set_signal(sim::F1Signal{f1_hz_});
  }
  tell(f1_on_ ? "F1 " + std::to_string(f1_hz_) + " Hz" : "F1 off");
  unsteady(kSettle);
  values_.f1_input(f1_on_ ? std::optional(f1_hz_) : std::nullopt,
                   now() + kSettle + 2 * gate() + (f1_on_ ? 0 : 5 * kSecond));
}

void SoakRun::change_reference() {
  external_ = !external_;
  tell(external_ ? "external reference plugged in" : "external reference pulled");
  counter_.references().set_external(external_ ? std::optional(sim::ReferenceSource{})
                                               : std::nullopt);
  measuring_ = false;  // the search and set-up start again, the idle step waits
  idle_gaps_.restart();
  unsteady(kRestartSettle);
  values_.quiet_until(now() + kRestartSettle);
}

void SoakRun::change_pps() {
  pps_locked_ = !pps_locked_;
  tell(pps_locked_ ? "1-PPS receiver locked" : "1-PPS receiver lost its fix");
  if (pps_locked_) {
    counter_.f2_input().connect_receiver(counter_.f2_input().receiver().config());
  } else {
    counter_.f2_input().receiver().lose_fix();
  }
  values_.pps(pps_locked_, now() + ValueWatch::kF2Settle);
}

// At the present instant, or inside the write cycle of a set command sent for
// it, at a random instant of the cycle's 5 ms; the supply comes back at once.
void SoakRun::power_cut() {
  if (random_() % 2) {
    SafeCommand command;
    do {
      command = kSafeCommands[random_() % kSafeCommands.size()];
    } while (command.query);
    const uint64_t cycles = counter_.eeprom().write_cycle_count();
    const std::string text = command_text(command, random_);
    tell("power cut in the write cycle of " + text);
    counter_.serial().send(text);
    const auto started = [&] { return counter_.eeprom().write_cycle_count() > cycles; };
    if (counter_.run_until(started, 100 * kMillisecond, 10 * sim::kMicrosecond)) {
      std::uniform_int_distribution<Picoseconds> into(0, kWriteCycle - 1);
      counter_.run_to(counter_.eeprom().write_cycles().back().start + into(random_));
    }
  } else {
    tell("power cut");
  }
  cut_power();
}

void SoakRun::random_event() {
  ++events_;
  switch (random_() % 9) {
    case 0:
    case 1: {
      const sim::Key key = random_() % 2 ? sim::Key::A : sim::Key::B;
      tell(key == sim::Key::A ? "key A" : "key B");
      press(key, 100 * kMillisecond);
      unsteady(kSettle);
      break;
    }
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
    case 7:
      change_pps();
      break;
    default:
      power_cut();
      break;
  }
}

}  // namespace soak
