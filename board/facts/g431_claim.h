// A claim is one fact the register map states (a base address, an offset, a bit
// constant, a selection value, an IRQ number, a vector slot) together with where
// the chip fact table keeps that fact. `judge` compares the two; the register
// map's claims (g431_register_claims.h) are judged at compile time on both build
// sides and once more by a host test that names any mismatch.
#pragma once

#include "g431_fact_types.h"
#include "g431_vector_list.h"

namespace chip_facts {

enum class ClaimKind : uint8_t {
  kBase,    // peripheral base address
  kOffset,  // register offset in its peripheral
  kReset,   // register reset value
  kMask,    // bit constant: the fields named, joined with '|', make exactly this mask
  kPos,     // the field's bit offset
  kValue,   // a selection value placed in its field
  kIrq,     // IRQ number (core exceptions negative)
  kVector,  // the vector list's slot of a handler is the interrupt's number
};

struct Claim {
  ClaimKind kind;
  const char* peripheral;  // interrupt name for kIrq and kVector
  const char* reg;         // handler name for kVector
  const char* field;
  const char* name;  // the selection value's name
  int64_t value;
  const char* text;  // what the register map calls it
};

enum class Verdict : uint8_t { kHolds, kMissing, kDiffers };

// The vector list's interrupt slots (IRQ numbers).
struct VectorSlot {
  int irq;
  const char* handler;
  bool defined;  // the part has this interrupt: not ABSENT in the list
};

#define G431_VECTOR_SLOT_START true
#define G431_VECTOR_SLOT_OWN true
#define G431_VECTOR_SLOT_SPARE true
#define G431_VECTOR_SLOT_ABSENT false
#define G431_VECTOR_SLOT_RESERVED false
#define G431_VECTOR_SLOT(slot, name, kind) {slot, #name, G431_VECTOR_SLOT_##kind},
inline constexpr VectorSlot kIrqSlots[] = {G431_IRQ_VECTORS(G431_VECTOR_SLOT)};
inline constexpr VectorSlot kCoreSlots[] = {G431_CORE_VECTORS(G431_VECTOR_SLOT)};
#undef G431_VECTOR_SLOT

// The slot of a handler in the vector list, as an IRQ number; 1000 if absent.
constexpr int64_t vector_irq(const char* handler) {
  for (const VectorSlot& s : kIrqSlots) {
    if (same(s.handler, handler)) return s.irq;
  }
  for (const VectorSlot& s : kCoreSlots) {
    if (same(s.handler, handler)) return s.irq - 16;
  }
  return 1000;
}

// Does the segment [begin, end) of a '|'-joined list name `name`?
constexpr bool same_segment(const char* begin, const char* end, const char* name) {
  while (begin != end && *name != '\0' && *begin == *name) {
    ++begin;
    ++name;
  }
  return begin == end && *name == '\0';
}

// The mask of the fields "A|B|C" of one register; false if one is missing.
constexpr bool joined_mask(const FactTable& t, const char* peripheral, const char* reg,
                           const char* fields, uint32_t& mask) {
  mask = 0;
  const char* begin = fields;
  while (true) {
    const char* end = begin;
    while (*end != '\0' && *end != '|') ++end;
    bool found = false;
    for (size_t i = 0; i < t.field_count; ++i) {
      const FieldFact& f = t.fields[i];
      if (same(f.peripheral, peripheral) && same(f.reg, reg) && same_segment(begin, end, f.name)) {
        mask |= f.mask();
        found = true;
        break;
      }
    }
    if (!found) return false;
    if (*end == '\0') return true;
    begin = end + 1;
  }
}

// What the table says the claimed value is; false if it lacks the fact.
constexpr bool expected(const FactTable& t, const Claim& c, int64_t& value) {
  switch (c.kind) {
    case ClaimKind::kBase: {
      const size_t p = peripheral_index(t, c.peripheral);
      if (p != kNoFact) value = t.peripherals[p].base;
      return p != kNoFact;
    }
    case ClaimKind::kOffset:
    case ClaimKind::kReset: {
      const size_t r = register_index(t, c.peripheral, c.reg);
      if (r != kNoFact)
        value = c.kind == ClaimKind::kOffset ? t.registers[r].offset : t.registers[r].reset;
      return r != kNoFact;
    }
    case ClaimKind::kMask: {
      uint32_t mask = 0;
      const bool found = joined_mask(t, c.peripheral, c.reg, c.field, mask);
      value = mask;
      return found;
    }
    case ClaimKind::kPos: {
      const size_t f = field_index(t, c.peripheral, c.reg, c.field);
      if (f != kNoFact) value = t.fields[f].offset;
      return f != kNoFact;
    }
    case ClaimKind::kValue: {
      const size_t f = field_index(t, c.peripheral, c.reg, c.field);
      const size_t v = value_index(t, c.peripheral, c.reg, c.field, c.name);
      if (f != kNoFact && v != kNoFact) value = t.fields[f].place(t.values[v].value);
      return f != kNoFact && v != kNoFact;
    }
    case ClaimKind::kIrq:
    case ClaimKind::kVector: {
      const size_t i = interrupt_index(t, c.peripheral);
      if (i != kNoFact) value = t.interrupts[i].number;
      return i != kNoFact;
    }
  }
  return false;
}

constexpr Verdict judge(const FactTable& t, const Claim& c) {
  int64_t value = 0;
  if (!expected(t, c, value)) return Verdict::kMissing;
  const int64_t claimed = c.kind == ClaimKind::kVector ? vector_irq(c.reg) : c.value;
  return claimed == value ? Verdict::kHolds : Verdict::kDiffers;
}

// Index of the first claim that does not hold, or `count` if all hold.
constexpr size_t first_failing(const FactTable& t, const Claim* claims, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (judge(t, claims[i]) != Verdict::kHolds) return i;
  }
  return count;
}

// Every slot the vector list fills with a handler of the part is an interrupt of
// the table at that number; returns the first IRQ number that is not, or -1.
constexpr int first_unknown_slot(const FactTable& t) {
  for (const VectorSlot& s : kIrqSlots) {
    if (!s.defined) continue;
    bool known = false;
    for (size_t i = 0; i < t.interrupt_count; ++i) known = known || t.interrupts[i].number == s.irq;
    if (!known) return s.irq;
  }
  return -1;
}

}  // namespace chip_facts
