// An ARM executable as a flash programmer sees it: the bytes of each loaded
// segment at its load address (initialised data lies in flash and is copied to
// RAM by the start-up code), and the symbol table, by which the simulator reads
// the firmware's variables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class ElfImage {
 public:
  struct Segment {
    uint32_t load_address;
    std::vector<uint8_t> bytes;
  };
  struct Symbol {
    uint32_t address;
    uint32_t size;
  };

  // Reads a 32-bit little-endian ARM executable; throws std::runtime_error
  // saying what is wrong with it.
  static ElfImage load(const std::filesystem::path& path);
  static ElfImage parse(const std::vector<uint8_t>& file);

  const std::vector<Segment>& segments() const { return segments_; }
  std::optional<Symbol> symbol(std::string_view name) const;
  uint32_t entry() const { return entry_; }
  // The 32-bit word at `address` of a loaded segment (the vector table), if any.
  std::optional<uint32_t> word_at(uint32_t address) const;

 private:
  std::vector<Segment> segments_;
  std::map<std::string, Symbol, std::less<>> symbols_;
  uint32_t entry_ = 0;
};

}  // namespace sim
