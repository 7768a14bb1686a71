/*
 * Carries out the panel's commands on the instrument's inputs and puts signals, references and
 * receiver states into words. Each command reads the present state, changes it through the
 * instrument and returns a text built from the result. The bench itself stores only the F1 signal
 * and external reference last switched off, to put them back. Fix, holdover and pulse commands
 * share one check that the receiver is plugged in, while typed actions are checked by prefix and
 * then handed to parse_action.
 */
#include "quarlo_sim/panel/signal_bench.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "quarlo_sim/actions.h"
#include "quarlo_sim/panel/panel_model.h"

namespace quarlo_sim::panel {
namespace {

std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string offset_text(double ppm) {
  // Only an exact 0 is left out: an offset of 0.0001 still appears, as " +0.000 ppm".
  return ppm == 0.0 ? "" : format(" %+.3f ppm", ppm);
}

}  // namespace

std::string frequency_text(double hz) {
  // Six decimals resolve 1 Hz in MHz, 1 mHz in kHz and 1 µHz in Hz; 1500 gives "1.500000 kHz".
  if (hz >= 1e6) return format("%.6f MHz", hz / 1e6);
  if (hz >= 1e3) return format("%.6f kHz", hz / 1e3);
  return format("%.6f Hz", hz);
}

std::string signal_text(const std::optional<sim::F1Signal>& signal) {
  if (!signal) return "off";
  std::string text = frequency_text(signal->hz) + offset_text(signal->ppm);
  if (signal->jitter_s != 0.0) text += format(" jitter %.3g s", signal->jitter_s);
  return text;
}

std::string reference_text(const std::optional<sim::ReferenceSource>& source) {
  if (!source) return "none";
  return frequency_text(source->hz) + offset_text(source->ppm) + (source->running ? "" : " silent");
}

std::string receiver_text(const sim::PpsReceiver& receiver) {
  if (!receiver.connected()) return "unplugged";
  // Tested before the fix, so a free-running receiver reads as holdover whatever has_fix says.
  if (const auto ppm = receiver.free_running_ppm()) return format("holdover %+.3f ppm", *ppm);
  return receiver.has_fix() ? "locked" : "no fix";
}

SignalBench::SignalBench(sim::Instrument& instrument) : instrument_(instrument) {}

sim::F1Signal SignalBench::f1_now() const {
  const auto& signal = instrument_.f1_input().signal();
  return signal ? *signal : f1_kept_;
}

std::string SignalBench::step_f1(double factor) {
  // With F1 off this starts from the kept signal, so a step also switches F1 on again.
  sim::F1Signal signal = f1_now();
  // The limits can make a step irreversible: 20 MHz times 10 stops at 100 MHz, and a tenth of that
  // is 10 MHz.
  signal.hz = std::clamp(signal.hz * factor, kLowestF1_Hz, kHighestF1_Hz);
  instrument_.f1_input().set_signal(signal);
  return "F1 " + signal_text(signal);
}

std::string SignalBench::toggle_f1() {
  if (const auto& signal = instrument_.f1_input().signal()) {
    // Copied before the input is cleared, because `signal` refers to the instrument's own value.
    f1_kept_ = *signal;
    instrument_.f1_input().set_signal(std::nullopt);
    return "F1 off";
  }
  instrument_.f1_input().set_signal(f1_kept_);
  return "F1 " + signal_text(f1_kept_);
}

std::string SignalBench::toggle_external() {
  auto& references = instrument_.references();
  if (const auto& source = references.external()) {
    // The same order as in toggle_f1: copy first, then clear.
    external_kept_ = *source;
    references.set_external(std::nullopt);
    return "external reference pulled out";
  }
  references.set_external(external_kept_);
  return "external reference " + reference_text(external_kept_) + " plugged in";
}

std::string SignalBench::toggle_receiver() {
  sim::F2Input& f2 = instrument_.f2_input();
  if (f2.receiver().connected()) {
    f2.receiver().connect(false);
    return "GPS receiver unplugged";
  }
  sim::PpsConfig config = f2.receiver().config();
  // Only the offset is reset; the other settings of the last receiver carry over.
  config.ppm = 0.0;
  f2.connect_receiver(config);
  return "GPS receiver plugged in, locked";
}

std::string SignalBench::with_receiver(
    const std::function<std::string(sim::PpsReceiver&)>& change) {
  sim::PpsReceiver& receiver = instrument_.f2_input().receiver();
  if (!receiver.connected()) return "no GPS receiver plugged in (p)";
  // Runs at once and only with a receiver connected, so the callers' lambdas need no check of
  // their own.
  return change(receiver);
}

std::string SignalBench::toggle_fix() {
  return with_receiver([](sim::PpsReceiver& receiver) -> std::string {
    if (!receiver.has_fix()) {
      receiver.lock();
      return "GPS receiver locked";
    }
    receiver.lose_fix();
    return "GPS receiver lost its fix";
  });
}

std::string SignalBench::toggle_holdover() {
  return with_receiver([](sim::PpsReceiver& receiver) -> std::string {
    if (receiver.free_running_ppm()) {
      receiver.lock();
      return "GPS receiver locked";
    }
    receiver.run_free(receiver.config().ppm);
    // Worded after run_free, so the text gives the offset now in force.
    return "GPS receiver in " + receiver_text(receiver);
  });
}

std::string SignalBench::miss_pulse() {
  return with_receiver([](sim::PpsReceiver& receiver) -> std::string {
    receiver.miss(1);
    return "GPS receiver drops its next pulse";
  });
}

std::string SignalBench::add_pulse() {
  return with_receiver([](sim::PpsReceiver& receiver) -> std::string {
    receiver.send_extra();
    return "GPS receiver adds a pulse";
  });
}

std::string SignalBench::set(const std::string& action) {
  // Without a colon, find returns npos and the whole text is the name: a bare "f1" passes the
  // check below and is left to parse_action.
  const std::string name = action.substr(0, action.find(':'));
  if (name != "f1" && name != "f2" && name != "ext" && name != "int" && name != "pps")
    throw std::invalid_argument("the generator takes " + generator_forms());
  // parse_action returns a callable that is run here on the instrument. An exception from either
  // step leaves before the "set" text is returned.
  parse_action(action)(instrument_, nullptr);
  return "set " + action;
}

}  // namespace quarlo_sim::panel
