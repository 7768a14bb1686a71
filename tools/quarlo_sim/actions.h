// Actions that change the board at a point of simulated time, as written on
// the command line: `int:HZ[,PPM]`, `int:off`, `ext:HZ[,PPM]`, `ext:off`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "instrument.h"

namespace quarlo_sim {

struct TimedAction {
  sim::Picoseconds at = 0;
  std::string text;  // as given, for messages
  std::function<void(sim::Instrument&)> apply;
};

// Parses "HZ[,PPM]"; nullopt when malformed.
std::optional<sim::ReferenceSource> parse_reference(const std::string& text);
// Parses an action; throws std::invalid_argument with a message when malformed.
std::function<void(sim::Instrument&)> parse_action(const std::string& text);
// Parses "T:ACTION" with T in seconds (decimals allowed).
TimedAction parse_timed_action(const std::string& text);

}  // namespace quarlo_sim
