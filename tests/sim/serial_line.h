// The serial line of the counter on the bench: USART2 on port A with HCLK at
// 170 MHz, PA2 and PA3 in alternate function 7 as the firmware sets them, and
// a serial host at the far end. Registers are driven as the firmware drives
// them; the host and the pins show what went over the wire.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "g431_register.h"
#include "serial_host.h"
#include "usart.h"

namespace sim {

inline constexpr uint32_t kUsartCr1 = offsetof(USART_TypeDef, CR1),
                          kUsartCr2 = offsetof(USART_TypeDef, CR2),
                          kUsartBrr = offsetof(USART_TypeDef, BRR),
                          kUsartIsr = offsetof(USART_TypeDef, ISR),
                          kUsartIcr = offsetof(USART_TypeDef, ICR),
                          kUsartRdr = offsetof(USART_TypeDef, RDR),
                          kUsartTdr = offsetof(USART_TypeDef, TDR),
                          kUsartPresc = offsetof(USART_TypeDef, PRESC);
// ISR bits the firmware does not use (and its register map does not name).
inline constexpr uint32_t kIsrIdle = 1u << 4, kIsrBusy = 1u << 16, kIsrTeack = 1u << 21,
                          kIsrReack = 1u << 22;
inline constexpr uint32_t kUsartOn = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE;
inline constexpr uint64_t kHclkHz = 170000000;
// The divider for a rate at 170 MHz, rounded.
constexpr uint32_t divider_at_170_mhz(uint32_t baud) {
  return static_cast<uint32_t>((kHclkHz + baud / 2) / baud);
}
inline constexpr uint32_t kBrr115200 = divider_at_170_mhz(115200);

class SerialLineTest : public ::testing::Test {
 protected:
  SerialLineTest() {
    hclk.set_rate(0, Rate::from_hz_exact(kHclkHz));
    gpioa.write(offsetof(GPIO_TypeDef, MODER), 2u << 4 | 2u << 6, 4);  // PA2, PA3: AF
    gpioa.write(offsetof(GPIO_TypeDef, AFR), 7u << 8 | 7u << 12, 4);   // AF7
  }
  void TearDown() override {
    if (faults_expected) return;
    for (const HardwareRecord& f : log.faults()) ADD_FAILURE() << f.code << ": " << f.detail;
  }

  // One bit and one kernel-clock cycle of the counter at 170 MHz, in picoseconds.
  static double bit_ps(uint32_t brr) { return brr * 1e12 / kHclkHz; }
  static constexpr double kCycle = 1e12 / kHclkHz;

  void write(uint32_t offset, uint32_t value) { usart.write(offset, value, 4); }
  uint32_t read(uint32_t offset) { return usart.read(offset, 4); }
  bool isr(uint32_t flags) { return (read(kUsartIsr) & flags) == flags; }
  bool irq_pending() const { return nvic.pending(kFirstIrqException + USART2_IRQn); }

  void after(Picoseconds dt) { events.advance_to(events.now() + dt); }
  void at(Picoseconds t) { events.advance_to(t); }

  // Divider, then the enables; runs past the idle frame that enabling TE sends.
  void enable(uint32_t brr, uint32_t interrupt_enables = 0) {
    write(kUsartBrr, brr);
    write(kUsartCr1, kUsartOn | interrupt_enables);
    after(static_cast<Picoseconds>(10 * bit_ps(brr)) + kMicrosecond);
  }
  // Sends bytes as a polling driver would: each into TDR once TXE is set; then
  // waits for TC.
  void counter_sends(const std::string& bytes) {
    for (const char c : bytes) {
      while (!isr(USART_ISR_TXE)) after(kMicrosecond);
      write(kUsartTdr, static_cast<uint8_t>(c));
    }
    while (!isr(USART_ISR_TC)) after(kMicrosecond);
  }
  // Runs for `duration`, reading RDR as the handler would whenever RXNE is set,
  // in steps shorter than a frame; framing errors and overruns are counted.
  std::string counter_reads_for(Picoseconds duration) {
    std::string received;
    const Picoseconds step = static_cast<Picoseconds>(2 * bit_ps(read(kUsartBrr)));
    for (const Picoseconds end = events.now() + duration; events.now() < end;) {
      after(step);
      const uint32_t flags = read(kUsartIsr);
      if (flags & (USART_ISR_FE | USART_ISR_ORE)) ++receive_errors;
      write(kUsartIcr, USART_ICR_FECF | USART_ICR_ORECF);
      if (flags & USART_ISR_RXNE) received.push_back(static_cast<char>(read(kUsartRdr)));
    }
    return received;
  }

  EventQueue events;
  HardwareLog log;
  Nvic nvic;
  SimContext context{events, log, nvic};
  ClockSignal hclk;
  GpioPort gpioa{context, 'A', 0, 0, 0};
  Usart usart{context, hclk, gpioa};
  SerialHost host{events, gpioa, 115200};
  bool faults_expected = false;
  int receive_errors = 0;
};

}  // namespace sim
