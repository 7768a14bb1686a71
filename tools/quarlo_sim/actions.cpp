/*
 * Turns command-line text such as "2.5:hold:A:500" into a time and a function that later acts on
 * the simulated instrument. parse_timed_action cuts off the time, parse_action picks a builder by
 * the name before the next colon, and the builder checks the argument and returns a lambda holding
 * the parsed values. Bad text therefore throws std::invalid_argument while parsing, before the
 * action can run. The value parsers for numbers, times, signals and references return an empty
 * optional instead, and the builders turn that into a message quoting the action. The remaining
 * functions print the help text and the display rows.
 */
#include "quarlo_sim/actions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace quarlo_sim {
namespace {

// The help text of key:K states this 100 ms as a literal, so the two have to change together.
constexpr sim::Picoseconds kCleanPress = 100 * sim::kMillisecond;

// The whole text must be one finite number: "1e3" passes, while "", "5x", " 5" and "+5" do not.
// from_chars ignores the locale, but it does accept "inf" and "nan", which the isfinite test turns
// away so that the range checks of the callers can rely on ordinary comparisons.
std::optional<double> parse_number(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

Action reference_action(const std::string& name, const std::string& arg, const std::string& text) {
  // Stays empty for "off", and the empty value is what stops or removes the reference. Text that
  // does not parse must throw below, or a typing error would act like "off".
  std::optional<sim::ReferenceSource> source;
  if (arg != "off") {
    source = parse_reference(arg);
    if (!source) throw std::invalid_argument("action '" + text + "' needs HZ[,PPM] or off");
  }
  // parse_action passes just "int" or "ext", so whatever is not "int" is the external reference.
  // The lambdas copy source because they outlive this call.
  if (name == "int")
    return [source](sim::Instrument& i, std::FILE*) { i.references().set_internal(source); };
  return [source](sim::Instrument& i, std::FILE*) { i.references().set_external(source); };
}

sim::Key key_or_throw(const std::string& letter, const std::string& text) {
  // The length test comes first: it keeps letter[0] off an empty string and stops "AB" from
  // passing as key A.
  const auto key = letter.size() == 1 ? sim::key_from_letter(letter[0]) : std::nullopt;
  if (!key) throw std::invalid_argument("action '" + text + "' needs a key A, B, C or D");
  return *key;
}

Action press_action(sim::Key key, sim::Picoseconds duration) {
  return [key, duration](sim::Instrument& i, std::FILE*) { i.keypad().press(key, duration); };
}

// A hold that outlasts the latest time a run can reach is released there, so
// that its release time fits the picoseconds.
Action hold_action(const std::string& arg, const std::string& text) {
  // Without a second colon substr takes the whole argument, so "hold:A" passes the key check and
  // is then refused for its missing duration.
  const auto colon = arg.find(':');
  const sim::Key key = key_or_throw(arg.substr(0, colon), text);
  const auto ms = colon == std::string::npos ? std::nullopt : parse_number(arg.substr(colon + 1));
  // The upper bound is tested before seconds_to_ps, so that the conversion gets a value that fits
  // the picoseconds.
  if (!ms || *ms <= 0 || *ms / 1000.0 > kLatestSeconds)
    throw std::invalid_argument("action '" + text + "' needs hold:KEY:MS, MS above 0, up to " +
                                time_range_text());
  const sim::Picoseconds duration = sim::seconds_to_ps(*ms / 1000.0);
  return [key, duration](sim::Instrument& i, std::FILE*) {
    // Worked out when the action runs, since the start of the hold is not known here. The
    // comparison keeps the subtraction from going below zero; at or after kLatest the press gets a
    // duration of 0.
    const sim::Picoseconds left = i.now() < kLatest ? kLatest - i.now() : 0;
    i.keypad().press(key, std::min(duration, left));
  };
}

Action display_action() {
  return [](sim::Instrument& i, std::FILE* out) {
    print_display(i, out, timed_key("display", i.now()));
  };
}

// A signal on an input, or none: HZ[,PPM[,JITTER_S]] or off.
std::optional<sim::F1Signal> signal_or_off(const std::string& arg, const std::string& text) {
  // An empty result means "off" and nothing else; a signal that does not parse leaves by the
  // exception.
  if (arg == "off") return std::nullopt;
  const auto signal = parse_f1_signal(arg);
  if (!signal)
    throw std::invalid_argument("action '" + text + "' needs HZ[,PPM[,JITTER_S]] or off");
  return signal;
}

Action f1_action(const std::string& arg, const std::string& text) {
  const std::optional<sim::F1Signal> signal = signal_or_off(arg, text);
  return [signal](sim::Instrument& i, std::FILE*) { i.f1_input().set_signal(signal); };
}

Action f2_action(const std::string& arg, const std::string& text) {
  // The F1 parser serves F2 as well, so its result has to stay convertible to an F2Signal.
  const std::optional<sim::F2Signal> signal = signal_or_off(arg, text);
  return [signal](sim::Instrument& i, std::FILE*) { i.f2_input().set_signal(signal); };
}

// The receiver plugged in (if it was not) with its errors, locked or free-running.
void connect_receiver(sim::Instrument& i, double ppm) {
  // Starts from the present configuration so that a change of ppm keeps the other receiver
  // settings.
  sim::PpsConfig config = i.f2_input().receiver().config();
  config.ppm = ppm;
  i.f2_input().connect_receiver(config);
}

Action pps_action(const std::string& arg, const std::string& text) {
  // Sets the error back to 0 ppm, so pps:on also ends an earlier pps:ppm:X.
  if (arg == "on") return [](sim::Instrument& i, std::FILE*) { connect_receiver(i, 0.0); };
  if (arg == "off")
    return [](sim::Instrument& i, std::FILE*) { i.f2_input().receiver().lose_fix(); };
  if (arg == "extra")
    return [](sim::Instrument& i, std::FILE*) { i.f2_input().receiver().send_extra(); };
  if (arg == "miss" || arg.rfind("miss:", 0) == 0) {
    const auto n = arg == "miss" ? std::optional<double>(1) : parse_number(arg.substr(5));
    // Whole numbers from 1 to 1000000 pass, which makes the cast to unsigned exact. "miss" alone
    // counts as 1; "miss:2.5" fails because its floor is 2.
    if (!n || *n < 1 || *n != std::floor(*n) || *n > 1e6)
      throw std::invalid_argument("action '" + text + "' needs pps:miss or pps:miss:N, N >= 1");
    const auto count = static_cast<unsigned>(*n);
    return [count](sim::Instrument& i, std::FILE*) { i.f2_input().receiver().miss(count); };
  }
  if (arg.rfind("ppm:", 0) == 0) {
    const auto ppm = parse_number(arg.substr(4));
    // Either sign is allowed, with a magnitude below 1e5 ppm, which is 10 %. parse_pps applies the
    // same limit to its third number.
    if (!ppm || std::abs(*ppm) >= 1e5)
      throw std::invalid_argument("action '" + text + "' needs pps:ppm:X");
    return [ppm = *ppm](sim::Instrument& i, std::FILE*) { connect_receiver(i, ppm); };
  }
  throw std::invalid_argument("action '" + text +
                              "' needs pps:on, pps:off, pps:miss[:N], pps:extra or pps:ppm:X");
}

Action send_action(const std::string& arg) {
  // Decoded here and not in the lambda, so a bad escape is reported at parse time. The string
  // keeps its length, so \x00 is carried as a byte like the others.
  const std::string bytes = parse_c_escapes(arg);
  return [bytes](sim::Instrument& i, std::FILE*) { i.serial().send(bytes); };
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string time_range_text() {
  // The leading figure follows kLatest, cut to whole seconds, but the 44 s in the text is a
  // literal and needs editing by hand if kLatest changes.
  return std::to_string(kLatest / sim::kSecond) +
         " s (simulated time is picoseconds in 64 bits, 2^64 ps = 18446744.07 s, less 44 s for the "
         "events due after the end)";
}

std::optional<sim::Picoseconds> parse_sim_time(const std::string& text) {
  const auto seconds = parse_number(text);
  // Both ends of the range are valid times. The check precedes the conversion, as in hold_action.
  if (!seconds || *seconds < 0 || *seconds > kLatestSeconds) return std::nullopt;
  return sim::seconds_to_ps(*seconds);
}

std::string action_help() {
  struct Form {
    const char* text;
    const char* meaning;
  };
  // Kept by hand beside parse_action and its builders: a new or changed form needs an entry here
  // too.
  static constexpr Form kForms[] = {
      {"int:HZ[,PPM]", "internal reference oscillator at HZ, PPM off"},
      {"int:off", "internal reference oscillator stopped"},
      {"ext:HZ[,PPM]", "external reference connected (clock and presence line)"},
      {"ext:off", "external reference removed"},
      {"key:K", "key K (A, B, C or D) pressed cleanly for 100 ms"},
      {"hold:K:MS", "key K held for MS ms"},
      {"f1:HZ[,PPM[,JITTER_S]]", "signal on input F1"},
      {"f1:off", "no signal on input F1"},
      {"f2:HZ[,PPM[,JITTER_S]]", "square wave on input F2 (the receiver unplugged)"},
      {"f2:off", "nothing on input F2"},
      {"pps:on", "GPS receiver plugged in on F2, locked"},
      {"pps:off", "the receiver loses its fix"},
      {"pps:miss[:N]", "the receiver drops its next N pulses (1)"},
      {"pps:extra", "the receiver adds a pulse between two"},
      {"pps:ppm:X", "the receiver runs free, X ppm off"},
      {"display", "prints the visible rows, display@T=|row|"},
      {"send:TEXT", "the serial host sends TEXT (C escapes \\e \\r \\n \\t \\\\ \\xNN)"},
  };
  std::string help = "ACTIONS of --at T:ACTION:\n";
  for (const Form& form : kForms) {
    char line[160];
    // snprintf cuts a line that exceeds the buffer, and its newline would go with it, so a much
    // longer meaning needs a larger buffer.
    std::snprintf(line, sizeof line, "  %-24s %s\n", form.text, form.meaning);
    help += line;
  }
  return help;
}

std::string parse_c_escapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash, which the switch then reads; at the end of the
    // text there is none.
    if (++i == text.size()) throw std::invalid_argument("'" + text + "' ends in a lone backslash");
    switch (text[i]) {
      case 'e':
        out += '\x1B';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        // A digit beyond the end of the text counts as -1, just like a character that is not hex,
        // so one test covers both.
        const int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
          throw std::invalid_argument("'" + text + "': \\x needs two hex digits");
        // Exactly two digits are taken, unlike in C: \x414 gives 4 * 16 + 1 = 65, an 'A', followed
        // by a plain '4'.
        out += static_cast<char>(high * 16 + low);
        // Moves to the second digit; the ++i of the loop then passes it.
        i += 2;
        break;
      }
      default:
        throw std::invalid_argument("'" + text + "': unknown escape \\" + std::string(1, text[i]));
    }
  }
  return out;
}

