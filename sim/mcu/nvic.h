// Interrupt controller of the Cortex-M4 as the counter uses it: enable, pending
// and active bits of the external interrupts, their priority bytes (upper four
// bits implemented), the system handler priorities and the priority grouping
// of SCB.AIRCR, and the pending state of NMI and SysTick. Flags of peripherals
// stay in the peripherals; a model pends its interrupt line here when its flag
// is set and the interrupt is enabled. Not modelled: sub-priority ordering
// beyond exception number, BASEPRI, FAULTMASK, the vector table offset.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "peripheral.h"

namespace sim {

inline constexpr int kExceptionNmi = 2;
inline constexpr int kExceptionHardFault = 3;
inline constexpr int kExceptionSysTick = 15;
inline constexpr int kFirstIrqException = 16;
inline constexpr int kIrqCount = 102;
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
  void reset();

  void set_pending(int exception);
  void clear_pending(int exception);
  bool pending(int exception) const { return pending_.test(exception); }
  bool enabled(int exception) const;

  // Group priority used for pre-emption: negative for NMI and HardFault.
  int group_priority(int exception) const;
  // Priority of the code running now, with PRIMASK applied.
  int execution_priority(bool primask) const;
  // The pending, enabled exception that would pre-empt now, if any.
  std::optional<int> next_to_take(bool primask) const;
  bool any_pending_enabled() const;

  void activate(int exception);
  void deactivate(int exception);

  // Register views, by byte offset from the NVIC base (0xE000E100) and SCB base.
  uint32_t read_nvic(uint32_t offset, unsigned width) const;
  void write_nvic(uint32_t offset, uint32_t value, unsigned width);
  uint32_t read_scb(uint32_t offset, unsigned width) const;
  void write_scb(uint32_t offset, uint32_t value, unsigned width);

 private:
  uint8_t priority_byte(int exception) const;

  ExceptionSet enabled_;
  ExceptionSet pending_;
  ExceptionSet active_;
  std::array<uint8_t, kIrqCount> irq_priority_{};
  std::array<uint8_t, 12> system_priority_{};  // exceptions 4..15
  uint32_t prigroup_ = 0;
  uint32_t scb_ccr_ = 0x200;
  uint32_t scb_cpacr_ = 0;
  uint32_t scb_vtor_ = 0;
};

// The NVIC and SCB register blocks as peripherals on the bus.
class NvicRegisters : public Peripheral {
 public:
  explicit NvicRegisters(Nvic& nvic) : nvic_(nvic) {}
  std::string name() const override { return "NVIC"; }
  uint32_t read(uint32_t offset, unsigned width) override { return nvic_.read_nvic(offset, width); }
  void write(uint32_t offset, uint32_t value, unsigned width) override {
    nvic_.write_nvic(offset, value, width);
  }
  void reset() override {}

 private:
  Nvic& nvic_;
};

class ScbRegisters : public Peripheral {
 public:
  explicit ScbRegisters(Nvic& nvic) : nvic_(nvic) {}
  std::string name() const override { return "SCB"; }
  uint32_t read(uint32_t offset, unsigned width) override { return nvic_.read_scb(offset, width); }
  void write(uint32_t offset, uint32_t value, unsigned width) override {
    nvic_.write_scb(offset, value, width);
  }
  void reset() override {}

 private:
  Nvic& nvic_;
};

}  // namespace sim
