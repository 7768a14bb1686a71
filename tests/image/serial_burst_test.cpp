// Set commands sent as one burst at 115200 baud without pacing, on both cores.
// Each command waits some 5 ms for its EEPROM write while the host goes on
// sending, so a long burst overflows the receive ring and bytes are lost; the
// commands they fell into must be dropped whole. Every value the counter
// stores, at any moment, must then be one that was sent for that setting,
// written in the order sent, and RAM must hold what the EEPROM holds. A burst
// that fits the ring and commands sent one at a time are carried out whole.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "counter_checks.h"
#include "image_test_support.h"
#include "parameter_table.h"

namespace image_tests {
namespace {

using sim::kMillisecond;
using sim::kSecond;
using sim::Picoseconds;
using Bytes = std::vector<uint8_t>;

struct Core {
  const char* name;
  bool image;
};

void PrintTo(const Core& c, std::ostream* os) {
  *os << c.name;
}

struct Command {
  char letter;
  uint32_t value;
  size_t begin;  // offset of its start character in the burst
  size_t end;    // one past its letter
};

// Settings whose commands assign and store the number as sent, each with values
// that grow along the burst: a value stored belongs to one command only.
struct Series {
  char letter;
  uint32_t first;
  uint32_t step;
};
constexpr Series kSeries[] = {{'A', 100, 7}, {'B', 200, 11}, {'C', 3000, 13}, {'D', 4000, 17},
                              {'P', 1, 3},   {'Q', 2, 5},    {'L', 50, 9},    {'I', 10, 1},
                              {'J', 20, 2},  {'K', 10, 1}};

// The commands of the series in turn, as many as fit `length` bytes.
std::vector<Command> burst_of(size_t length) {
  std::vector<Command> commands;
  size_t at = 0;
  for (size_t i = 0;; ++i) {
    const Series& s = kSeries[i % std::size(kSeries)];
    const uint32_t value = s.first + s.step * static_cast<uint32_t>(i / std::size(kSeries));
    const size_t size = 1 + std::to_string(value).size() + 1;
    if (at + size > length) return commands;
    commands.push_back({s.letter, value, at, at + size});
    at += size;
  }
}

std::string text_of(const std::vector<Command>& commands) {
  std::string text;
  for (const Command& c : commands) text += "." + std::to_string(c.value) + c.letter;
  return text;
}

const parameter_table::Setting& setting_of(char letter) {
  const auto& all = parameter_table::settings();
  return *std::ranges::find_if(all, [letter](const auto& s) { return s.letter == letter; });
}

bool in_burst(char letter) {
  return std::ranges::any_of(kSeries, [letter](const Series& s) { return s.letter == letter; });
}

// The setting of the burst whose slot holds `address`.
std::optional<char> letter_at(uint16_t address) {
  for (const Series& s : kSeries) {
    const auto& slot = *setting_of(s.letter).slot;
    if (address >= slot.address && address < slot.address + slot.width) return s.letter;
  }
  return std::nullopt;
}

class SerialBurst : public ::testing::TestWithParam<Core> {
 protected:
  void SetUp() override {
    if (GetParam().image) SKIP_WITHOUT_IMAGE();
    sim::InstrumentConfig config;
    counter_.emplace(GetParam().image ? on_image(config) : config);
    counter_->power_on();
    counter_->run_for(counter_checks::kStartup);
    send_paced(".0R");  // no measured values on the line, only replies
    counter_->serial().take_received();
    before_ = counter_->eeprom().contents();
    cycles_before_ = counter_->eeprom().write_cycles().size();
  }

  // Sends `text` and runs until the host has sent it and the counter has had
  // time to carry it out and answer.
  void send_paced(const std::string& text, Picoseconds after = 100 * kMillisecond) {
    counter_->serial().send(text);
    ASSERT_TRUE(counter_->run_until([this] { return !counter_->serial().sending(); }, kSecond));
    counter_->run_for(after);
  }

