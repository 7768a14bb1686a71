// The cells of a 24Cxx EEPROM: the part's geometry (size, page size, block
// bits in the device address), its bytes, the record of its write cycles and
// the image file that holds the contents between runs.
//
// Image file: the raw bytes, address 0 first, exactly the part's size. A
// missing or empty file is a fresh part (every byte 0xFF); a file of another
// size is refused with an exception that names the file and both sizes.
//
// A write cycle programs only the bytes the page buffer received, the other
// cells of the page keep their values. With `writes_fail` set the cycle runs
// (and is recorded) but leaves every cell as it was: worn-out cells. The record
// of write cycles keeps everything unless given a limit; its count of cycles
// is kept whole either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bounded_history.h"
#include "sim_time.h"

namespace sim {

enum class EepromPart : uint8_t { Part24C01, Part24C02, Part24C04, Part24C08, Part24C16 };

struct EepromGeometry {
  size_t size;       // bytes
  size_t page_size;  // bytes a page write can hold; a power of two
  int block_bits;    // low bits of the device address's A2..A0 field that select a 256-byte block
};

EepromGeometry geometry_of(EepromPart part);
// "24C01" ... "24C16".
std::string_view part_name(EepromPart part);
// "24C02" or "24c02" to a part.
std::optional<EepromPart> part_from_name(std::string_view name);

struct EepromWrittenByte {
  uint16_t address;
  uint8_t value;
  friend bool operator==(const EepromWrittenByte&, const EepromWrittenByte&) = default;
};

// One internal write cycle: when it ran, which bytes it was given (ascending
// addresses) and whether the cells took them.
struct EepromWriteCycle {
  Picoseconds start;
  Picoseconds end;
  std::vector<EepromWrittenByte> bytes;
  bool took_effect;
};

class EepromMemory {
 public:
  static constexpr uint8_t kErased = 0xFF;

  explicit EepromMemory(EepromPart part);

  EepromPart part() const { return part_; }
  const EepromGeometry& geometry() const { return geometry_; }
  size_t size() const { return geometry_.size; }

  const std::vector<uint8_t>& contents() const { return cells_; }
  uint8_t at(size_t address) const { return cells_.at(address); }
  // Sets cells directly, as a programmer would (not a write cycle, not recorded).
  // Throws std::out_of_range if the bytes do not fit from `offset` on.
  void write_contents(size_t offset, std::span<const uint8_t> bytes);
  // Every cell back to 0xFF.
  void erase();

  void load_image(const std::filesystem::path& path);
  void save_image(const std::filesystem::path& path) const;

  // Runs one write cycle: records it and, unless writes fail, programs its
  // bytes; true if it did.
  bool program(EepromWriteCycle cycle);
  // The cycles run, the oldest first; with a limit at least the last `limit`.
  const std::vector<EepromWriteCycle>& write_cycles() const { return write_cycles_.entries(); }
  // Every cycle run by this part, those the limit dropped included.
  uint64_t write_cycle_count() const { return write_cycles_.total(); }
  void set_history_limit(size_t limit) { write_cycles_.set_limit(limit); }

  void set_writes_fail(bool fail) { writes_fail_ = fail; }

 private:
  EepromPart part_;
  EepromGeometry geometry_;
  std::vector<uint8_t> cells_;
  BoundedHistory<EepromWriteCycle> write_cycles_;
  bool writes_fail_ = false;
};

}  // namespace sim
