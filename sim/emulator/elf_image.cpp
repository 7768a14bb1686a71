/*
 * Turns the bytes of an ELF file into load segments, a symbol map and the entry address. load()
 * reads the file and adds its path to error messages; parse() checks the header first, since the
 * later table walks rely on the entry sizes it confirms. Reads of ELF structures go through a
 * bounds-checked copy, so a truncated file ends in an exception.
 */
#include "elf_image.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sim {
namespace {

// A struct of the file at `offset`, if the file holds it whole.
template <typename T>
T read_at(const std::vector<uint8_t>& file, uint64_t offset) {
  // Subtracting after the first test avoids a sum that could wrap for a huge offset.
  if (offset > file.size() || file.size() - offset < sizeof(T))
    throw std::runtime_error("ELF file cut short at offset " + std::to_string(offset));
  T value;
  // Copied because an offset in the file need not be aligned for T.
  std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

void check_header(const Elf32_Ehdr& header) {
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    throw std::runtime_error("not an ELF file");
  if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    throw std::runtime_error("not a 32-bit little-endian ELF file");
  if (header.e_machine != EM_ARM) throw std::runtime_error("not an ARM executable");
  // parse() steps through the tables by the size of its own structs. A file without section
  // headers is accepted; it merely has no symbols.
  if (header.e_phentsize != sizeof(Elf32_Phdr) ||
      (header.e_shnum != 0 && header.e_shentsize != sizeof(Elf32_Shdr)))
    throw std::runtime_error("ELF header tables of an unknown entry size");
}

}  // namespace

ElfImage ElfImage::load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  // The extra parentheses keep this from being read as a function declaration.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  try {
    return parse(file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

ElfImage ElfImage::parse(const std::vector<uint8_t>& file) {
  const auto header = read_at<Elf32_Ehdr>(file, 0);
  check_header(header);
  ElfImage image;
  image.entry_ = header.e_entry;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    const auto segment =
        read_at<Elf32_Phdr>(file, header.e_phoff + uint64_t{i} * sizeof(Elf32_Phdr));
    // A segment without bytes in the file, such as one for zeroed data alone, has nothing to
    // program.
    if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
    if (segment.p_offset > file.size() || file.size() - segment.p_offset < segment.p_filesz)
      throw std::runtime_error("a segment lies past the end of the file");
    const auto* begin = file.data() + segment.p_offset;
    // The physical address is where the bytes lie in flash; for initialised data the virtual one
    // would be its place in RAM.
    image.segments_.push_back({segment.p_paddr, {begin, begin + segment.p_filesz}});
  }
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    const auto section =
        read_at<Elf32_Shdr>(file, header.e_shoff + uint64_t{i} * sizeof(Elf32_Shdr));
    // A symbol table's sh_link is the index of the section that holds its names.
    if (section.sh_type != SHT_SYMTAB || section.sh_entsize != sizeof(Elf32_Sym)) continue;
    const auto strings =
        read_at<Elf32_Shdr>(file, header.e_shoff + uint64_t{section.sh_link} * sizeof(Elf32_Shdr));
    for (uint64_t at = 0; at + sizeof(Elf32_Sym) <= section.sh_size; at += sizeof(Elf32_Sym)) {
      const auto symbol = read_at<Elf32_Sym>(file, section.sh_offset + at);
      const int type = ELF32_ST_TYPE(symbol.st_info);
      // Objects, functions, and the linker's own symbols (section bounds).
      if (type != STT_OBJECT && type != STT_FUNC && type != STT_NOTYPE) continue;
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) continue;
      const uint64_t name_at = uint64_t{strings.sh_offset} + symbol.st_name;
      // A bad name offset costs only this symbol, not the whole image.
      if (symbol.st_name >= strings.sh_size || name_at >= file.size()) continue;
      const char* name = reinterpret_cast<const char*>(file.data() + name_at);
      // The limit stops a name that lacks its terminator at the end of the file.
      const size_t length = strnlen(name, file.size() - name_at);
      // emplace keeps the first entry, so of two static variables with one name the earlier in the
      // table is found.
      image.symbols_.emplace(std::string(name, length), Symbol{symbol.st_value, symbol.st_size});
    }
  }
  if (image.segments_.empty()) throw std::runtime_error("no segment to load");
  return image;
}

std::optional<ElfImage::Symbol> ElfImage::symbol(std::string_view name) const {
  const auto it = symbols_.find(name);
  if (it == symbols_.end()) return std::nullopt;
  return it->second;
}

std::optional<uint32_t> ElfImage::word_at(uint32_t address) const {
  for (const Segment& segment : segments_) {
    if (address < segment.load_address) continue;
    const uint64_t offset = address - segment.load_address;
    // The whole word must lie in one segment: with 6 bytes, offset 0 is read and offset 4 is not.
    if (offset + 4 > segment.bytes.size()) continue;
    uint32_t word;
    std::memcpy(&word, segment.bytes.data() + offset, 4);
    return word;
  }
  return std::nullopt;
}

}  // namespace sim
