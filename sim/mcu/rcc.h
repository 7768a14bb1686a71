// Reset and clock control, flash interface and power control of the controller,
// and the clock tree they govern.
//
// Clocks: HSI16 (16 MHz with its own configured error, ready 4 us after HSION),
// the oscillator input PF0 in HSE bypass mode (a signal the board drives; ready
// 2 us after HSEON when a signal is present), the PLL (source, M, N, R; locks
// 40 us after PLLON when its input runs), the system clock switch SW/SWS, and
// HCLK = SYSCLK / HPRE, which clocks the core and, with the APB dividers at 1,
// every timer and USART2. Rates are exact: SYSCLK is the true rate of its source
// times the PLL ratio in force.
//
// Clock security: armed when HSE becomes ready while CSSON is set, disarmed when
// software clears HSEON. When the oscillator input stops while armed, the
// hardware switches SYSCLK to HSI16 (if it ran from HSE or the HSE PLL), stops
// HSE and that PLL, sets CSSF and raises the NMI. CSSON cannot be cleared.
//
// Faults: PLL input outside 2.66-16 MHz or N outside 8-127 at PLLON, switching to
// a PLL that is not locked (the switch then waits for the lock), SYSCLK above
// 150 MHz without boost mode, too few flash wait states for HCLK, HSEBYP or PLL
// configuration written while the hardware forbids it, writes to read-only or
// unmodelled registers. Notes: SYSCLK above 170 MHz, VCO above 344 MHz.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "clock_signal.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

struct ClockTimings {
  Picoseconds hsi_startup = 4 * kMicrosecond;
  Picoseconds hse_ready = 2 * kMicrosecond;
  Picoseconds pll_lock = 40 * kMicrosecond;
  Picoseconds css_detection = 1 * kMicrosecond;
};

// Which RCC enable register and bit gates a peripheral's clock.
struct ClockGate {
  enum class Bus : uint8_t { None, Ahb1, Ahb2, Apb1r1, Apb1r2, Apb2 } bus = Bus::None;
  uint32_t bit = 0;
};

enum class SysclkSource : uint8_t { Hsi16, Hse, Pll };

class FlashInterface;
class PowerControl;

class Rcc : public Peripheral {
 public:
  Rcc(const SimContext& context, ClockSignal& oscillator_input, const FlashInterface& flash,
      const PowerControl& power, ClockTimings timings);

  std::string name() const override { return "RCC"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  void set_hsi16_error_ppm(double ppm);
  // The clock of the core, the timers and USART2.
  ClockSignal& hclk() { return hclk_; }
  ClockSignal& hsi16() { return hsi16_; }
  ClockSignal& pll_output() { return pll_; }
  SysclkSource sysclk_source() const;
  bool pll_on() const;
  uint32_t pll_m() const;  // divider M in force (1..16)
  uint32_t pll_n() const;  // multiplier N in force
  bool pll_from_hse() const;

  bool clock_enabled(const ClockGate& gate) const;
  // Called with the reset bit of a peripheral when software pulses it.
  void on_peripheral_reset(ClockGate::Bus bus, uint32_t bit, std::function<void()> reset);
  // Re-checks the flash wait states and boost mode against HCLK (after FLASH or PWR writes).
  void check_limits();

 private:
  // state ... (implementation detail)
  const SimContext& context_;
  ClockSignal& oscillator_input_;
  const FlashInterface& flash_;
  const PowerControl& power_;
  ClockTimings timings_;
  ClockSignal hsi16_;
  ClockSignal pll_;
  ClockSignal sysclk_;
  ClockSignal hclk_;
};

// FLASH_ACR with the latency field; other flash registers read 0 and are stored.
class FlashInterface : public Peripheral {
 public:
  explicit FlashInterface(const SimContext& context);
  std::string name() const override { return "FLASH"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;
  uint32_t latency() const;
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  const SimContext& context_;
  uint32_t acr_ = 0;
  std::function<void()> listener_;
};

// PWR: voltage scaling (CR1.VOS, SR2.VOSF) and boost mode (CR5.R1MODE = 0), CR3.
class PowerControl : public Peripheral {
 public:
  explicit PowerControl(const SimContext& context);
  std::string name() const override { return "PWR"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;
  bool boost_mode() const;
  void on_change(std::function<void()> listener) { listener_ = std::move(listener); }

 private:
  const SimContext& context_;
  uint32_t cr1_ = 0, cr3_ = 0, cr5_ = 0;
  std::function<void()> listener_;
};

}  // namespace sim
