// The flash interface and the power controller, as far as the clock tree
// depends on them: wait states, voltage range and boost mode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "g431_facts.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

// FLASH_ACR with the latency field; other flash registers are stored (the key
// registers read 0). Programming and erasing are not modelled.
class FlashInterface : public QuietRegisters {
 public:
  explicit FlashInterface(const SimContext& context);
  std::string name() const override { return "FLASH"; }
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;
  uint32_t latency() const;
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  std::optional<uint32_t> peek(uint32_t offset, unsigned width) const override;
  void no_register(uint32_t offset, unsigned width) const override;

  const SimContext& context_;
  uint32_t acr_ = 0, sr_ = 0, cr_ = 0, eccr_ = 0, optr_ = 0;
  std::function<void()> listener_;
};

// PWR: voltage scaling (CR1.VOS, SR2.VOSF) and boost mode (CR5.R1MODE = 0), CR3;
// the other control and pull registers are stored only.
class PowerControl : public QuietRegisters {
 public:
  explicit PowerControl(const SimContext& context);
  std::string name() const override { return "PWR"; }
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;
  bool boost_mode() const;
  // Voltage range 2 (low power, HCLK up to 26 MHz).
  bool range2() const;
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  static constexpr size_t kWords = chip_facts::reg("PWR", "CR5").offset / 4 + 1;  // CR1 .. CR5
  std::optional<uint32_t> peek(uint32_t offset, unsigned width) const override;
  void no_register(uint32_t offset, unsigned width) const override;

  const SimContext& context_;
  std::array<uint32_t, kWords> regs_{};
  std::function<void()> listener_;
};

}  // namespace sim
