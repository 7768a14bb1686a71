/*
 * Holds the cells of the EEPROM and moves them to and from an image file. A fixed table gives the
 * geometry and name of a part, and the constructor sizes the cells from it. Contents change in two
 * ways: program() applies a write cycle and records it, while write_contents(), erase() and
 * load_image() set cells without leaving a record. Bad sizes and file errors are reported by
 * exceptions.
 */
#include "eeprom_24cxx_memory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

struct PartEntry {
  EepromPart part;
  std::string_view name;
  EepromGeometry geometry;
};

// Indexed by the enum's value in entry(), so the rows must stay in the order of EepromPart. The
// sizes are powers of two, which the protocol relies on when it wraps addresses with size - 1 as a
// mask.
constexpr std::array<PartEntry, 5> kParts = {{
    {EepromPart::Part24C01, "24C01", {128, 8, 0}},
    {EepromPart::Part24C02, "24C02", {256, 8, 0}},
    {EepromPart::Part24C04, "24C04", {512, 16, 1}},
    {EepromPart::Part24C08, "24C08", {1024, 16, 2}},
    {EepromPart::Part24C16, "24C16", {2048, 16, 3}},
}};

const PartEntry& entry(EepromPart part) {
  return kParts.at(static_cast<size_t>(part));
}

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The cast matters because toupper() is undefined for negative values other than EOF, which a
    // plain char above 0x7F can be.
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

std::string image_error(const std::filesystem::path& path, const std::string& what) {
  return "EEPROM image " + path.string() + ": " + what;
}

}  // namespace

EepromGeometry geometry_of(EepromPart part) {
  return entry(part).geometry;
}

std::string_view part_name(EepromPart part) {
  return entry(part).name;
}

std::optional<EepromPart> part_from_name(std::string_view name) {
  for (const PartEntry& e : kParts) {
    if (same_name(e.name, name)) return e.part;
  }
  return std::nullopt;
}

// cells_ takes its length from geometry_, so geometry_ must stay declared ahead of cells_ in the
// class.
EepromMemory::EepromMemory(EepromPart part)
    : part_(part), geometry_(geometry_of(part)), cells_(geometry_.size, kErased) {}

void EepromMemory::write_contents(size_t offset, std::span<const uint8_t> bytes) {
  // Compares with the room left instead of adding offset and length, as the sum could wrap around.
  // In a 256-byte part, offset 250 leaves room for 6 bytes; offset 256 is accepted only with an
  // empty span.
  if (offset > cells_.size() || bytes.size() > cells_.size() - offset) {
    throw std::out_of_range("EEPROM contents: " + std::to_string(bytes.size()) +
                            " bytes at offset " + std::to_string(offset) + " exceed the " +
                            std::to_string(cells_.size()) + " bytes of a " +
                            std::string(part_name(part_)));
  }
  std::ranges::copy(bytes, cells_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void EepromMemory::erase() {
  std::ranges::fill(cells_, kErased);
}

void EepromMemory::load_image(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) {
    erase();
    return;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(image_error(path, "cannot be opened"));
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  if (file.bad()) throw std::runtime_error(image_error(path, "read error"));
  if (bytes.empty()) {  // a file just created, as by touch: nothing stored yet
    erase();
    return;
  }
  if (bytes.size() != cells_.size()) {
    throw std::runtime_error(
        image_error(path, "has " + std::to_string(bytes.size()) + " bytes, expected " +
                              std::to_string(cells_.size()) + " (the size of a " +
                              std::string(part_name(part_)) + ")"));
  }
  // Reached only with exactly the right number of bytes, so a refused file leaves the cells as
  // they were.
  cells_ = bytes;
}

void EepromMemory::save_image(const std::filesystem::path& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error(image_error(path, "cannot be created"));
  file.write(reinterpret_cast<const char*>(cells_.data()),
             static_cast<std::streamsize>(cells_.size()));
  // Closing flushes the buffered bytes, so a failure at that point still shows in the check below;
  // the destructor would swallow it.
  file.close();
  if (!file) throw std::runtime_error(image_error(path, "write error"));
}

bool EepromMemory::program(EepromWriteCycle cycle) {
  cycle.took_effect = !writes_fail_;
  // Copied out because the cycle is moved into the history before the return.
  const bool took_effect = cycle.took_effect;
  if (took_effect) {
    for (const EepromWrittenByte& b : cycle.bytes) cells_.at(b.address) = b.value;
  }
  write_cycles_.push(std::move(cycle));
  return took_effect;
}

}  // namespace sim