  // The value of each setting of the burst in RAM, asked for over the line.
  std::map<char, uint32_t> queried() {
    std::string queries;
    for (const Series& s : kSeries) queries += std::string(".") + s.letter;
    counter_->serial().take_received();
    send_paced(queries);
    std::map<char, uint32_t> values;
    for (const std::string& line : counter_->serial().lines()) {
      EXPECT_GE(line.size(), 2u) << line;
      if (line.size() >= 2 && in_burst(line[0])) values[line[0]] = std::stoul(line.substr(1));
    }
    EXPECT_EQ(values.size(), std::size(kSeries)) << counter_->serial().received();
    return values;
  }

  // For each write cycle since the set-up, the command of `commands` whose
  // value it stored; a failure for a cycle that stored anything else.
  std::vector<size_t> commands_stored(const std::vector<Command>& commands) {
    std::vector<size_t> stored;
    const auto& cycles = counter_->eeprom().write_cycles();
    for (size_t i = cycles_before_; i < cycles.size(); ++i) {
      const auto& bytes = cycles[i].bytes;
      const auto letter = letter_at(bytes.front().address);
      if (!letter || bytes.front().address != setting_of(*letter).slot->address ||
          bytes.size() != setting_of(*letter).slot->width) {
        ADD_FAILURE() << "write cycle at " << sim::ps_to_seconds(cycles[i].start) << " s of "
                      << bytes.size() << " bytes at " << bytes.front().address
                      << ": no whole slot of a setting sent";
        continue;
      }
      uint32_t value = 0;
      for (size_t b = bytes.size(); b > 0; --b) value = (value << 8) | bytes[b - 1].value;
      const auto sent = std::ranges::find_if(
          commands, [&](const Command& c) { return c.letter == *letter && c.value == value; });
      if (sent == commands.end()) {
        ADD_FAILURE() << setting_of(*letter).name << " = " << value
                      << " stored, a value nobody sent";
        continue;
      }
      stored.push_back(static_cast<size_t>(sent - commands.begin()));
    }
    return stored;
  }

  // RAM as queried equals each slot; every byte outside the slots of the burst
  // is as it was before it.
  void expect_eeprom_as_ram(const std::map<char, uint32_t>& ram) {
    const Bytes& now = counter_->eeprom().contents();
    ASSERT_EQ(now.size(), before_.size());
    for (const Series& s : kSeries) {
      const auto& setting = setting_of(s.letter);
      const auto stored = parameter_table::stored_value(*setting.slot, now.data());
      const auto found = ram.find(s.letter);
      if (found != ram.end()) EXPECT_EQ(stored, found->second) << setting.name;
    }
    for (uint16_t address = 0; address < now.size(); ++address)
      if (!letter_at(address)) EXPECT_EQ(now[address], before_[address]) << "address " << address;
  }