namespace {
// "A[,B[,...]]" with `least` to `most` numbers; the ones left out are 0.
std::optional<std::vector<double>> parse_fields(const std::string& text, size_t most,
                                                size_t least = 1) {
  std::vector<double> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    // For the last field comma is npos, and the huge count makes substr run to the end of the
    // text. An empty field, as in "10," or "1,,2", is no number and fails the whole text.
    const auto field = parse_number(text.substr(start, comma - start));
    // The size is tested before the push, so one number more than `most` is refused and not
    // dropped.
    if (!field || fields.size() == most) return std::nullopt;
    fields.push_back(*field);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() < least) return std::nullopt;
  // With most = 3, "1000,5" becomes {1000, 5, 0}, so callers may index up to most - 1 without
  // checking.
  fields.resize(most, 0.0);
  return fields;
}
}  // namespace

std::optional<sim::F1Signal> parse_f1_signal(const std::string& text) {
  const auto fields = parse_fields(text, 3);
  if (!fields) return std::nullopt;
  const sim::F1Signal signal{(*fields)[0], (*fields)[1], (*fields)[2]};
  // A frequency of 0 is refused; having no signal is spelled "off" in the actions.
  if (signal.hz <= 0 || signal.jitter_s < 0) return std::nullopt;
  return signal;
}

