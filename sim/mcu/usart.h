// USART2 of the controller as the counter uses it: 8 data bits, no parity, one
// stop bit, oversampling by 16, TX on PA2 and RX on PA3 in alternate function 7.
//
// Timing: the kernel clock is HCLK (APB1 divider 1, CCIPR at its reset value,
// PRESC 0), and one bit lasts BRR kernel-clock cycles. A frame's bit boundaries
// are edges of that clock counted from the frame's start, so a change of the
// system clock during a frame changes the length of the bits still to come, as
// on the chip. BRR (and PRESC) can be written only while UE = 0; a write while
// enabled is ignored and recorded ("locked-register").
//
// Transmitter (UE and TE set): PA2 idles high while the transmitter is enabled
// and is released to its port configuration otherwise. Enabling TE sends an
// idle frame (ten high bits) first. Writing TDR clears TXE and TC; the byte
// moves into the shift register, setting TXE again, as soon as the shift
// register is free; then start bit, eight data bits LSB first, stop bit. TC
// rises at the end of a stop bit when nothing follows. Clearing UE or TE
// during a data frame cuts it, and clearing UE discards a byte waiting in TDR
// (fault "frame-cut" for either: the byte is lost).
//
// Receiver (UE and RE set, PA3 in AF7): a falling edge while idle starts a
// frame; the start bit is sampled half a bit (BRR / 2 cycles) after the edge
// and every further bit one bit later. The chip takes three samples around
// the centre and votes; the model takes the centre sample alone, so NE never
// rises and a start bit that is high at its centre is dropped silently. A low
// stop bit sets FE (the byte is still delivered). The byte goes to RDR with
// RXNE; if RXNE is still set the new byte is lost and ORE rises (overrun
// detection on). IDLE rises when the line stays high for a frame after a
// received byte. BUSY reads 1 while a frame is being received.
//
// Flags are set whether or not their interrupt is enabled; USART2_IRQn is
// pended when a flag rises with its enable set, or an enable is set while its
// flag is: RXNE (RXNEIE), ORE (RXNEIE or EIE), FE (EIE), TXE (TXEIE), TC (TCIE),
// IDLE (IDLEIE); a write to TDR counts as a fall and rise of TXE even when the
// byte moves on at once. A disabled USART raises none. Clearing UE stops
// everything at once and returns the status flags to their reset values (TXE
// and TC set, the rest clear).
//
// Faults: "unmodelled-feature" for FIFO mode, parity, word lengths other than
// 8, oversampling by 8, mute mode, stop bits other than 1, synchronous, LIN,
// smartcard, IrDA and half-duplex modes, swapped or inverted lines, MSB first,
// auto baud rate, receiver timeout, DMA, flow control, driver enable, overrun
// disable, a prescaler other than /1, the break, mute and auto-baud requests;
// "reserved-value" for a frame started with BRR below 16 (the frame does not
// start); "read-only-register" for ISR and RDR; "unmodelled-register" past
// PRESC. Stored only: GTPR, RTOR, the other bits of CR2 and CR3. Not modelled:
// the acknowledge delays of TEACK and REACK (they follow TE and RE at once),
// the wake-up from stop mode, the kernel clock choices of CCIPR.
#pragma once

#include <cstdint>
#include <optional>

#include "clock_alarm.h"
#include "clock_signal.h"
#include "g431_facts.h"
#include "gpio_port.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

class Usart : public Peripheral {
 public:
  // The board's choice among USART2's pins; the function number is the chip's.
  static constexpr int kTxPin = 2;  // PA2
  static constexpr int kRxPin = 3;  // PA3
  static constexpr uint32_t kAlternateFunction =
      chip_facts::selection("GPIOA", "AFRL", "AFRL0", "PA2_USART2_TX");
  static_assert(kAlternateFunction ==
                chip_facts::selection("GPIOA", "AFRL", "AFRL0", "PA3_USART2_RX"));
  static constexpr int kIrq = chip_facts::irq("USART2");

  Usart(const SimContext& context, ClockSignal& kernel_clock, GpioPort& gpioa);

  std::string name() const override { return "USART2"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  Picoseconds stable_until(uint32_t offset, unsigned width, uint32_t value) const override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  // A byte received without its frame on the line, as the end of a good frame
  // delivers it (RDR and RXNE, or ORE while RXNE is set), at once: for harnesses
  // that leave out the wire's timing. Ignored while the receiver is off.
  void receive_now(uint8_t byte);
  // Frames sent off the line: each takes its whole time and moves TXE and TC
  // as on the line, but PA2 stays idle and the frame's end is one step, not
  // one per bit. For the same harnesses; the bytes reach no host. It stays
  // across resets.
  void send_off_the_line(bool off) { off_the_line_ = off; }

 private:
  enum class TxPhase : uint8_t { Idle, IdleFrame, DataFrame };
  enum class RxPhase : uint8_t { Idle, Frame };

  // Registers.
  void write_cr1(uint32_t value);
  void write_cr2(uint32_t value);
  void write_cr3(uint32_t value);
  bool write_locked(uint32_t& reg, uint32_t value, uint32_t mask, const char* which);
  void write_rqr(uint32_t value);
  void write_icr(uint32_t value);
  void write_tdr(uint32_t value);
  uint32_t read_isr() const;
  // The value a read of `offset` gives, for every register but RDR.
  std::optional<uint32_t> peek(uint32_t offset) const;
  uint32_t read_rdr();
  void report_unmodelled(const char* which, uint32_t value, uint32_t unmodelled);

  // Transmitter.
  bool transmitter_on() const;
  void start_next_frame();
  void begin_frame(TxPhase phase);
  void on_tx_bit_boundary();
  void stop_transmitter();
  void drive_tx_line();
  // A data frame whose bits go onto PA2 one by one.
  bool bits_on_line() const { return tx_phase_ == TxPhase::DataFrame && !off_the_line_; }

  // Receiver.
  bool receiver_on() const;
  bool rx_line() const;
  void on_rx_edge(bool level);
  void on_rx_sample();
  void finish_reception(bool stop_bit);
  // A received byte into RDR, or an overrun while RDR still holds the last one.
  void deliver(uint8_t byte);
  void on_idle_line();
  void stop_receiver();

  bool divider_usable();
  uint64_t kernel_edges_now() const { return kernel_clock_.edges_until(context_.now()); }
  void update_interrupt();

  const SimContext& context_;
  ClockSignal& kernel_clock_;
  GpioPort& gpioa_;
  uint32_t cr1_ = 0, cr2_ = 0, cr3_ = 0, brr_ = 0, gtpr_ = 0, rtor_ = 0, presc_ = 0;
  uint32_t tdr_ = 0, rdr_ = 0;
  uint32_t flags_ = 0;            // the ISR flags the model keeps (PE..TXE)
  uint32_t interrupt_terms_ = 0;  // flags whose interrupt is enabled, last evaluated

  TxPhase tx_phase_ = TxPhase::Idle;
  bool idle_frame_due_ = false;  // TE was enabled: an idle frame goes first
  bool off_the_line_ = false;
  uint8_t tx_shift_ = 0;
  unsigned tx_bit_ = 0;  // bit on the line: 0 start, 1-8 data, 9 stop
  uint64_t tx_start_edge_ = 0;
  ClockAlarm tx_alarm_;

  RxPhase rx_phase_ = RxPhase::Idle;
  uint8_t rx_shift_ = 0;
  unsigned rx_bit_ = 0;
  uint64_t rx_start_edge_ = 0;
  ClockAlarm rx_alarm_;
};

}  // namespace sim
