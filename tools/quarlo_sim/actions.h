// Actions at a point of simulated time, as written on the command line:
// `int:HZ[,PPM]`, `int:off`, `ext:HZ[,PPM]`, `ext:off` change the references;
// `key:K` presses a key cleanly for 100 ms, `hold:K:MS` holds it MS ms;
// `f1:HZ[,PPM[,JITTER_S]]` and `f1:off` change the F1 input; `f2:HZ[,PPM[,JITTER_S]]` and
// `f2:off` put a square wave or nothing on F2 (the receiver unplugged); `pps:on` plugs in
// the GPS receiver, locked, `pps:off` makes it lose its fix, `pps:miss[:N]` drops its next N
// pulses (1), `pps:extra` adds one between two, `pps:ppm:X` lets it run free X ppm off;
// `display` prints the visible rows;
// `send:TEXT` sends TEXT from the serial host (C escapes \e, \r, \n, \xNN).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "instrument.h"

namespace quarlo_sim {

// What an action acts on: the instrument, and where records go.
using Action = std::function<void(sim::Instrument&, std::FILE* records)>;

struct TimedAction {
  sim::Picoseconds at = 0;
  std::string text;  // as given, for messages
  Action apply;
};

// Parses "HZ[,PPM[,JITTER_S]]" of the F1 input; nullopt when malformed.
std::optional<sim::F1Signal> parse_f1_signal(const std::string& text);
// Parses "SAWTOOTH_S,JITTER_S[,OFFSET_PPM]" of the GPS receiver; nullopt when malformed.
std::optional<sim::PpsConfig> parse_pps(const std::string& text);
// Parses "HZ[,PPM]"; nullopt when malformed.
std::optional<sim::ReferenceSource> parse_reference(const std::string& text);
// Parses an action; throws std::invalid_argument with a message when malformed.
Action parse_action(const std::string& text);
// Prints one record per visible row ("display@T=|row|"), or "display@T=absent".
void print_display(sim::Instrument& instrument, std::FILE* out, const char* key);
// Resolves the escapes \e, \r, \n, \t, \\ and \xNN; throws std::invalid_argument on a bad one.
std::string parse_c_escapes(const std::string& text);
// Parses "T:ACTION" with T in seconds (decimals allowed).
TimedAction parse_timed_action(const std::string& text);

}  // namespace quarlo_sim
