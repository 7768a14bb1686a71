// The shape of the chip fact table (g431_chip_facts.h) and constexpr look-ups in
// it, for the register map's checks on both build sides (C++17) and for the
// simulated controller's models (g431_facts.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace chip_facts {

// Describes a chip's peripherals, registers, fields, values and interrupts as plain constant
// records and finds them by name. A FactTable gathers the five arrays; each index look-up scans
// one of them linearly, comparing names with same(), and yields a position or kNoFact. The find_
// functions wrap these scans and turn the position into a pointer into the table. Nothing here
// allocates or keeps state, so a look-up can run during compilation as well as at run time.
enum class Access : uint8_t { kReadWrite, kReadOnly, kWriteOnly, kWriteOnce, kReadWriteOnce };

struct PeripheralFact {
  const char* name;
  uint32_t base;
  const char* source;
};

struct RegisterFact {
  const char* peripheral;
  const char* name;
  uint32_t offset;
  uint32_t reset;
  Access access;
  const char* source;
};

struct FieldFact {
  const char* peripheral;
  const char* reg;
  const char* name;
  uint8_t offset;
  uint8_t width;
  // field_bits() in g431_facts.h counts every access except kReadOnly as writable, so a new
  // enumerator would count as writable there too.
  Access access;

  constexpr uint32_t mask() const {
    // Shifting a 32-bit one by 32 is undefined, hence the separate case for a full-width field.
    // Width 2 at offset 9 gives (4 - 1) << 9 = 0x600.
    return (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << offset;
  }
  // The value is not cut to the field's width: at width 2 and offset 9, 1 becomes 0x200, but 4
  // becomes 0x800, outside the mask 0x600.
  constexpr uint32_t place(uint32_t value) const { return value << offset; }
};

struct ValueFact {
  const char* peripheral;
  const char* reg;
  const char* field;
  const char* name;
  uint32_t value;
  const char* source;
};

// Interrupt numbers as the IRQn enumeration counts them: core exceptions negative.
struct InterruptFact {
  const char* name;
  int number;
  const char* source;
};

// Borrows the arrays, which must outlive it. The scans trust each count as the only bound, so it
// must not exceed its array's length.
struct FactTable {
  const PeripheralFact* peripherals;
  size_t peripheral_count;
  const RegisterFact* registers;
  size_t register_count;
  const FieldFact* fields;
  size_t field_count;
  const ValueFact* values;
  size_t value_count;
  const InterruptFact* interrupts;
  size_t interrupt_count;
};

constexpr bool same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // Equal only if both strings ended together: "PLL" against "PLLN" stops at the terminator
  // against 'N' and gives false. Both pointers must be non-null.
  return *a == *b;
}

// Look-ups by index; a miss returns kNoFact. Constant evaluation compares no
// pointers here: GCC's null-pointer sanitizer makes such a comparison
// non-constant.
inline constexpr size_t kNoFact = static_cast<size_t>(-1);

constexpr size_t peripheral_index(const FactTable& t, const char* name) {
  for (size_t i = 0; i < t.peripheral_count; ++i) {
    // The first match wins, so a later duplicate name is never found.
    if (same(t.peripherals[i].name, name)) return i;
  }
  return kNoFact;
}

constexpr size_t register_index(const FactTable& t, const char* peripheral, const char* name) {
  for (size_t i = 0; i < t.register_count; ++i) {
    const RegisterFact& r = t.registers[i];
    // Register names repeat between peripherals, as CR1 does in PWR and USART, so both parts must
    // match.
    if (same(r.peripheral, peripheral) && same(r.name, name)) return i;
  }
  return kNoFact;
}

constexpr size_t field_index(const FactTable& t, const char* peripheral, const char* reg,
                             const char* name) {
  for (size_t i = 0; i < t.field_count; ++i) {
    const FieldFact& f = t.fields[i];
    if (same(f.peripheral, peripheral) && same(f.reg, reg) && same(f.name, name)) return i;
  }
  return kNoFact;
}

constexpr size_t value_index(const FactTable& t, const char* peripheral, const char* reg,
                             const char* field, const char* name) {
  for (size_t i = 0; i < t.value_count; ++i) {
    const ValueFact& v = t.values[i];
    // All four parts form the key; leaving one out could return another field's value.
    if (same(v.peripheral, peripheral) && same(v.reg, reg) && same(v.field, field) &&
        same(v.name, name))
      return i;
  }
  return kNoFact;
}

constexpr size_t interrupt_index(const FactTable& t, const char* name) {
  for (size_t i = 0; i < t.interrupt_count; ++i) {
    if (same(t.interrupts[i].name, name)) return i;
  }
  return kNoFact;
}

// The same look-ups as pointers; a miss returns nullptr.
constexpr const PeripheralFact* find_peripheral(const FactTable& t, const char* name) {
  const size_t i = peripheral_index(t, name);
  // Tests the index before forming the address, since kNoFact would point far outside the array.
  return i == kNoFact ? nullptr : &t.peripherals[i];
}

constexpr const RegisterFact* find_register(const FactTable& t, const char* peripheral,
                                            const char* name) {
  const size_t i = register_index(t, peripheral, name);
  return i == kNoFact ? nullptr : &t.registers[i];
}

constexpr const FieldFact* find_field(const FactTable& t, const char* peripheral, const char* reg,
                                      const char* name) {
  const size_t i = field_index(t, peripheral, reg, name);
  return i == kNoFact ? nullptr : &t.fields[i];
}

constexpr const ValueFact* find_value(const FactTable& t, const char* peripheral, const char* reg,
                                      const char* field, const char* name) {
  const size_t i = value_index(t, peripheral, reg, field, name);
  return i == kNoFact ? nullptr : &t.values[i];
}

constexpr const InterruptFact* find_interrupt(const FactTable& t, const char* name) {
  const size_t i = interrupt_index(t, name);
  return i == kNoFact ? nullptr : &t.interrupts[i];
}

}  // namespace chip_facts
