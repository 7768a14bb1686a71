#include "quarlo_sim/actions.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quarlo_sim {
namespace {

std::optional<double> parse_number(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<sim::ReferenceSource> parse_reference(const std::string& text) {
  const auto comma = text.find(',');
  const auto hz = parse_number(text.substr(0, comma));
  if (!hz || *hz <= 0) return std::nullopt;
  sim::ReferenceSource source{*hz, 0.0};
  if (comma != std::string::npos) {
    const auto ppm = parse_number(text.substr(comma + 1));
    if (!ppm) return std::nullopt;
    source.ppm = *ppm;
  }
  return source;
}

std::function<void(sim::Instrument&)> parse_action(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("unknown action '" + text + "'");
  const std::string name = text.substr(0, colon);
  const std::string arg = text.substr(colon + 1);
  if (name != "int" && name != "ext") throw std::invalid_argument("unknown action '" + text + "'");
  std::optional<sim::ReferenceSource> source;
  if (arg != "off") {
    source = parse_reference(arg);
    if (!source) throw std::invalid_argument("action '" + text + "' needs HZ[,PPM] or off");
  }
  if (name == "int") return [source](sim::Instrument& i) { i.references().set_internal(source); };
  return [source](sim::Instrument& i) { i.references().set_external(source); };
}

TimedAction parse_timed_action(const std::string& text) {
  const auto colon = text.find(':');
  const auto seconds =
      colon == std::string::npos ? std::nullopt : parse_number(text.substr(0, colon));
  if (!seconds || *seconds < 0)
    throw std::invalid_argument("--at needs T:ACTION with T in seconds, got '" + text + "'");
  const std::string action = text.substr(colon + 1);
  return TimedAction{sim::seconds_to_ps(*seconds), action, parse_action(action)};
}

}  // namespace quarlo_sim
