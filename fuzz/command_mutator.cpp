#include "command_mutator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "setting_rules.h"

namespace fuzz {
namespace {

// Letters of no setting: queries only, or no command at all.
constexpr char kOtherLetters[] = "OV*MNX\x13";

// A bound of `rule` or one of its neighbours, else any 32-bit value.
uint32_t number_for(const SettingRule& rule, std::minstd_rand& random) {
  if (random() % 4 == 0) return static_cast<uint32_t>(random() << 16 ^ random());
  const parameter_table::Interval& interval = rule.allowed[random() % rule.allowed.size()];
  const uint32_t bound = random() % 2 == 0 ? interval.min : interval.max;
  return bound + static_cast<uint32_t>(random() % 4) - 1u;  // bound - 1 .. bound + 2
}

// The command letter and a number for a random setting with a serial command,
// or a letter of no setting with any number.
std::string letter_and_number(std::minstd_rand& random) {
  static const std::vector<const SettingRule*> settable = [] {
    std::vector<const SettingRule*> rules;
    for (const SettingRule* rule : setting_rules())
      if (rule->letter != 0) rules.push_back(rule);
    return rules;
  }();
  if (random() % 8 == 0) {
    const char letter = kOtherLetters[random() % (sizeof kOtherLetters - 1)];
    return std::to_string(static_cast<int32_t>(random() << 16 ^ random())) + letter;
  }
  const SettingRule& rule = *settable[random() % settable.size()];
  const char letter = random() % 4 == 0 ? static_cast<char>(rule.letter | 0x20) : rule.letter;
  if (random() % 4 == 0) return std::string(1, letter);  // the query
  return std::to_string(number_for(rule, random)) + letter;
}

std::string command(std::minstd_rand& random) {
  std::string text = random() % 4 == 0 ? "\x1b" : ".";
  if (random() % 8 == 0) text += '-';
  return text + letter_and_number(random);
}

}  // namespace

size_t insert_command(uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random) {
  const std::string text = command(random);
  if (text.size() > max_size) return size;
  // Where the input is full, its end gives way, not the command.
  const size_t at = std::min<size_t>(random() % (size + 1), max_size - text.size());
  std::vector<uint8_t> result(data, data + at);
  result.insert(result.end(), text.begin(), text.end());
  result.insert(result.end(), data + at, data + size);
  result.resize(std::min(result.size(), max_size));
  std::copy(result.begin(), result.end(), data);
  return result.size();
}

}  // namespace fuzz

// The harnesses' mutator: half of the time libFuzzer's own mutations, else one
// whole command inserted.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
  return fuzz::insert_command(data, size, max_size, random);
}