std::optional<sim::PpsConfig> parse_pps(const std::string& text) {
  // The first two numbers are required and may be 0; the third defaults to 0.
  const auto fields = parse_fields(text, 3, 2);
  if (!fields || (*fields)[0] < 0 || (*fields)[1] < 0 || std::abs((*fields)[2]) >= 1e5)
    return std::nullopt;
  return sim::PpsConfig{(*fields)[0], (*fields)[1], (*fields)[2]};
}

std::optional<sim::ReferenceSource> parse_reference(const std::string& text) {
  const auto fields = parse_fields(text, 2);
  if (!fields || (*fields)[0] <= 0) return std::nullopt;
  return sim::ReferenceSource{(*fields)[0], (*fields)[1]};
}

std::string timed_key(const char* name, sim::Picoseconds time) {
  char key[64];
  // Six decimals resolve one microsecond, so two times closer than that can give the same key.
  std::snprintf(key, sizeof key, "%s@%.6f", name, sim::ps_to_seconds(time));
  return key;
}

void print_rows(const sim::ScreenRows& rows, std::FILE* out, const std::string& key) {
  // The rows share one key and are told apart by their order; the bars make blanks at the row ends
  // visible.
  for (const std::string& row : rows) std::fprintf(out, "%s=|%s|\n", key.c_str(), row.c_str());
}

