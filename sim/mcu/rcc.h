// Reset and clock control of the controller and the clock tree it governs; the
// flash wait states and the power range it checks come from flash_power.h.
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
// Faults: PLL input outside 2.66-16 MHz, N outside 8-127 or VCO below 96 MHz at
// PLLON (such a PLL does not lock), switching to a source that is not ready (the
// switch then waits for it, as on the chip), HCLK above 150 MHz without boost
// mode, too few flash wait states for HCLK (above 170 MHz at least 6; up to 10 %
// above, 4 as for 170 MHz, with a note), reconfiguring an oscillator or the PLL
// while the hardware refuses it (ignored, as on the chip), writes to read-only or
// unmodelled registers. Notes: SYSCLK above 170 MHz, VCO above 344 MHz, a switch
// to or from a SYSCLK above 80 MHz, or a change between range 1 normal and boost
// mode above 80 MHz, with the AHB undivided, or undivided again sooner than 1 us
// after it (the chip maker's clock code holds HPRE at /2 across both, to keep the
// core supply steady), and
// switching off the oscillator or PLL that feeds SYSCLK (the chip ignores it; a
// read-modify-write of RCC_CR that an NMI interrupts does this harmlessly). A limit fault is
// recorded when the limit starts to be broken.
//
// Simplifications: PLLRDY, HSERDY and HSIRDY drop at once when their oscillator
// is switched off (the chip takes a few cycles); a locked PLL follows a change
// of its input rate at once; a PLL that loses its input keeps its last rate,
// unlocked, until it is stopped or locks again (so the core keeps running while
// the CSS detects the failure); a gap in the input shorter than the detection
// time does not trip the CSS; HSI16 forced on by the CSS is ready at once; the
// NMI is raised once per failure, not for as long as CSSF stays set; the
// regulator settles at once (PWR_SR2.VOSF reads 0). Not modelled: the HSE
// crystal oscillator, APB prescalers, MCO, HSITRIM values other than the
// default, LSI/LSE/HSI48, sleep-mode clock gating (registers stored; using a
// feature the timers would need is reported as "unmodelled-feature").
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "clock_signal.h"
#include "event_queue.h"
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

class Rcc : public QuietRegisters {
 public:
  Rcc(const SimContext& context, ClockSignal& oscillator_input, const FlashInterface& flash,
      const PowerControl& power, ClockTimings timings);

  std::string name() const override { return "RCC"; }
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  void set_hsi16_error_ppm(double ppm);
  // The clock of the core, the timers and USART2.
  ClockSignal& hclk() { return hclk_; }
  // The system clock ahead of the AHB divider.
  ClockSignal& sysclk() { return sysclk_; }
  ClockSignal& hsi16() { return hsi16_; }
  ClockSignal& pll_output() { return pll_; }
  SysclkSource sysclk_source() const;
  bool pll_on() const;
  uint32_t pll_m() const;  // divider M in force (1..16)
  uint32_t pll_n() const;  // multiplier N in force
  bool pll_from_hse() const;

  bool clock_enabled(const ClockGate& gate) const;
  // The enable register of a bus, for a fast gate check (null for Bus::None).
  const uint32_t* enable_register(ClockGate::Bus bus) const;
  // Called with the reset bit of a peripheral when software pulses it.
  void on_peripheral_reset(ClockGate::Bus bus, uint32_t bit, std::function<void()> reset);
  // Re-checks the flash wait states and boost mode against HCLK (after FLASH or PWR writes).
  void check_limits();

 private:
  // AHB1, AHB2, AHB3, APB1 (1), APB1 (2), APB2: reset, enable and sleep-enable words.
  static constexpr size_t kBusCount = 6;
  struct ResetHook {
    size_t bus;
    uint32_t bit;
    std::function<void()> reset;
  };

  // Registers.
  // Reads change nothing; ready flags, the switch status and the failure flag
  // change at events (a start-up or lock completing, the clock security) and writes.
  std::optional<uint32_t> peek(uint32_t offset, unsigned width) const override;
  void no_register(uint32_t offset, unsigned width) const override;
  uint32_t read_cr() const;
  void write_cr(uint32_t value);
  uint32_t read_cfgr() const;
  void write_cfgr(uint32_t value);
  void write_icscr(uint32_t value);
  void write_pllcfgr(uint32_t value);
  void write_cicr(uint32_t value);
  void write_reset_register(size_t bus, uint32_t value);
  bool read_stored(uint32_t offset, uint32_t& value) const;
  bool write_stored(uint32_t offset, uint32_t value);

  // Oscillators and the clock security system.
  void set_hsi_on(bool on);
  void set_hse_on(bool on, bool bypass);
  void set_css_on(bool on);
  void set_pll_on(bool on);
  void on_hsi_ready();
  void on_hse_ready();
  void on_pll_locked();
  void stop_hse();
  void stop_pll();
  void on_oscillator_input_changed();
  void on_clock_failure();
  void start_hse_ready_delay();
  void raise_ready_flag(uint32_t flag);

  // Clock tree.
  Rate hsi16_true_rate() const;
  Rate hse_rate() const;
  Rate pll_input_rate() const;
  Rate pll_output_rate() const;
  uint32_t pll_r() const;
  Rate sysclk_rate() const;
  Rate hclk_rate() const;
  bool source_ready(SysclkSource source) const;
  bool uses_hse(SysclkSource source) const;
  bool uses_hsi(SysclkSource source) const;
  void update_clock_tree();
  void track_pll_input();
  bool check_pll_configuration(Rate input);
  void request_switch(SysclkSource target);
  void complete_pending_switch();
  void check_ahb_step(Rate before, Rate after);
  void check_ahb_step_end(uint32_t old_cfgr);
  void check_boost_step(bool boost);

  const SimContext& context_;
  ClockSignal& oscillator_input_;
  const FlashInterface& flash_;
  const PowerControl& power_;
  ClockTimings timings_;
  ClockSignal hsi16_;
  ClockSignal pll_;
  ClockSignal sysclk_;
  ClockSignal hclk_;

  double hsi16_error_ppm_ = 0.0;
  bool hsi_on_ = true, hsi_ready_ = true, hsi_kernel_on_ = false;
  bool hse_on_ = false, hse_ready_ = false, hse_bypass_ = false;
  bool css_on_ = false, css_armed_ = false;
  bool pll_on_ = false, pll_locked_ = false;
  Rate pll_input_seen_;                           // the PLL input the lock state refers to
  Rate pll_held_rate_;                            // output of a PLL that lost its input
  SysclkSource active_ = SysclkSource::Hsi16;     // SWS
  SysclkSource requested_ = SysclkSource::Hsi16;  // SW
  uint32_t icscr_ = 0, cfgr_ = 0, pllcfgr_ = 0, cier_ = 0, cifr_ = 0;
  std::array<uint32_t, kBusCount> reset_regs_{}, enable_regs_{}, sleep_enable_regs_{};
  uint32_t ccipr_ = 0, ccipr2_ = 0, bdcr_ = 0, csr_ = 0, crrcr_ = 0;
  bool boost_violated_ = false, latency_violated_ = false, range_violated_ = false;
  // The last switch across 80 MHz (or change of the regulator mode above it),
  // made with the AHB divided by 2.
  std::optional<Picoseconds> stepped_switch_at_;
  std::optional<bool> boost_seen_;  // the regulator mode at the last limit check

  ScheduledEvent hsi_ready_event_;
  ScheduledEvent hse_ready_event_;
  ScheduledEvent pll_lock_event_;
  ScheduledEvent css_event_;
  std::vector<ResetHook> reset_hooks_;
};

}  // namespace sim
