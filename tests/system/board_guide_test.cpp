// The pin table of the board guide (docs/board.md) against the pin set-up the
// firmware leaves on the virtual board while it measures: for every pin in the
// table its mode, alternate function, pull and output type, sampled many times;
// no pin the firmware sets up missing from the table; and the alternate
// functions it names against the chip maker's pin data. A planted change of the
// table is found, so the comparison cannot pass by comparing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "counter_checks.h"
#include "g431_facts.h"
#include "instrument.h"

namespace {

using sim::kMicrosecond;
using sim::kMillisecond;
using sim::kSecond;

// ---------------------------------------------------------------- the table

constexpr const char* kGuide = QUARLO_BOARD_GUIDE;
constexpr const char* kHeader = "| pin | signal | mode | pull | wired to |";

struct Row {
  char port = 0;  // 'A', 'B' or 'F'
  int pin = 0;
  std::string signal, mode, pull;
  int line = 0;  // in the guide, for the messages
  std::string name() const { return std::string("P") + port + std::to_string(pin); }
};

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string cell;
  std::getline(in, cell, '|');  // before the first bar
  while (std::getline(in, cell, '|')) out.push_back(trimmed(cell));
  if (!out.empty() && out.back().empty()) out.pop_back();  // after the last bar
  return out;
}

// The rows of the pin table: the markdown table under kHeader, one pin a row.
// A row that is not of that form is a failure, not a skip.
std::vector<Row> pin_table(std::istream& guide) {
  std::vector<Row> rows;
  std::string line;
  int number = 0;
  bool in_table = false;
  while (std::getline(guide, line)) {
    ++number;
    if (!in_table) {
      if (trimmed(line) == kHeader) {
        in_table = true;
        std::getline(guide, line);  // |---|---|...
        ++number;
      }
      continue;
    }
    if (trimmed(line).rfind('|', 0) != 0) break;
    const std::vector<std::string> c = cells(line);
    static const std::regex pin_name("P([ABF])([0-9]|1[0-5])");
    std::smatch m;
    if (c.size() != 5 || !std::regex_match(c[0], m, pin_name)) {
      ADD_FAILURE() << kGuide << ":" << number << ": not a pin row: " << line;
      continue;
    }
    rows.push_back({m[1].str()[0], std::stoi(m[2].str()), c[1], c[2], c[3], number});
  }
  return rows;
}

std::vector<Row> guide_table() {
  std::ifstream guide(kGuide);
  EXPECT_TRUE(guide) << "cannot open " << kGuide;
  return pin_table(guide);
}

// ---------------------------------------------------------------- pin states

// What the registers say about a pin. The alternate function counts only in
// alternate-function mode, the output type only as an output: elsewhere both
// must be at their reset value 0, so the table's word covers the whole pin.
struct PinState {
  uint32_t mode = 0, af = 0, pull = 0, open_drain = 0;
  friend bool operator==(const PinState&, const PinState&) = default;
  friend bool operator<(const PinState& a, const PinState& b) {
    return std::tie(a.mode, a.af, a.pull, a.open_drain) <
           std::tie(b.mode, b.af, b.pull, b.open_drain);
  }
};

constexpr uint32_t kInput = chip_facts::selection("GPIOA", "MODER", "MODER0", "INPUT");
constexpr uint32_t kOutput = chip_facts::selection("GPIOA", "MODER", "MODER0", "OUTPUT");
constexpr uint32_t kAlternate = chip_facts::selection("GPIOA", "MODER", "MODER0", "ALTERNATE");
constexpr uint32_t kAnalog = chip_facts::selection("GPIOA", "MODER", "MODER0", "ANALOG");
constexpr uint32_t kPullNone = chip_facts::selection("GPIOA", "PUPDR", "PUPDR0", "NONE");
constexpr uint32_t kPullUp = chip_facts::selection("GPIOA", "PUPDR", "PUPDR0", "UP");
constexpr uint32_t kPullDown = chip_facts::selection("GPIOA", "PUPDR", "PUPDR0", "DOWN");

std::string describe(const PinState& s) {
  std::string text;
  if (s.mode == kInput) text = "input";
  if (s.mode == kOutput) text = s.open_drain ? "open-drain output" : "output";
  if (s.mode == kAlternate) text = "alternate function " + std::to_string(s.af);
  if (s.mode == kAnalog) text = "analog";
  if (s.mode != kOutput && s.open_drain) text += ", open-drain bit set";
  if (s.mode != kAlternate && s.af != 0) text += ", AF" + std::to_string(s.af);
  const char* pulls[] = {"none", "up", "down", "reserved"};
  return text + ", pull " + pulls[s.pull & 3u];
}

