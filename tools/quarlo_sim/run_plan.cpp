/*
 * Turns the command line into a RunPlan. Options are declared first, bound to fields of the plan
 * or to local strings; parsing fills them, and the steps after it convert the strings, apply the
 * switches and check and sort the timed actions. Help and errors end in an exit code of 0 or 2 in
 * the outcome. The caller runs the plan only if that code is negative.
 */
#include "quarlo_sim/run_plan.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quarlo_sim {
namespace {

constexpr double kDefaultSeconds = 10.0;  // without --seconds, unless --realtime

// The flag's name is passed in so that the message names the option at fault.
sim::ReferenceSource reference_or_throw(const std::string& flag, const std::string& text) {
  auto source = parse_reference(text);
  if (!source) throw std::invalid_argument(flag + " needs HZ[,PPM], got '" + text + "'");
  return *source;
}

// Serves both as the list of allowed values in the option's check and as the translation
// afterwards, so a size added here is accepted and mapped at once.
const std::map<std::string, sim::DisplaySize> kDisplaySizes{{"16x2", sim::DisplaySize::Size16x2},
                                                            {"16x4", sim::DisplaySize::Size16x4},
                                                            {"20x2", sim::DisplaySize::Size20x2},
                                                            {"20x4", sim::DisplaySize::Size20x4}};

const std::map<std::string, Trace> kTraces{{"display", Trace::Display}, {"keys", Trace::Keys}};

// An action after the end would never run: refused rather than dropped.
void refuse_after_the_end(const TimedAction& action, const std::string& given,
                          const RunPlan& plan) {
  const auto end = plan.end();
  // An action exactly at the end is accepted, and a run without an end accepts any time. With the
  // default length, 10 passes and 10.5 is refused.
  if (!end || action.at <= *end) return;
  char length[64];
  std::snprintf(length, sizeof length, "%.12g s", sim::ps_to_seconds(*end));
  throw std::invalid_argument("--at " + given + " comes after the end of the run at " + length +
                              (plan.seconds ? "" : " (the length without --seconds)"));
}

}  // namespace

std::optional<sim::Picoseconds> RunPlan::end() const {
  // Real time without --seconds runs until stopped, which nullopt stands for. With --realtime
  // --seconds 5 the end is at 5 s.
  if (realtime && !seconds) return std::nullopt;
  return sim::seconds_to_ps(seconds.value_or(kDefaultSeconds));
}

