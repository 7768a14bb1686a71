// Interrupt controller of the Cortex-M4 as the counter uses it: enable, pending
// and active bits of the external interrupts, their priority bytes (upper four
// bits implemented), the system handler priorities and the priority grouping
// of SCB.AIRCR, and the pending state of NMI and SysTick. Flags of peripherals
// stay in the peripherals; a model pends its interrupt line here when its flag
// is set and the interrupt is enabled. Not modelled: sub-priority ordering
// beyond exception number, BASEPRI, FAULTMASK, the vector table offset.
#pragma once

#include <array>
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

class Nvic {
 public:
  void reset();

  void set_pending(int exception);
  void clear_pending(int exception);
  bool pending(int exception) const { return pending_[exception]; }
  bool active(int exception) const { return active_[exception]; }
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
  static void set_bit(std::array<uint64_t, 2>& bits, int exception, bool value);
  template <typename Visit>
  static void for_each(const std::array<uint64_t, 2>& bits, Visit visit);

  std::array<bool, kExceptionCount> enabled_{};
  std::array<bool, kExceptionCount> pending_{};
  std::array<bool, kExceptionCount> active_{};
  std::array<uint8_t, kIrqCount> irq_priority_{};
  std::array<uint8_t, 12> system_priority_{};  // exceptions 4..15
  // The pending and active exceptions as bit sets, so that the check made at every
  // board call visits only those.
  std::array<uint64_t, 2> pending_bits_{};
  std::array<uint64_t, 2> active_bits_{};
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