// A mode word of the table at the start of `text`; `oscillator` tells the
// oscillator input apart from analog, which it is to the GPIO.
std::optional<PinState> mode_word(const std::string& text, bool* oscillator = nullptr) {
  static const std::regex alternate("^alternate function ([0-9]|1[0-5])\\b");
  std::smatch m;
  PinState s;
  auto starts = [&](const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    return text.compare(0, n, word) == 0 && (text.size() == n || !std::isalnum(text[n]));
  };
  if (oscillator) *oscillator = false;
  if (std::regex_search(text, m, alternate)) {
    s.mode = kAlternate;
    s.af = static_cast<uint32_t>(std::stoi(m[1].str()));
  } else if (starts("open-drain output")) {
    s.mode = kOutput;
    s.open_drain = 1;
  } else if (starts("oscillator input")) {
    s.mode = kAnalog;  // the pin stays in its reset mode; the clock controller takes it
    if (oscillator) *oscillator = true;
  } else if (starts("output")) {
    s.mode = kOutput;
  } else if (starts("input")) {
    s.mode = kInput;
  } else if (starts("analog")) {
    s.mode = kAnalog;
  } else {
    return std::nullopt;
  }
  return s;
}

std::optional<uint32_t> pull_word(const std::string& text) {
  for (const auto& [word, value] :
       {std::pair{"none", kPullNone}, std::pair{"up", kPullUp}, std::pair{"down", kPullDown}}) {
    const std::string w = word;
    if (text.compare(0, w.size(), w) == 0 &&
        (text.size() == w.size() || !std::isalnum(text[w.size()])))
      return value;
  }
  return std::nullopt;
}

// What a row claims: the state while measuring (the mode cell up to its first
// ';') and the states it may take at times (each piece after a ';' that starts
// with a mode word; the pull stays).
struct Claim {
  PinState measuring;
  std::vector<PinState> at_times;
  bool oscillator = false;
};

std::optional<Claim> claim_of(const Row& row, std::string& why) {
  const std::optional<uint32_t> pull = pull_word(row.pull);
  if (!pull) {
    why = "pull cell does not start with none, up or down: " + row.pull;
    return std::nullopt;
  }
  std::vector<std::string> pieces;
  std::stringstream in(row.mode);
  for (std::string piece; std::getline(in, piece, ';');) pieces.push_back(trimmed(piece));
  Claim claim;
  const std::optional<PinState> first = mode_word(pieces.front(), &claim.oscillator);
  if (!first) {
    why = "mode cell does not start with a mode: " + row.mode;
    return std::nullopt;
  }
  claim.measuring = *first;
  claim.measuring.pull = *pull;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (std::optional<PinState> other = mode_word(pieces[i])) {
      other->pull = *pull;
      claim.at_times.push_back(*other);
    }
  }
  return claim;
}

// ---------------------------------------------------------------- the board

struct Port {
  char letter;
  sim::GpioPort& (sim::Stm32g431::*gpio)();
  uint32_t moder_reset, otyper_reset, pupdr_reset, afrl_reset, afrh_reset;
};

template <size_t N>
constexpr Port port_facts(char letter, sim::GpioPort& (sim::Stm32g431::*gpio)(),
                          const char (&name)[N]) {
  return {letter,
          gpio,
          chip_facts::reg(name, "MODER").reset,
          chip_facts::reg(name, "OTYPER").reset,
          chip_facts::reg(name, "PUPDR").reset,
          chip_facts::reg(name, "AFRL").reset,
          chip_facts::reg(name, "AFRH").reset};
}

const std::array<Port, 3> kPorts{port_facts('A', &sim::Stm32g431::gpioa, "GPIOA"),
                                 port_facts('B', &sim::Stm32g431::gpiob, "GPIOB"),
                                 port_facts('F', &sim::Stm32g431::gpiof, "GPIOF")};

// The same offsets in every port.
constexpr uint32_t kModer = chip_facts::reg("GPIOA", "MODER").offset;
constexpr uint32_t kOtyper = chip_facts::reg("GPIOA", "OTYPER").offset;
constexpr uint32_t kPupdr = chip_facts::reg("GPIOA", "PUPDR").offset;
constexpr uint32_t kAfrl = chip_facts::reg("GPIOA", "AFRL").offset;
constexpr uint32_t kAfrh = chip_facts::reg("GPIOA", "AFRH").offset;

struct PortRegisters {
  uint32_t moder, otyper, pupdr, afrl, afrh;
  PinState pin(int n) const {
    PinState s;
    s.mode = (moder >> (2 * n)) & 3u;
    s.pull = (pupdr >> (2 * n)) & 3u;
    s.open_drain = (otyper >> n) & 1u;
    s.af = ((n < 8 ? afrl : afrh) >> (4 * (n % 8))) & 0xFu;
    return s;
  }
};