ParseOutcome parse_command_line(int argc, const char* const* argv) {
  CLI::App app{"quarlo-sim: the counter's firmware on the virtual board, in simulated time"};
  app.footer(action_help());
  ParseOutcome outcome;
  // The options below keep references to these fields and to the locals, so all of them must stay
  // in place until parse has returned.
  RunPlan& plan = outcome.plan;
  // The default goes through the same parser as a given value: 10 MHz with no error.
  std::string ref_int = "10000000,0";
  std::string ref_ext;
  std::string f1;
  std::vector<std::string> at;
  bool turbo = false;
  std::string lcd = "16x2";
  bool no_lcd = false;

  app.add_option("--seconds", plan.seconds, "simulated seconds to run")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--ref-int", ref_int,
                 "internal reference oscillator HZ[,PPM], or off: none fitted");
  app.add_option("--ref-ext", ref_ext, "external reference connected, HZ[,PPM]");
  app.add_option("--f1", f1, "signal on input F1: HZ[,PPM[,JITTER_S]]");
  std::string f2;
  std::string pps;
  auto* f2_option = app.add_option("--f2", f2, "square wave on input F2: HZ[,PPM[,JITTER_S]]");
  // The value is optional and the option cannot be combined with --f2, since both drive the same
  // input.
  app.add_option("--pps", pps,
                 "GPS receiver on input F2, locked: without a value 10 ns sawtooth and 5 ns "
                 "jitter, else SAWTOOTH_S,JITTER_S[,OFFSET_PPM] (an offset: running free)")
      ->expected(0, 1)
      ->excludes(f2_option);
  app.add_option("--hsi-error", plan.config.hsi16_error_ppm,
                 "error of the controller's HSI16 in ppm");
  app.add_flag("--turbo", turbo, "bridge PA5-PA6 (240 MHz system clock)");
  app.add_option("--lcd", lcd,
                 "display module fitted: 16x2, 16x4, 20x2 or 20x4; the columns the firmware "
                 "writes are its own width setting, 16 or 20 (serial command .20W or the width "
                 "editor in the menu, kept in the EEPROM)")
      ->check(CLI::IsMember(kDisplaySizes));
  app.add_flag("--no-lcd", no_lcd, "no display module fitted");
  app.add_option("--seed", plan.config.seed, "seed of the noise generators");
  app.add_option("--image", plan.config.image,
                 "run this firmware image (.elf of the stm32g431 preset) on the emulated "
                 "Cortex-M4 instead of the firmware compiled for the host")
      ->check(CLI::ExistingFile);
  app.add_option("--eeprom", plan.eeprom_image,
                 "EEPROM image, the 24C02's 256 bytes: loaded at power-on (a fresh part if the "
                 "file is missing or empty), saved at the end");
  bool no_eeprom = false;
  // The exclusion looks up --eeprom by name, so that option must be added before this one.
  app.add_flag("--no-eeprom", no_eeprom, "no EEPROM fitted")->excludes("--eeprom");
  app.add_option("--host-baud", plan.config.host_baud, "baud rate of the serial host")
      ->check(CLI::Range(300, 2000000));
  app.add_option("--serial-out", plan.serial_out, "file for every byte the counter sends, raw");
  app.add_option("--log", plan.log,
                 "CSV file for every F1 and F2 result shown: time_s, input, value (Hz, s or "
                 "rpm), unit, text, mode, clock, clock_hz, true_hz");
  auto* pty =
      app.add_flag("--serial-pty", plan.serial_pty, "connect the serial line to a pseudo-terminal");
  // Given without --serial-pty, this is a parse error.
  app.add_option("--pty-link", plan.pty_link, "symbolic link to the pseudo-terminal")->needs(pty);
  app.add_flag("--realtime", plan.realtime, "pace simulated time to wall time");
  auto* panel = app.add_flag("--panel", plan.panel,
                             "the counter's front panel in the terminal (display, LEDs, keys, "
                             "serial console, live inputs), paced to wall time");
  app.add_option(
      "--at", at,
      "T:ACTION, repeatable; T in simulated seconds since power-on, not after the end of the run");
  std::vector<std::string> traces;
  // Names are checked against the table here, so the lookup after parsing finds each of them.
  app.add_option("--trace", traces,
                 "records as things happen, repeatable: display (the rows at each change of the "
                 "text), keys (each key code the firmware takes)")
      ->check(CLI::IsMember(kTraces))
      ->excludes(panel);
  app.add_flag("--report", plan.report, "print the report at the end");
  bool no_skip = false;
  app.add_flag("--no-skip", no_skip,
               "run every pass of the firmware's idle step and every polling read, without the "
               "exact skips (the same results, more slowly)");
  app.add_flag("--skip-counts", plan.skip_counts,
               "print on standard error at the end what the skips charged without running");

  try {
    app.parse(argc, argv);
    // "off" leaves the internal reference empty; other text must parse or the command line is
    // refused.
    plan.config.internal_reference =
        ref_int == "off" ? std::nullopt : std::optional(reference_or_throw("--ref-int", ref_int));
    if (!ref_ext.empty()) plan.config.external_reference = reference_or_throw("--ref-ext", ref_ext);
    if (!f1.empty()) {
      // The parser gives nullopt for malformed text, which would look like no signal at all; the
      // test after it turns that into an error.
      plan.config.f1 = parse_f1_signal(f1);
      if (!plan.config.f1)
        throw std::invalid_argument("--f1 needs HZ[,PPM[,JITTER_S]], got '" + f1 + "'");
    }
    if (!f2.empty()) {
      plan.config.f2 = parse_f1_signal(f2);
      if (!plan.config.f2)
        throw std::invalid_argument("--f2 needs HZ[,PPM[,JITTER_S]], got '" + f2 + "'");
    }
    // The count tells a bare --pps from a missing one, as both leave the string empty. Bare, it
    // takes the default receiver.
    if (app.count("--pps") > 0) {
      plan.config.pps = pps.empty() ? sim::PpsConfig{} : parse_pps(pps);
      if (!plan.config.pps)
        throw std::invalid_argument("--pps needs SAWTOOTH_S,JITTER_S[,OFFSET_PPM], got '" + pps +
                                    "'");
    }
    // Must come before the actions are checked: a panel run without --seconds has no end, so an
    // action at 20 s is accepted there but refused in a plain run of 10 s.
    if (plan.panel) plan.realtime = true;
    if (turbo) plan.config.turbo = sim::TurboWiring::Bridged;
    if (no_skip) plan.config.controller.skips = {false, false};
    // at cannot fail here because the option's check let only the table's names through.
    plan.config.display.size = kDisplaySizes.at(lcd);
    plan.config.display.present = !no_lcd;
    plan.config.eeprom.faults.absent = no_eeprom;
    // A trace named twice is inserted under the same value.
    for (const auto& name : traces) plan.traces.insert(kTraces.at(name));
    for (const auto& text : at) {
      plan.actions.push_back(parse_timed_action(text));
      // Checked right after parsing, so the message can quote this action's own text. The end
      // depends on seconds and realtime, which are final by now.
      refuse_after_the_end(plan.actions.back(), text, plan);
    }
    // Actions may be given in any order. The stable sort keeps those with the same time in
    // command-line order, so a later one can build on an earlier one.
    std::stable_sort(plan.actions.begin(), plan.actions.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.at < b.at; });
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand before the general one. Help
    // goes to standard output and counts as success.
    std::fputs(app.help().c_str(), stdout);
    outcome.exit_code = 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    outcome.exit_code = 2;
  } catch (const std::invalid_argument& e) {
    // Comes from the value parsers and the checks above, and is reported like a parse error. The
    // code 2 sets a bad command line apart from a failed run, for which main returns 1.
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    outcome.exit_code = 2;
  }
  return outcome;
}

}  // namespace quarlo_sim