void print_display(sim::Instrument& instrument, std::FILE* out, const std::string& key) {
  if (!instrument.display().config().present) {
    std::fprintf(out, "%s=absent\n", key.c_str());
    return;
  }
  print_rows(instrument.display().rows(), out, key);
}

Action parse_action(const std::string& text) {
  // Has no argument and thus no colon, so it must be matched before the colon test below rejects
  // it.
  if (text == "display") return display_action();
  if (text.rfind("send:", 0) == 0) return send_action(text.substr(5));
  const auto colon = text.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("unknown action '" + text + "'");
  // Splits at the first colon, leaving later ones to the builder: "hold:A:500" gives "hold" and
  // "A:500".
  const std::string name = text.substr(0, colon);
  const std::string arg = text.substr(colon + 1);
  if (name == "int" || name == "ext") return reference_action(name, arg, text);
  if (name == "f1") return f1_action(arg, text);
  if (name == "f2") return f2_action(arg, text);
  if (name == "pps") return pps_action(arg, text);
  if (name == "key") return press_action(key_or_throw(arg, text), kCleanPress);
  if (name == "hold") return hold_action(arg, text);
  throw std::invalid_argument("unknown action '" + text + "'");
}

TimedAction parse_timed_action(const std::string& text) {
  const auto colon = text.find(':');
  // A missing colon ends in the same error as a time that is malformed or out of range.
  const auto at = colon == std::string::npos ? std::nullopt : parse_sim_time(text.substr(0, colon));
  if (!at)
    throw std::invalid_argument("--at needs T:ACTION with T in seconds from 0 to " +
                                time_range_text() + ", got '" + text + "'");
  const std::string action = text.substr(colon + 1);
  // The action text is kept beside the function parsed from it.
  return TimedAction{*at, action, parse_action(action)};
}

}  // namespace quarlo_sim