PortRegisters read_port(sim::GpioPort& gpio) {
  return {gpio.read(kModer, 4), gpio.read(kOtyper, 4), gpio.read(kPupdr, 4), gpio.read(kAfrl, 4),
          gpio.read(kAfrh, 4)};
}

PinState reset_state(const Port& p, int n) {
  return PortRegisters{p.moder_reset, p.otyper_reset, p.pupdr_reset, p.afrl_reset, p.afrh_reset}
      .pin(n);
}

// What the firmware left on the pins while it measured: how often each pin was
// seen in each state, and whether the oscillator input ran in bypass mode.
struct Observation {
  std::map<std::string, std::map<PinState, int>> states;  // by pin name
  int samples = 0;
  bool hse_bypass_running = false;
  std::string clock_source;
  std::vector<std::string> faults;
};

struct Board {
  const char* name;
  sim::TurboWiring turbo;
  bool external_reference;
  friend void PrintTo(const Board& b, std::ostream* os) { *os << b.name; }
};

// Boots the counter with signals on both inputs, lets it show results for a
// while and samples every port every 97 us for 1.5 s: the display writes, the
// key sampling and the strobe arm all fall into that stretch.
Observation observe(const Board& board) {
  sim::InstrumentConfig config;
  config.turbo = board.turbo;
  if (board.external_reference) config.external_reference = sim::ReferenceSource{10e6};
  config.f1 = sim::F1Signal{1e6};
  config.pps = sim::PpsConfig{};
  config.display.size = sim::DisplaySize::Size16x4;
  sim::Instrument counter(config);
  counter.power_on();
  counter.run_for(counter_checks::kStartup + 2 * kSecond);

  Observation seen;
  for (sim::Picoseconds t = 0; t < 1500 * kMillisecond; t += 97 * kMicrosecond) {
    counter.run_for(97 * kMicrosecond);
    for (const Port& p : kPorts) {
      const PortRegisters r = read_port((counter.controller().*p.gpio)());
      for (int n = 0; n < sim::GpioPort::kPins; ++n)
        ++seen.states[std::string("P") + p.letter + std::to_string(n)][r.pin(n)];
    }
    ++seen.samples;
  }
  sim::Rcc& rcc = counter.controller().rcc();
  const uint32_t cr = rcc.read(chip_facts::reg("RCC", "CR").offset, 4);
  const uint32_t bypass_running = chip_facts::field("RCC", "CR", "HSEON").mask() |
                                  chip_facts::field("RCC", "CR", "HSEBYP").mask() |
                                  chip_facts::field("RCC", "CR", "HSERDY").mask();
  seen.hse_bypass_running = (cr & bypass_running) == bypass_running;
  seen.clock_source = counter.clock_state().source;
  for (const auto& f : counter.hardware_faults()) seen.faults.push_back(f.code + ": " + f.detail);
  return seen;
}

const Observation& observed(const Board& board) {
  static std::map<std::string, Observation> cache;
  auto it = cache.find(board.name);
  if (it == cache.end()) it = cache.emplace(board.name, observe(board)).first;
  return it->second;
}

// ---------------------------------------------------------------- the comparison

// The signal a row starts with, in the chip maker's words ("TIM2_CH1: ..."), or "".
std::string signal_name(const Row& row) {
  static const std::regex signal("^([A-Z0-9]+_[A-Z0-9_]+)");
  std::smatch m;
  return std::regex_search(row.signal, m, signal) ? m[1].str() : "";
}

// The alternate function the chip maker's pin data in the fact table gives that
// signal on the row's pin (PA0_TIM2_CH1), if the table has it.
std::optional<uint32_t> pin_data_af(const Row& row) {
  if (signal_name(row).empty()) return std::nullopt;
  const std::string gpio = std::string("GPIO") + row.port;
  const bool high = row.pin >= 8;
  const std::string value = row.name() + "_" + signal_name(row);
  const chip_facts::ValueFact* fact =
      chip_facts::find_value(chip_facts::kTable, gpio.c_str(), high ? "AFRH" : "AFRL",
                             high ? "AFRH8" : "AFRL0", value.c_str());
  if (fact == nullptr) return std::nullopt;
  return fact->value;
}

