// The chip fact table as the simulated controller's models use it: a field, a
// register or a selection value by its vendor name. Used in a constant
// expression, a name the table lacks does not compile.
#pragma once

#include <stdexcept>

#include "g431_chip_facts.h"

namespace chip_facts {

// A fact the table lacks: not constexpr, so a constant expression that needs it
// does not compile; at run time it throws.
[[noreturn]] inline void fact_missing() {
  throw std::out_of_range("chip fact not in the table");
}

constexpr size_t required(size_t index) {
  if (index == kNoFact) fact_missing();
  return index;
}

constexpr const FieldFact& field(const char* peripheral, const char* reg, const char* name) {
  return kFields[required(field_index(kTable, peripheral, reg, name))];
}

constexpr const RegisterFact& reg(const char* peripheral, const char* name) {
  return kRegisters[required(register_index(kTable, peripheral, name))];
}

constexpr uint32_t selection(const char* peripheral, const char* reg, const char* field,
                             const char* name) {
  return kValues[required(value_index(kTable, peripheral, reg, field, name))].value;
}

constexpr uint32_t base(const char* peripheral) {
  return kPeripherals[required(peripheral_index(kTable, peripheral))].base;
}

constexpr int irq(const char* name) {
  return kInterrupts[required(interrupt_index(kTable, name))].number;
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