  std::optional<sim::Instrument> counter_;
  Bytes before_;
  size_t cycles_before_ = 0;
};

// 800 bytes: the ring takes the first 255 and loses most of the rest, in pieces.
TEST_P(SerialBurst, LongBurstStoresOnlyValuesSentInTheOrderSent) {
  const std::vector<Command> commands = burst_of(800);
  const std::string burst = text_of(commands);
  ASSERT_GE(burst.size(), 790u);
  std::map<char, uint32_t> previous;
  for (const Series& s : kSeries) {
    const auto& setting = setting_of(s.letter);
    previous[s.letter] =
        static_cast<uint32_t>(parameter_table::stored_value(*setting.slot, before_.data()));
  }

  send_paced(burst, 2 * kSecond);
  const std::vector<size_t> stored = commands_stored(commands);
  EXPECT_TRUE(std::ranges::is_sorted(stored) && std::ranges::adjacent_find(stored) == stored.end())
      << "stored out of the order sent, or one command twice";
  // Nothing of the first 255 bytes is lost: each command within them is stored.
  for (size_t i = 0; i < commands.size() && commands[i].end <= 255; ++i)
    EXPECT_TRUE(std::ranges::find(stored, i) != stored.end())
        << "." << commands[i].value << commands[i].letter << " at byte " << commands[i].begin;
  EXPECT_LT(stored.size(), commands.size()) << "the burst lost no byte; it tests nothing";

  const std::map<char, uint32_t> ram = queried();
  for (const auto& [letter, value] : ram) {
    const auto last = std::ranges::find_if(stored.rbegin(), stored.rend(),
                                           [&](size_t i) { return commands[i].letter == letter; });
    EXPECT_EQ(value, last == stored.rend() ? previous[letter] : commands[*last].value)
        << setting_of(letter).name << ": the last value stored, or the one before the burst";
  }
  expect_eeprom_as_ram(ram);

  // The next command after the burst is carried out as sent.
  send_paced(".24000A");
  counter_->serial().take_received();
  send_paced(".A");
  EXPECT_EQ(counter_->serial().received(), "A24000\r\n");
  counter_checks::expect_no_hardware_fault(*counter_);
}

// 250 bytes fit the ring: every command is stored, in the order sent.
TEST_P(SerialBurst, BurstThatFitsTheRingIsCarriedOutWhole) {
  const std::vector<Command> commands = burst_of(250);
  send_paced(text_of(commands), kSecond);
  std::vector<size_t> all(commands.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(commands_stored(commands), all);
  const std::map<char, uint32_t> ram = queried();
  for (const Series& s : kSeries) {
    const auto last = std::ranges::find_if(commands.rbegin(), commands.rend(),
                                           [&](const Command& c) { return c.letter == s.letter; });
    EXPECT_EQ(ram.at(s.letter), last->value) << setting_of(s.letter).name;
  }
  expect_eeprom_as_ram(ram);
  counter_checks::expect_no_hardware_fault(*counter_);
}

// Commands sent one at a time, each after the last was carried out, every kind
// of byte among them: the replies and the EEPROM are exactly what each command
// gives on its own.
TEST_P(SerialBurst, PacedCommandsAreCarriedOutExactly) {
  struct Step {
    std::string send;
    std::string replies;
  };
  const std::string kEsc = "\x1b";
  const std::vector<Step> steps = {
      {".250A", ""},
      {kEsc + "1234b\r\n", ""},
      {".a", "A250\r\n"},
      {".1,2,34C.C", "C34\r\n"},
      {".-7D.D", "D7\r\n"},
      {".25000A.A", "A250\r\n"},
      {"1000A.A", "A250\r\n"},
      {".2000\rA.A", "A250\r\n"},
      {".-250O.O", "O-250\r\n"},
      {kEsc + "\x13", ""},  // Ctrl-S
      {".40K.K.9999L.L", "K40\r\nL9999\r\n"},
      {".V.*.X", "QUARLO-G431 V1.4\r\n*\r\n"},
  };
  std::string replies;
  for (const Step& step : steps) {
    send_paced(step.send);
    replies += step.replies;
  }
  EXPECT_EQ(counter_->serial().received(), replies);

  Bytes expected = before_;
  const auto put = [&expected](uint16_t address, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) expected[address + i] = uint8_t(value >> (8 * i));
  };
  put(32, 250, 4);                          // A
  put(52, 1234, 4);                         // B
  put(36, 34, 4);                           // C
  put(56, 7, 4);                            // D
  put(80, static_cast<uint32_t>(-250), 4);  // the internal offset, by ESC Ctrl-S
  put(84, 0, 4);                            // the external offset, by ESC Ctrl-S
  put(129, 40, 1);                          // K
  put(130, 9999, 2);                        // L
  EXPECT_EQ(counter_->eeprom().contents(), expected);
  // One write cycle for each value stored, two for ESC Ctrl-S.
  EXPECT_EQ(counter_->eeprom().write_cycles().size() - cycles_before_, 8u);
  counter_checks::expect_no_hardware_fault(*counter_);
}

INSTANTIATE_TEST_SUITE_P(Cores, SerialBurst,
                         ::testing::Values(Core{"Host", false}, Core{"Image", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace image_tests
