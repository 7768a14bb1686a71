// Interrupt controller of the Cortex-M4 as the counter uses it: enable, pending
// and active bits of the external interrupts, their priority bytes (upper four
// bits implemented), the system handler priorities and the priority grouping
// of SCB.AIRCR, and the pending state of NMI and SysTick. Flags of peripherals
// stay in the peripherals; a model pends its interrupt line here when its flag
// is set and the interrupt is enabled. Not modelled: sub-priority ordering
// beyond exception number, BASEPRI, FAULTMASK, the vector table offset. The
// register views on the bus are in nvic_registers.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "g431_facts.h"

namespace sim {

// Exception numbers: an interrupt's IRQn plus 16, as the architecture numbers
// them; the core's exceptions have negative IRQn.
inline constexpr int kFirstIrqException = 16;
inline constexpr int kExceptionNmi = kFirstIrqException + chip_facts::irq("NonMaskableInt");
inline constexpr int kExceptionHardFault = kFirstIrqException + chip_facts::irq("HardFault");
inline constexpr int kExceptionSysTick = kFirstIrqException + chip_facts::irq("SysTick");
// The first exception whose priority software sets (SCB.SHP's first byte).
inline constexpr int kFirstSystemHandler = kFirstIrqException + chip_facts::irq("MemoryManagement");

// The part's interrupts: up to the highest number the vendor data lists.
constexpr int irq_count() {
  int highest = -1;
  for (const chip_facts::InterruptFact& i : chip_facts::kInterrupts)
    highest = i.number > highest ? i.number : highest;
  return highest + 1;
}
inline constexpr int kIrqCount = irq_count();
// The bits of a priority byte the part implements.
inline constexpr uint8_t kPriorityBits = chip_facts::field("NVIC", "IPR0", "PRI_0").mask();
inline constexpr int kExceptionCount = kFirstIrqException + kIrqCount;
inline constexpr int kThreadPriority = 1 << 16;  // below every exception

// A set of exception numbers as bits, visited lowest number first: the check made
// at every board call looks at pending and active exceptions only.
class ExceptionSet {
 public:
  bool test(int e) const { return (words_[e / 64] >> (e % 64)) & 1u; }
  void set(int e, bool value) {
    const uint64_t mask = uint64_t{1} << (e % 64);
    words_[e / 64] = value ? words_[e / 64] | mask : words_[e / 64] & ~mask;
  }
  bool empty() const { return (words_[0] | words_[1]) == 0; }
  bool intersects(const ExceptionSet& other) const {
    return ((words_[0] & other.words_[0]) | (words_[1] & other.words_[1])) != 0;
  }
  template <typename Visit>
  void for_each(Visit visit) const {
    for (int word = 0; word < 2; ++word) {
      for (uint64_t rest = words_[word]; rest != 0; rest &= rest - 1)
        visit(word * 64 + std::countr_zero(rest));
    }
  }

 private:
  std::array<uint64_t, 2> words_{};
};
static_assert(kExceptionCount <= 128);

class Nvic {
 public:
  Nvic();
  void reset();

  void set_pending(int exception) { pending_.set(exception, true); }
  void clear_pending(int exception) { pending_.set(exception, false); }
  bool pending(int exception) const { return pending_.test(exception); }
  // System exceptions the counter uses cannot be disabled.
  bool enabled(int exception) const { return enabled_.test(exception); }
  void set_enabled(int irq, bool enabled) { enabled_.set(kFirstIrqException + irq, enabled); }
  bool active(int exception) const { return active_.test(exception); }
  // Some exception is pending and enabled: only then can one be taken.
  bool any_pending_enabled() const { return pending_.intersects(enabled_); }

  // Priority bytes as the registers hold them (upper four bits).
  uint8_t irq_priority(int irq) const { return irq_priority_[irq]; }
  void set_irq_priority(int irq, uint8_t byte) { irq_priority_[irq] = byte & kPriorityBits; }
  // Exceptions 4..15 (SCB.SHP).
  uint8_t system_priority(int exception) const {
    return system_priority_[exception - kFirstSystemHandler];
  }
  void set_system_priority(int exception, uint8_t byte) {
    system_priority_[exception - kFirstSystemHandler] = byte & kPriorityBits;
  }
  uint32_t priority_grouping() const { return prigroup_; }
  void set_priority_grouping(uint32_t prigroup) { prigroup_ = prigroup & kPrigroupValues; }

  // Group priority used for pre-emption: negative for NMI and HardFault.
  int group_priority(int exception) const;
  // Priority of the code running now, with PRIMASK applied.
  int execution_priority(bool primask) const;
  // The pending, enabled exception that would pre-empt now, if any.
  std::optional<int> next_to_take(bool primask) const;

  void activate(int exception);
  void deactivate(int exception) { active_.set(exception, false); }

 private:
  static constexpr uint32_t kPrigroupValues =
      chip_facts::field("SCB", "AIRCR", "PRIGROUP").mask() >>
      chip_facts::field("SCB", "AIRCR", "PRIGROUP").offset;

  uint8_t priority_byte(int exception) const;

  ExceptionSet enabled_;
  ExceptionSet pending_;
  ExceptionSet active_;
  std::array<uint8_t, kIrqCount> irq_priority_{};
  std::array<uint8_t, kFirstIrqException - kFirstSystemHandler> system_priority_{};  // 4..15
  uint32_t prigroup_ = 0;
};

}  // namespace sim
