/*
 * Reads the command line into a RunPlan in two stages. CLI11 first writes plain values straight
 * into the plan and leaves the rest as text; the reading functions then turn those texts into
 * times, signals and sorted actions. Last come the checks that need the finished plan, for a
 * terminal and for writable files. A refusal after the first stage travels as
 * std::invalid_argument to parse_command_line, which prints it and sets exit status 2.
 */
#include "quarlo_sim/run_plan.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "quarlo_sim/output_files.h"

namespace quarlo_sim {
namespace {

constexpr sim::Picoseconds kDefaultLength = 10 * sim::kSecond;  // unless --realtime
std::string latest_text() {
  return std::to_string(kLatest / sim::kSecond);
}

// Printed under the help as part of its footer. parse_command_line itself yields 0 for help and
// version and 2 for a refused command line.
const char* const kExitStatus =
    "EXIT STATUS:\n"
    "  0  done, also when q, SIGINT, SIGTERM or SIGHUP ended the run (EEPROM image and report\n"
    "     saved as at the planned end)\n"
    "  1  the run could not start or end: an EEPROM image of the wrong size, a firmware image\n"
    "     that cannot be run, a file that failed while the run wrote it\n"
    "  2  usage error: an option or value it cannot take, an action after the end of the run,\n"
    "     a file to write that cannot be written, --panel without a terminal\n"
    "  3  the watchdog stopped a firmware that made no board call\n";

// The flag serves the message alone: it names the option whose text was refused.
sim::ReferenceSource reference_or_throw(const std::string& flag, const std::string& text) {
  auto source = parse_reference(text);
  if (!source) throw std::invalid_argument(flag + " needs HZ[,PPM], got '" + text + "'");
  return *source;
}

// Serves both the option's check and the later lookup, so a text that passed the check is found.
// Otherwise at() would throw std::out_of_range, which parse_command_line does not catch.
const std::map<std::string, sim::DisplaySize> kDisplaySizes{{"16x2", sim::DisplaySize::Size16x2},
                                                            {"16x4", sim::DisplaySize::Size16x4},
                                                            {"20x2", sim::DisplaySize::Size20x2},
                                                            {"20x4", sim::DisplaySize::Size20x4}};

const std::map<std::string, Trace> kTraces{{"display", Trace::Display}, {"keys", Trace::Keys}};

// The command line's texts before they are read into the plan.
struct Texts {
  // Empty when not given; the plan's length then stays unset.
  std::string seconds;
  std::string ref_int = "10000000,0";
  // Empty means nothing connected, except for pps, which is also empty when --pps comes without a
  // value.
  std::string ref_ext, f1, f2, pps;
  std::vector<std::string> at, traces;
  // A default does not go through the option's check, so it has to be a key of kDisplaySizes.
  std::string lcd = "16x2";
  bool turbo = false, no_lcd = false, no_eeprom = false, no_skip = false, version = false;
};

// CLI11 keeps references to these members and writes through them during parse(), so texts and
// plan must outlive that call.
void add_inputs(CLI::App& app, Texts& texts, RunPlan& plan) {
  app.add_option("--seconds", texts.seconds,
                 "simulated seconds to run, 0 to " + latest_text() +
                     " (default: 10; with --realtime or --panel: until interrupted)")
      ->type_name("S");
  app.add_option("--ref-int", texts.ref_int,
                 "internal reference oscillator HZ[,PPM], or off: none fitted (default: "
                 "10000000,0)");
  app.add_option("--ref-ext", texts.ref_ext,
                 "external reference connected, HZ[,PPM] (default: none)");
  app.add_option("--f1", texts.f1, "signal on input F1: HZ[,PPM[,JITTER_S]] (default: none)");
  auto* f2 = app.add_option("--f2", texts.f2,
                            "square wave on input F2: HZ[,PPM[,JITTER_S]] (default: none)");
  // Refused together with --f2, since both drive input F2.
  app.add_option("--pps", texts.pps,
                 "GPS receiver on input F2, locked: without a value 10 ns sawtooth and 5 ns "
                 "jitter, else SAWTOOTH_S,JITTER_S[,OFFSET_PPM] (an offset: running free) "
                 "(default: none)")
      ->expected(0, 1)
      ->excludes(f2);
  app.add_option("--hsi-error", plan.config.hsi16_error_ppm,
                 "error of the controller's HSI16 in ppm (default: 0)");
  app.add_flag("--turbo", texts.turbo, "bridge PA5-PA6 (240 MHz system clock)");
}

void add_board(CLI::App& app, Texts& texts, RunPlan& plan) {
  app.add_option("--lcd", texts.lcd,
                 "display module fitted: 16x2, 16x4, 20x2 or 20x4; the columns the firmware "
                 "writes are its own width setting, 16 or 20 (serial command .20W or the width "
                 "editor in the menu, kept in the EEPROM) (default: 16x2)")
      ->check(CLI::IsMember(kDisplaySizes));
  app.add_flag("--no-lcd", texts.no_lcd, "no display module fitted");
  app.add_option("--seed", plan.config.seed, "seed of the noise generators (default: 1)");
  app.add_option("--image", plan.config.image,
                 "run this firmware image (.elf of the stm32g431 preset) on the emulated "
                 "Cortex-M4 instead of the firmware compiled for the host (default: the "
                 "host-compiled firmware)")
      ->check(CLI::ExistingFile);
  app.add_option("--eeprom", plan.eeprom_image,
                 "EEPROM image, the 24C02's 256 bytes: loaded at power-on (a fresh part if the "
                 "file is missing or empty), saved at the end (default: a fresh part, not saved)");
  // excludes() looks the name up at once, so --eeprom has to be added before this flag.
  app.add_flag("--no-eeprom", texts.no_eeprom, "no EEPROM fitted")->excludes("--eeprom");
  app.add_option("--host-baud", plan.config.host_baud,
                 "baud rate of the serial host (default: 115200)")
      ->check(CLI::Range(300, 2000000));
}

void add_outputs(CLI::App& app, Texts& texts, RunPlan& plan) {
  app.add_option("--serial-out", plan.serial_out,
                 "file for every byte the counter sends, raw (default: none)");
  app.add_option("--log", plan.log,
                 "CSV file for every F1 and F2 result shown or sent: time_s, input, value (Hz, "
                 "s or rpm), unit, text, mode, clock, clock_hz, true_hz (default: none)");
  auto* pty =
      app.add_flag("--serial-pty", plan.serial_pty, "connect the serial line to a pseudo-terminal");
  app.add_option("--pty-link", plan.pty_link,
                 "symbolic link to the pseudo-terminal (default: none)")
      ->needs(pty);
  app.add_flag("--realtime", plan.realtime, "pace simulated time to wall time");
  // Kept for --trace below, whose records would go to the standard output that the panel draws on.
  auto* panel = app.add_flag("--panel", plan.panel,
                             "the counter's front panel in the terminal (display, LEDs, keys, "
                             "serial console, live inputs), paced to wall time");
  app.add_option("--at", texts.at,
                 "T:ACTION, repeatable; T in simulated seconds since power-on, 0 to " +
                     latest_text() + ", not after the end of the run")
      ->type_name("T:ACTION");
  app.add_option("--trace", texts.traces,
                 "records as things happen, repeatable: display (the rows at each change of the "
                 "text), keys (each key code the firmware takes)")
      ->check(CLI::IsMember(kTraces))
      ->excludes(panel);
  app.add_flag("--report", plan.report, "print the report at the end");
  app.add_flag("--no-skip", texts.no_skip,
               "run every pass of the firmware's idle step and every polling read, without the "
               "exact skips (the same results, more slowly)");
  app.add_flag("--skip-counts", plan.skip_counts,
               "print on standard error at the end what the skips charged without running");
  app.add_flag("--version", texts.version, "print the version and exit");
}

// An empty text leaves the input without a signal and is no error; a text that cannot be parsed is
// one.
std::optional<sim::F1Signal> signal_or_throw(const std::string& flag, const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto signal = parse_f1_signal(text);
  if (!signal) throw std::invalid_argument(flag + " needs HZ[,PPM[,JITTER_S]], got '" + text + "'");
  return signal;
}

// pps_given is needed because texts.pps is empty both without --pps and for --pps without a value.
void read_inputs(const Texts& texts, bool pps_given, RunPlan& plan) {
  if (!texts.seconds.empty()) {
    plan.length = parse_sim_time(texts.seconds);
    // A text that cannot be read must stop here: an empty length in the plan stands for a run
    // without --seconds.
    if (!plan.length)
      throw std::invalid_argument("--seconds needs a time from 0 to " + time_range_text() +
                                  ", got '" + texts.seconds + "'");
  }
  plan.config.internal_reference =
      texts.ref_int == "off" ? std::nullopt
                             : std::optional(reference_or_throw("--ref-int", texts.ref_int));
  if (!texts.ref_ext.empty())
    plan.config.external_reference = reference_or_throw("--ref-ext", texts.ref_ext);
  plan.config.f1 = signal_or_throw("--f1", texts.f1);
  plan.config.f2 = signal_or_throw("--f2", texts.f2);
  if (pps_given) {
    // A bare --pps takes the defaults of PpsConfig.
    plan.config.pps = texts.pps.empty() ? sim::PpsConfig{} : parse_pps(texts.pps);
    if (!plan.config.pps)
      throw std::invalid_argument("--pps needs SAWTOOTH_S,JITTER_S[,OFFSET_PPM], got '" +
                                  texts.pps + "'");
  }
  if (texts.turbo) plan.config.turbo = sim::TurboWiring::Bridged;
}

// An action after the end would never run: refused rather than dropped.
void refuse_after_the_end(const TimedAction& action, const std::string& given,
                          const RunPlan& plan) {
  // Without an end no action is too late. One exactly at the end is kept: with --seconds 5, an
  // action at 5 s passes and one at 5.1 s is refused.
  const auto end = plan.end();
  if (!end || action.at <= *end) return;
  char length[64];
  std::snprintf(length, sizeof length, "%.12g s", sim::ps_to_seconds(*end));
  throw std::invalid_argument("--at " + given + " comes after the end of the run at " + length +
                              (plan.length ? "" : " (the length without --seconds)"));
}

// Has to follow read_inputs, since checking the actions needs the plan's length.
void read_board_and_actions(const Texts& texts, RunPlan& plan) {
  // Set before the actions are checked, since end() depends on it: with --panel and no --seconds
  // an action at 60 s is accepted, where the 10 s default would refuse it.
  if (plan.panel) plan.realtime = true;
  if (texts.no_skip) plan.config.controller.skips = {false, false};
  plan.config.display.size = kDisplaySizes.at(texts.lcd);
  plan.config.display.present = !texts.no_lcd;
  plan.config.eeprom.faults.absent = texts.no_eeprom;
  // A set, so a trace named twice is still attached once.
  for (const auto& name : texts.traces) plan.traces.insert(kTraces.at(name));
  for (const auto& text : texts.at) {
    plan.actions.push_back(parse_timed_action(text));
    refuse_after_the_end(plan.actions.back(), text, plan);
  }
  // Session walks the actions once from the front, so they must be in order of time. The stable
  // sort keeps the command line's order at equal times: actions given for 2, 1 and 2 s run as the
  // second, the first, the third.
  std::stable_sort(plan.actions.begin(), plan.actions.end(),
                   [](const TimedAction& a, const TimedAction& b) { return a.at < b.at; });
}

// The panel draws on standard output and reads the keys from standard input.
void refuse_panel_without_terminal(const RunPlan& plan) {
  if (!plan.panel) return;
  // Both must be terminals, so redirecting either one is enough for a refusal.
  for (const auto& [fd, name] : {std::pair{STDOUT_FILENO, "output"}, {STDIN_FILENO, "input"}}) {
    if (isatty(fd) == 0)
      throw std::invalid_argument(std::string("--panel needs a terminal, and standard ") + name +
                                  " is none (for a run without it, leave out --panel)");
  }
}

// Files written at the end or as the run goes: refused now, before the run.
void refuse_unwritable_files(const RunPlan& plan) {
  struct File {
    const char* flag;
    // Refers to the plan's own string, which outlives this table.
    const std::string& path;
    const char* example;  // a name for it in a directory
  };
  const File files[] = {{"--eeprom", plan.eeprom_image, "counter.eeprom"},
                        {"--log", plan.log, "run.csv"},
                        {"--serial-out", plan.serial_out, "serial.bin"}};
  for (const File& file : files) {
    if (file.path.empty()) continue;
    // The reason continues the sentence that the flag and the path begin.
    const auto why = why_not_writable(file.path);
    if (!why) continue;
    std::string message = std::string(file.flag) + " " + file.path + " " + *why;
    // With --log out, where out is a directory, the message suggests out/run.csv.
    if (std::filesystem::is_directory(file.path))
      message += ": name a file in it, such as " +
                 (std::filesystem::path(file.path) / file.example).string();
    throw std::invalid_argument(message + " (nothing was run)");
  }
}

}  // namespace

// A given length counts in either mode: --realtime --seconds 3 ends at 3 s, --realtime alone has
// no end, and with neither the run ends at 10 s.
std::optional<sim::Picoseconds> RunPlan::end() const {
  if (realtime && !length) return std::nullopt;
  return length.value_or(kDefaultLength);
}

ParseOutcome parse_command_line(int argc, const char* const* argv) {
  CLI::App app{"quarlo-sim: the counter's firmware on the virtual board, in simulated time"};
  app.footer(action_help() + "\n" + kExitStatus);
  ParseOutcome outcome;
  // A reference into outcome, so what the options write reaches the caller.
  RunPlan& plan = outcome.plan;
  plan.without_arguments = argc <= 1;
  Texts texts;
  add_inputs(app, texts, plan);
  add_board(app, texts, plan);
  add_outputs(app, texts, plan);
  try {
    app.parse(argc, argv);
    // Comes before the texts are read, so --version prints even beside a --seconds text that
    // read_inputs would refuse.
    if (texts.version) {
      std::printf("quarlo-sim %s\n", QUARLO_VERSION);
      outcome.exit_code = 0;
      return outcome;
    }
    read_inputs(texts, app.count("--pps") > 0, plan);
    read_board_and_actions(texts, plan);
    refuse_panel_without_terminal(plan);
    refuse_unwritable_files(plan);
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is a ParseError too, so its handler has to stand first; otherwise a request for
    // help would end with status 2.
    std::fputs(app.help().c_str(), stdout);
    outcome.exit_code = 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    outcome.exit_code = 2;
  } catch (const std::invalid_argument& e) {
    // Refusals by the reading and checking functions end with the same status as CLI11's own.
    std::fprintf(stderr, "quarlo-sim: %s\n", e.what());
    outcome.exit_code = 2;
  }
  return outcome;
}

}  // namespace quarlo_sim
