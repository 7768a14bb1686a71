#include "soak_values.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace soak {
namespace {

constexpr double kSlowestTimeBase = 150e6;
constexpr double kCalibrationError = 2e-8;
// The 1-PPS receiver's timing error at both ends of an interval: its sawtooth
// of 10 ns and four times its 5 ns of jitter, each end.
constexpr double kReceiverError = 6e-8;
constexpr int kF2Row = 4;

double truth_of(sim::Quantity quantity, double hz, double pulses_per_revolution) {
  switch (quantity) {
    case sim::Quantity::Frequency:
      return hz;
    case sim::Quantity::Period:
      return 1.0 / hz;
    case sim::Quantity::Speed:
      return hz * 60.0 / pulses_per_revolution;
  }
  return hz;
}

// What the value lines of F1 show: row 1 the frequency (display function 0),
// row 2 the period, frequency, period or speed by the function.
sim::Quantity quantity_of_row(int row, uint64_t display_function) {
  if (row == 1) return sim::Quantity::Frequency;
  switch (display_function) {
    case 1:
      return sim::Quantity::Frequency;
    case 3:
      return sim::Quantity::Speed;
    default:
      return sim::Quantity::Period;
  }
}

// The serial channel's quantity: 1 frequency, 2 period, 3 speed of F1.
sim::Quantity quantity_of_channel(uint64_t channel) {
  return channel == 2 ? sim::Quantity::Period
                      : (channel == 3 ? sim::Quantity::Speed : sim::Quantity::Frequency);
}

}  // namespace

Verdict judge(std::string_view text, const Expectation& expected) {
  std::string with_point(text);
  if (expected.decimal_comma) std::ranges::replace(with_point, ',', '.');
  const auto shown = sim::read_shown_value(with_point, expected.exponent_quantity);
  if (!shown) return Verdict::NoValue;
  if (!expected.hz) return Verdict::Wrong;
  const double truth = truth_of(shown->quantity, *expected.hz, expected.pulses_per_revolution);
  const double allowed =
      shown->last_digit * (1.0 + 1e-9) + std::abs(truth) * expected.relative_error;
  return std::abs(shown->value - truth) <= allowed ? Verdict::Right : Verdict::Wrong;
}

double relative_error_over(double seconds) {
  return 4.0 / (kSlowestTimeBase * seconds) + kCalibrationError;
}

void ValueWatch::f1_input(std::optional<double> hz, sim::Picoseconds from) {
  f1_hz_ = hz;
  f1_from_ = std::max(f1_from_ == sim::kNever ? 0 : f1_from_, from);
}

void ValueWatch::pps(bool sending, sim::Picoseconds from) {
  pps_sending_ = sending;
  f2_from_ = std::max(f2_from_ == sim::kNever ? 0 : f2_from_, from);
}

void ValueWatch::quiet_until(sim::Picoseconds from) {
  f1_input(f1_hz_, from);
  pps(pps_sending_, from);
}

// The gate time a value may have been measured over: the present one, or for
// a while after a change the shorter of the two.
double ValueWatch::gate_seconds(sim::Picoseconds at) {
  const uint64_t gate = firmware_setting("F1_messzeit");
  if (gate != gate_ms_) {
    if (gate_ms_ != 0) {
      shorter_gate_ms_ = std::min(gate, gate_ms_);
      const auto longer = static_cast<sim::Picoseconds>(std::max(gate, gate_ms_));
      shorter_gate_until_ = at + 2 * longer * sim::kMillisecond + sim::kSecond;
    }
    gate_ms_ = gate;
  }
  const uint64_t ms = at < shorter_gate_until_ ? std::min(shorter_gate_ms_, gate) : gate;
  return static_cast<double>(std::max<uint64_t>(ms, 1)) * 1e-3;
}

Expectation ValueWatch::f1_expectation(int row, sim::Picoseconds at) {
  Expectation e;
  e.hz = f1_hz_;
  e.exponent_quantity = quantity_of_row(row, firmware_setting("anzeige_funktion"));
  e.pulses_per_revolution = static_cast<double>(firmware_setting("F1_upm_divisor"));
  e.decimal_comma = (firmware_setting("anzeige_format") & 2u) != 0;
  e.relative_error = relative_error_over(gate_seconds(at));
  return e;
}

Expectation ValueWatch::f2_expectation() const {
  Expectation e;
  if (pps_sending_) e.hz = 1.0;
  e.decimal_comma = (firmware_setting("anzeige_format") & 2u) != 0;
  e.relative_error = relative_error_over(1.0) + kReceiverError;
  return e;
}

void ValueWatch::take(Verdict verdict, uint64_t& right, std::string_view check,
                      std::string_view text, sim::Picoseconds at) {
  switch (verdict) {
    case Verdict::Right:
      ++right;
      break;
    case Verdict::NoValue:
      ++counts_.unread;
      break;
    case Verdict::Wrong:
      book_.fail(check, at, "«" + std::string(text) + "»");
      break;
  }
}

void ValueWatch::shown(int row, std::string_view text, sim::Picoseconds at) {
  if (row == kF2Row) {
    if (at >= f2_from_) take(judge(text, f2_expectation()), counts_.f2, "F2 values", text, at);
    return;
  }
  if (at >= f1_from_)
    take(judge(text, f1_expectation(row, at)), counts_.shown, "shown values", text, at);
}

void ValueWatch::received(const sim::ReceivedByte& byte, sim::Picoseconds at) {
  const auto line = line_.take(byte);
  if (!line) return;
  const uint64_t channel = firmware_setting("ser_ausgabe_kanal");
  if (channel == 4) {
    if (at >= f2_from_)
      take(judge(line->text, f2_expectation()), counts_.f2, "sent values", line->text, at);
    return;
  }
  if (channel < 1 || channel > 3 || at < f1_from_) return;
  Expectation e = f1_expectation(1, at);
  e.exponent_quantity = quantity_of_channel(channel);
  const Verdict verdict = judge(line->text, e);
  // The answers to queries are lines too, and read as no value: not counted.
  if (verdict != Verdict::NoValue) take(verdict, counts_.sent, "sent values", line->text, at);
}

}  // namespace soak