// One line per pin that disagrees, with all that is wrong about it.
std::vector<std::string> disagreements(const std::vector<Row>& rows, const Observation& seen) {
  std::vector<std::string> out;
  std::map<std::string, int> listed;
  for (const Row& row : rows) {
    std::vector<std::string> wrong;
    if (++listed[row.name()] > 1) wrong.push_back("listed twice");
    std::string why;
    const std::optional<Claim> claim = claim_of(row, why);
    if (!claim) wrong.push_back(why);
    if (claim) {
      const std::string of = " of " + std::to_string(seen.samples) + " samples";
      const std::vector<PinState>& other = claim->at_times;
      int measuring = 0;
      for (const auto& [state, count] : seen.states.at(row.name())) {
        if (state == claim->measuring) measuring = count;
        if (state != claim->measuring &&
            std::find(other.begin(), other.end(), state) == other.end())
          wrong.push_back("was " + describe(state) + " in " + std::to_string(count) + of);
      }
      if (measuring * 2 <= seen.samples)
        wrong.push_back("is " + describe(claim->measuring) + " in only " +
                        std::to_string(measuring) + of);
      if (claim->oscillator && !seen.hse_bypass_running)
        wrong.push_back("is an oscillator input, but the HSE does not run in bypass mode");
      const uint32_t af = claim->measuring.af;
      if (claim->measuring.mode == kAlternate && af != 0 && pin_data_af(row) != af)
        wrong.push_back("the chip fact table's pin data has no alternate function " +
                        std::to_string(af) + " for " + row.name() + " " +
                        (signal_name(row).empty() ? "\"" + row.signal + "\"" : signal_name(row)));
    }
    if (wrong.empty()) continue;
    std::string line = std::string(kGuide) + ":" + std::to_string(row.line) + ": " + row.name() +
                       " (table: " + row.mode + "; pull " + row.pull + ")";
    for (const std::string& w : wrong) line += "; " + w;
    out.push_back(line);
  }
  // A pin the firmware set up (any register field off its reset value at any
  // sample) must be in the table.
  for (const Port& p : kPorts) {
    for (int n = 0; n < sim::GpioPort::kPins; ++n) {
      const std::string name = std::string("P") + p.letter + std::to_string(n);
      if (listed.count(name) != 0) continue;
      std::string states;
      for (const auto& [state, count] : seen.states.at(name))
        if (state != reset_state(p, n)) states += (states.empty() ? "" : " / ") + describe(state);
      if (!states.empty())
        out.push_back(name + " is set up (" + states + "; reset " + describe(reset_state(p, n)) +
                      ") but not in the table of " + kGuide);
    }
  }
  return out;
}

// ---------------------------------------------------------------- the tests

class BoardGuide : public ::testing::TestWithParam<Board> {};

TEST_P(BoardGuide, PinTableIsWhatTheFirmwareSetsUp) {
  const std::vector<Row> rows = guide_table();
  ASSERT_GE(rows.size(), 20u) << "the pin table of " << kGuide << " is missing or cut short";
  const Observation& seen = observed(GetParam());
  ASSERT_EQ(seen.clock_source, "pll-hse") << "the counter must be measuring";
  for (const std::string& d : disagreements(rows, seen)) ADD_FAILURE() << d;
  for (const std::string& f : seen.faults) ADD_FAILURE() << "hardware fault " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, BoardGuide,
    ::testing::Values(Board{"InternalReference", sim::TurboWiring::Open, false},
                      Board{"TurboBridgeExternalReference", sim::TurboWiring::Bridged, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each planted change of the table is one disagreement that names the pin.
struct Planted {
  const char* name;
  const char* pin;
  const char* column;  // mode, pull, signal, or "" to remove the row
  const char* cell;
  friend void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }
};

class PlantedChange : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedChange, IsFound) {
  const Planted& p = GetParam();
  std::vector<Row> rows = guide_table();
  const auto row =
      std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.name() == p.pin; });
  ASSERT_NE(row, rows.end()) << p.pin << " missing from " << kGuide;
  const Observation& seen = observed({"InternalReference", sim::TurboWiring::Open, false});
  ASSERT_TRUE(disagreements(rows, seen).empty()) << "the table must hold before the change";
  const std::string column = p.column;
  if (column.empty()) rows.erase(row);
  if (column == "mode") row->mode = p.cell;
  if (column == "pull") row->pull = p.cell;
  if (column == "signal") row->signal = p.cell;
  const std::vector<std::string> found = disagreements(rows, seen);
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
  EXPECT_NE(found[0].find(p.pin), std::string::npos) << found[0];
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedChange,
    ::testing::Values(Planted{"WrongAlternateFunction", "PA0", "mode", "alternate function 2"},
                      Planted{"WrongPull", "PB6", "pull", "none"},
                      Planted{"PushPullForOpenDrain", "PB7", "mode", "output"},
                      Planted{"AnalogForOutput", "PB4", "mode", "analog"},
                      Planted{"DataLineWithoutItsInputTimes", "PA8", "mode", "output"},
                      Planted{"SignalTheFunctionDoesNotCarry", "PA15", "signal", "TIM2_CH1: F2"},
                      Planted{"RowRemoved", "PB8", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
