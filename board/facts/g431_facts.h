// The chip fact table as the simulated controller's models use it: a field, a
// register or a selection value by its vendor name. Used in a constant
// expression, a name the table lacks does not compile.
#pragma once

#include "g431_chip_facts.h"

namespace chip_facts {

constexpr const FieldFact& field(const char* peripheral, const char* reg, const char* name) {
  return must(find_field(kTable, peripheral, reg, name));
}

constexpr const RegisterFact& reg(const char* peripheral, const char* name) {
  return must(find_register(kTable, peripheral, name));
}

constexpr uint32_t selection(const char* peripheral, const char* reg, const char* field,
                             const char* name) {
  return must(find_value(kTable, peripheral, reg, field, name)).value;
}

constexpr uint32_t base(const char* peripheral) {
  return must(find_peripheral(kTable, peripheral)).base;
}

constexpr int irq(const char* name) {
  return must(find_interrupt(kTable, name)).number;
}

// The bits of a register's fields in the table, all or only those software may
// write; meant for registers whose fields the list takes whole ("*"), where the
// rest of the register is reserved.
constexpr uint32_t field_bits(const char* peripheral, const char* reg, bool writable_only = false) {
  uint32_t bits = 0;
  for (const FieldFact& f : kFields) {
    const bool writable = f.access != Access::kReadOnly;
    if (same(f.peripheral, peripheral) && same(f.reg, reg) && (writable || !writable_only))
      bits |= f.mask();
  }
  return bits;
}

constexpr uint32_t writable_bits(const char* peripheral, const char* reg) {
  return field_bits(peripheral, reg, true);
}

}  // namespace chip_facts
