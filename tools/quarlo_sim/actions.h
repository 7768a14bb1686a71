// Actions at a point of simulated time, as written on the command line: the
// references, the keys, the signals on F1 and F2, the GPS receiver, the display
// record and serial input. action_help() lists each form with its meaning in
// one line; --help prints that list.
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

// The latest simulated time a run may reach or an action may name. Simulated
// time is picoseconds in 64 bits: 2^64 ps = 18446744.07 s. The 44 s left above
// it hold the events due after the end of a run (the next 1-PPS pulse, a key's
// release, the last step of the run), whose times must not wrap around.
inline constexpr double kLatestSeconds = 18446700.0;
inline constexpr sim::Picoseconds kLatest = sim::seconds_to_ps(kLatestSeconds);
static_assert(sim::kNever - kLatest > 44 * sim::kSecond);
// What kLatestSeconds means, for messages.
std::string time_range_text();
// Seconds from 0 to kLatestSeconds, decimals allowed; nullopt for anything else.
std::optional<sim::Picoseconds> parse_sim_time(const std::string& text);

// Parses "HZ[,PPM[,JITTER_S]]" of the F1 input; nullopt when malformed.
std::optional<sim::F1Signal> parse_f1_signal(const std::string& text);
// Parses "SAWTOOTH_S,JITTER_S[,OFFSET_PPM]" of the GPS receiver; nullopt when malformed.
std::optional<sim::PpsConfig> parse_pps(const std::string& text);
// Parses "HZ[,PPM]"; nullopt when malformed.
std::optional<sim::ReferenceSource> parse_reference(const std::string& text);
// Every form of action that parse_action accepts, one line each with its meaning.
std::string action_help();
// Parses an action; throws std::invalid_argument with a message when malformed.
Action parse_action(const std::string& text);
// The key of a record at a simulated time: "NAME@T", T in seconds with six decimals.
std::string timed_key(const char* name, sim::Picoseconds time);
// Prints one record per row: "KEY=|row|", blanks kept.
void print_rows(const sim::ScreenRows& rows, std::FILE* out, const std::string& key);
// Prints one record per visible row ("display@T=|row|"), or "display@T=absent".
void print_display(sim::Instrument& instrument, std::FILE* out, const std::string& key);
// Resolves the escapes \e, \r, \n, \t, \\ and \xNN; throws std::invalid_argument on a bad one.
std::string parse_c_escapes(const std::string& text);
// Parses "T:ACTION" with T in seconds (decimals allowed), up to kLatestSeconds.
TimedAction parse_timed_action(const std::string& text);

}  // namespace quarlo_sim
