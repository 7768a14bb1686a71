// The oscillators, the clock security system and the clock tree of the clock
// controller: ready delays, the PLL lock, the system clock switch, the rates
// that follow from them and the limits they are checked against.
#include "flash_power.h"
#include "g431_register.h"
#include "rcc.h"
#include "rcc_fields.h"

namespace sim {
namespace {

using namespace rcc_fields;

// ---------------------------------------------------------------- limits (micro-hertz)
constexpr uint64_t mhz(uint64_t value) {
  return value * 1000000u * 1000000u;
}
constexpr uint64_t kHsi16Hz = 16000000;
constexpr uint64_t kPllInputMin = mhz(266) / 100, kPllInputMax = mhz(16);
constexpr uint64_t kVcoMin = mhz(96), kVcoMax = mhz(344);
constexpr uint64_t kNoBoostMax = mhz(150), kDatasheetMax = mhz(170), kRange2Max = mhz(26);
// The counter's N + 1 clock of the 170 MHz target (171.67 MHz from a 10 MHz
// reference, up to 187 MHz from the coarsest multipliers of fast references) runs
// on the wait states of 170 MHz; up to 10 % past the datasheet the model accepts that.
constexpr uint64_t kFlashOverclockMax = mhz(187);
constexpr uint32_t kWaitStatesOverclock = 4, kWaitStatesAbove170 = 6;
// Switches across this system clock take the AHB divided by 2 for this long.
constexpr uint64_t kAhbStepAbove = mhz(80);
constexpr Picoseconds kAhbStepHold = kMicrosecond;

uint32_t ahb_divider(uint32_t cfgr) {
  static constexpr std::array<uint32_t, 8> kDividers = {2, 4, 8, 16, 64, 128, 256, 512};
  const uint32_t field = (cfgr & RCC_CFGR_HPRE) >> RCC_CFGR_HPRE_Pos;
  return field < 8 ? 1 : kDividers[field - 8];
}

// Wait states the flash needs at this HCLK (RM table: 34 MHz per wait state in boost
// mode, 30 MHz in normal range 1, 8 MHz in range 2).
uint32_t required_wait_states(uint64_t hclk, bool boost, bool range2) {
  if (hclk == 0) return 0;
  if (hclk > kDatasheetMax)
    return hclk <= kFlashOverclockMax ? kWaitStatesOverclock : kWaitStatesAbove170;
  const uint64_t per_wait_state = range2 ? mhz(8) : boost ? mhz(34) : mhz(30);
  return static_cast<uint32_t>((hclk + per_wait_state - 1) / per_wait_state - 1);
}

// Records a limit fault once when it starts to be violated.
void report_limit(const SimContext& context, bool& violated, bool violation, const char* code,
                  const std::string& detail) {
  if (violation && !violated) context.fault(code, detail);
  violated = violation;
}

}  // namespace

// ================================================================ Rcc: oscillators

void Rcc::set_hsi_on(bool on) {
  if (on == hsi_on_) return;
  if (!on) {
    if (uses_hsi(active_)) {
      context_.note("hsi-off-while-sysclk", "HSION cleared while HSI16 feeds SYSCLK; ignored");
      return;
    }
    hsi_on_ = hsi_ready_ = false;
    hsi_ready_event_.cancel();
    hsi16_.set_rate(context_.now(), Rate());
    return;
  }
  hsi_on_ = true;
  hsi_ready_event_.schedule(context_.now() + timings_.hsi_startup);
}

// HSEBYP can change only while the HSE is off. A write that clears HSEON and
// HSEBYP together leaves HSEBYP as it was (harmless: the mode is kept for the
// next start); changing HSEBYP under a running HSE is a fault.
void Rcc::set_hse_on(bool on, bool bypass) {
  if (bypass != hse_bypass_) {
    if (!hse_on_) {
      hse_bypass_ = bypass;
    } else if (on) {
      context_.fault("hsebyp-while-hse-on", "HSEBYP changed while HSEON; ignored");
    }
  }
  if (on == hse_on_) return;
  if (!on) {
    if (uses_hse(active_)) {
      context_.note("hse-off-while-sysclk", "HSEON cleared while the HSE feeds SYSCLK; ignored");
      return;
    }
    stop_hse();
    return;
  }
  hse_on_ = true;
  if (!hse_bypass_) {
    context_.fault("hse-crystal-mode",
                   "HSEON without HSEBYP: the board feeds a clock, not a crystal");
    return;
  }
  start_hse_ready_delay();
}

void Rcc::stop_hse() {
  hse_on_ = hse_ready_ = css_armed_ = false;
  hse_ready_event_.cancel();
  css_event_.cancel();
}

void Rcc::stop_pll() {
  pll_on_ = pll_locked_ = false;
  pll_lock_event_.cancel();
  pll_input_seen_ = pll_held_rate_ = Rate();
}

void Rcc::set_css_on(bool on) {
  if (!on || css_on_) return;  // set only; cleared by reset
  css_on_ = true;
  if (hse_ready_) css_armed_ = true;
}

void Rcc::set_pll_on(bool on) {
  if (on == pll_on_) return;
  if (!on) {
    if (active_ == SysclkSource::Pll) {
      context_.note("pll-off-while-sysclk", "PLLON cleared while the PLL feeds SYSCLK; ignored");
      return;
    }
    stop_pll();  // PLLRDY clears at once
    return;
  }
  pll_on_ = true;
  pll_input_seen_ = Rate();  // the lock starts in track_pll_input once the input runs
  const uint32_t source = pllcfgr_ & RCC_PLLCFGR_PLLSRC;
  if (source != kPllSrcHsi && source != kPllSrcHse) {
    context_.fault("pll-input-range", "PLLON with no PLL source selected");
  }
}

void Rcc::start_hse_ready_delay() {
  if (!hse_on_ || !hse_bypass_ || hse_ready_ || hse_ready_event_.pending()) return;
  if (oscillator_input_.rate().stopped()) return;
  hse_ready_event_.schedule(context_.now() + timings_.hse_ready);
}

void Rcc::on_hsi_ready() {
  hsi_ready_ = true;
  hsi16_.set_rate(context_.now(), hsi16_true_rate());
  raise_ready_flag(kHsiRdyF);
  complete_pending_switch();
  update_clock_tree();
}

void Rcc::on_hse_ready() {
  hse_ready_ = true;
  if (css_on_) css_armed_ = true;
  raise_ready_flag(kHseRdyF);
  complete_pending_switch();
  update_clock_tree();
}

void Rcc::on_pll_locked() {
  pll_locked_ = true;
  pll_held_rate_ = Rate();
  raise_ready_flag(kPllRdyF);
  complete_pending_switch();
  update_clock_tree();
}

// A gap in the input shorter than the detection time does not trip the CSS.
void Rcc::on_oscillator_input_changed() {
  if (oscillator_input_.rate().stopped()) {
    hse_ready_event_.cancel();
    hse_ready_ = false;
    if (css_armed_ && !css_event_.pending()) {
      css_event_.schedule(context_.now() + timings_.css_detection);
    }
  } else {
    css_event_.cancel();
    start_hse_ready_delay();
  }
  update_clock_tree();
}

// What the clock security system does on its own when the HSE fails. HSI16 is
// forced on; it is taken as ready at once.
void Rcc::on_clock_failure() {
  const bool sysclk_lost = uses_hse(active_);
  stop_hse();  // runs in the detection event itself, which is no longer pending
  if (pll_from_hse() && pll_on_) stop_pll();
  if (sysclk_lost) {
    active_ = SysclkSource::Hsi16;
    if (!hsi_ready_) {
      hsi_on_ = hsi_ready_ = true;
      hsi_ready_event_.cancel();
      hsi16_.set_rate(context_.now(), hsi16_true_rate());
    }
  }
  if (uses_hse(requested_)) requested_ = active_;
  cifr_ |= RCC_CIFR_CSSF;
  context_.nvic.set_pending(kExceptionNmi);
  update_clock_tree();
}

// Ready flags are set only while their interrupt is enabled (CIER).
void Rcc::raise_ready_flag(uint32_t flag) {
  if ((cier_ & flag) == 0) return;
  cifr_ |= flag;
  context_.pend_irq(kRccIrq);
}

// ================================================================ Rcc: clock tree

Rate Rcc::hsi16_true_rate() const {
  return Rate::from_hz(kHsi16Hz * (1.0 + hsi16_error_ppm_ * 1e-6));
}

// In bypass mode the input passes straight through once HSEON is set.
Rate Rcc::hse_rate() const {
  return hse_on_ && hse_bypass_ ? oscillator_input_.rate() : Rate();
}

Rate Rcc::pll_input_rate() const {
  switch (pllcfgr_ & RCC_PLLCFGR_PLLSRC) {
    case kPllSrcHsi:
      return hsi16_.rate();
    case kPllSrcHse:
      return hse_rate();
    default:
      return Rate();
  }
}

// A PLL that has lost its input free-runs at its last rate until it is stopped
// or locks again (the CSS stops it within microseconds).
Rate Rcc::pll_output_rate() const {
  if ((pllcfgr_ & RCC_PLLCFGR_PLLREN) == 0) return Rate();
  if (!pll_locked_) return pll_held_rate_;
  return pll_input_rate().scaled(pll_n(), uint64_t(pll_m()) * pll_r());
}

Rate Rcc::sysclk_rate() const {
  switch (active_) {
    case SysclkSource::Hsi16:
      return hsi16_.rate();
    case SysclkSource::Hse:
      return hse_rate();
    case SysclkSource::Pll:
      return pll_output_rate();
  }
  return Rate();
}

Rate Rcc::hclk_rate() const {
  return sysclk_rate().scaled(1, ahb_divider(cfgr_));
}

bool Rcc::source_ready(SysclkSource source) const {
  switch (source) {
    case SysclkSource::Hsi16:
      return hsi_ready_;
    case SysclkSource::Hse:
      return hse_ready_;
    case SysclkSource::Pll:
      return pll_locked_;
  }
  return false;
}

bool Rcc::uses_hse(SysclkSource source) const {
  return source == SysclkSource::Hse || (source == SysclkSource::Pll && pll_from_hse());
}

bool Rcc::uses_hsi(SysclkSource source) const {
  return source == SysclkSource::Hsi16 ||
         (source == SysclkSource::Pll && (pllcfgr_ & RCC_PLLCFGR_PLLSRC) == kPllSrcHsi);
}

void Rcc::update_clock_tree() {
  track_pll_input();
  const Picoseconds now = context_.now();
  pll_.set_rate(now, pll_output_rate());
  sysclk_.set_rate(now, sysclk_rate());
  hclk_.set_rate(now, hclk_rate());
  if (sysclk_.rate().micro_hz() > kDatasheetMax) {
    context_.note("sysclk-above-170mhz", "SYSCLK " + text_mhz(sysclk_.rate()));
  }
  check_limits();
}

// Starts, restarts or drops the PLL lock when the PLL's input changes.
void Rcc::track_pll_input() {
  const Rate input = pll_on_ ? pll_input_rate() : Rate();
  if (input == pll_input_seen_) return;
  pll_input_seen_ = input;
  if (!pll_on_) return;
  if (input.stopped()) {
    if (pll_locked_) pll_held_rate_ = pll_.rate();
    pll_locked_ = false;
    pll_lock_event_.cancel();
    return;
  }
  if (pll_locked_) {
    check_pll_configuration(input);  // a locked PLL follows its input at once
    return;
  }
  if (check_pll_configuration(input)) {
    pll_lock_event_.schedule(context_.now() + timings_.pll_lock);
  } else {
    pll_lock_event_.cancel();  // a PLL outside its ranges does not lock
  }
}

bool Rcc::check_pll_configuration(Rate input) {
  const uint32_t m = pll_m(), n = pll_n();
  const Rate divided = input.scaled(1, m);
  bool valid = true;
  if (divided.micro_hz() < kPllInputMin || divided.micro_hz() > kPllInputMax) {
    context_.fault("pll-input-range", "PLL input " + text_mhz(input) + " / M " + std::to_string(m) +
                                          " = " + text_mhz(divided) + ", outside 2.66-16 MHz");
    valid = false;
  }
  if (n < 8 || n > 127) {
    context_.fault("pll-n-range", "PLLN " + std::to_string(n) + ", outside 8-127");
    valid = false;
  }
  if (!valid) return false;
  const Rate vco = input.scaled(n, m);
  if (vco.micro_hz() < kVcoMin) {
    context_.fault("pll-vco-range", "VCO " + text_mhz(vco) + ", below 96 MHz");
    return false;
  }
  if (vco.micro_hz() > kVcoMax) context_.note("vco-above-344mhz", "VCO " + text_mhz(vco));
  return true;
}

// The switch happens at once when the source is ready; otherwise the hardware
// makes it when the source becomes ready.
void Rcc::request_switch(SysclkSource target) {
  requested_ = target;
  if (target == active_) return;
  if (source_ready(target)) {
    complete_pending_switch();
    return;
  }
  switch (target) {
    case SysclkSource::Pll:
      context_.fault("switch-to-unlocked-pll", "SW = PLL before PLLRDY");
      break;
    case SysclkSource::Hse:
      context_.fault("switch-to-unready-hse", "SW = HSE before HSERDY");
      break;
    case SysclkSource::Hsi16:
      context_.fault("switch-to-unready-hsi", "SW = HSI16 before HSIRDY");
      break;
  }
}

void Rcc::complete_pending_switch() {
  if (requested_ == active_ || !source_ready(requested_)) return;
  const Rate before = sysclk_rate();
  active_ = requested_;
  check_ahb_step(before, sysclk_rate());
  if (active_ == SysclkSource::Pll && (pllcfgr_ & RCC_PLLCFGR_PLLREN) == 0) {
    context_.fault("pll-r-output-off", "SYSCLK switched to the PLL with PLLREN clear: no clock");
  }
}

// The chip maker's clock code divides the AHB by 2 across a system clock switch
// to or from a clock above 80 MHz and holds that for 1 us, so that the core
// supply does not under- or overshoot; a switch without it is noted.
void Rcc::check_ahb_step(Rate before, Rate after) {
  const uint64_t low = std::min(before.micro_hz(), after.micro_hz());
  const uint64_t high = std::max(before.micro_hz(), after.micro_hz());
  if (high <= kAhbStepAbove || low > kAhbStepAbove) return;
  if (ahb_divider(cfgr_) >= 2) {
    stepped_switch_at_ = context_.now();
    return;
  }
  stepped_switch_at_.reset();
  context_.note("ahb-step-missing", "SYSCLK " + text_mhz(before) + " to " + text_mhz(after) +
                                        " with the AHB undivided");
}

void Rcc::check_ahb_step_end(uint32_t old_cfgr) {
  if (!stepped_switch_at_ || ahb_divider(old_cfgr) < 2 || ahb_divider(cfgr_) != 1) return;
  const Picoseconds held = context_.now() - *stepped_switch_at_;
  stepped_switch_at_.reset();
  if (held < kAhbStepHold) {
    context_.note("ahb-step-too-short",
                  "AHB undivided " + std::to_string(held / 1000) + " ns after the switch");
  }
}

// Changing the regulator between range 1 normal and boost mode is a step of the
// core supply like a clock switch: above 80 MHz it takes the AHB divided by 2.
void Rcc::check_boost_step(bool boost) {
  const bool changed = boost_seen_ && *boost_seen_ != boost;
  boost_seen_ = boost;
  if (!changed || sysclk_.rate().micro_hz() <= kAhbStepAbove) return;
  if (ahb_divider(cfgr_) >= 2) {
    stepped_switch_at_ = context_.now();
    return;
  }
  context_.note("ahb-step-missing", std::string("range 1 ") + (boost ? "boost" : "normal") +
                                        " mode entered at SYSCLK " + text_mhz(sysclk_.rate()) +
                                        " with the AHB undivided");
}

void Rcc::check_limits() {
  const Rate hclk = hclk_.rate();
  const uint64_t hz = hclk.micro_hz();
  const bool boost = power_.boost_mode(), range2 = power_.range2();
  check_boost_step(boost);
  report_limit(context_, boost_violated_, hz > kNoBoostMax && !boost, "no-boost-mode",
               "HCLK " + text_mhz(hclk) + " above 150 MHz without range 1 boost mode");
  report_limit(context_, range_violated_, hz > kRange2Max && range2, "voltage-range",
               "HCLK " + text_mhz(hclk) + " above 26 MHz in voltage range 2");
  const uint32_t latency = flash_.latency();
  const uint32_t required = required_wait_states(hz, boost, range2);
  report_limit(context_, latency_violated_, latency < required, "flash-latency",
               "HCLK " + text_mhz(hclk) + " with " + std::to_string(latency) +
                   " wait states, needs " + std::to_string(required));
  if (hz > kDatasheetMax && latency >= required && latency < kWaitStatesAbove170) {
    context_.note("flash-latency-past-datasheet",
                  "HCLK " + text_mhz(hclk) + " with " + std::to_string(latency) + " wait states");
  }
}

}  // namespace sim
