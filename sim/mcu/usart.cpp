// USART2's register map, its transmitter and its receiver. Bit boundaries are
// kernel-clock edges counted from the start edge of the frame.
#include "usart.h"

#include <cstdio>

#include "g431_facts.h"

namespace sim {
namespace {

using chip_facts::field;

constexpr uint32_t offset_of(const char* reg) {
  return chip_facts::reg("USART2", reg).offset;
}
constexpr uint32_t bits(const char* reg, const char* name) {
  return field("USART2", reg, name).mask();
}

constexpr uint32_t kCr1 = offset_of("CR1"), kCr2 = offset_of("CR2"), kCr3 = offset_of("CR3"),
                   kBrr = offset_of("BRR"), kGtpr = offset_of("GTPR"), kRtor = offset_of("RTOR"),
                   kRqr = offset_of("RQR"), kIsr = offset_of("ISR"), kIcr = offset_of("ICR"),
                   kRdr = offset_of("RDR"), kTdr = offset_of("TDR"), kPresc = offset_of("PRESC");

constexpr uint32_t kCr1Ue = bits("CR1", "UE"), kCr1Re = bits("CR1", "RE"),
                   kCr1Te = bits("CR1", "TE"), kCr1Idleie = bits("CR1", "IDLEIE"),
                   kCr1Rxneie = bits("CR1", "RXNEIE"), kCr1Tcie = bits("CR1", "TCIE"),
                   kCr1Txeie = bits("CR1", "TXEIE"), kCr1Peie = bits("CR1", "PEIE");
// Parity, word length, mute mode, oversampling by 8, FIFO mode.
constexpr uint32_t kCr1Unmodelled = bits("CR1", "PCE") | bits("CR1", "M0") | bits("CR1", "MME") |
                                    bits("CR1", "OVER8") | bits("CR1", "M1") |
                                    bits("CR1", "FIFOEN");
// Synchronous slave and clock modes, stop bits, LIN, swapped and inverted lines
// (the vendor data names DATAINV "TAINV"), MSB first, auto baud rate, receiver timeout.
constexpr uint32_t kCr2Unmodelled =
    bits("CR2", "SLVEN") | bits("CR2", "CLKEN") | bits("CR2", "STOP") | bits("CR2", "LINEN") |
    bits("CR2", "SWAP") | bits("CR2", "RXINV") | bits("CR2", "TXINV") | bits("CR2", "TAINV") |
    bits("CR2", "MSBFIRST") | bits("CR2", "ABREN") | bits("CR2", "RTOEN");
constexpr uint32_t kCr3Eie = bits("CR3", "EIE");
// IrDA, half duplex, smartcard, DMA, flow control, overrun disable, driver enable.
constexpr uint32_t kCr3Unmodelled =
    bits("CR3", "IREN") | bits("CR3", "HDSEL") | bits("CR3", "SCEN") | bits("CR3", "DMAR") |
    bits("CR3", "DMAT") | bits("CR3", "RTSE") | bits("CR3", "CTSE") | bits("CR3", "OVRDIS") |
    bits("CR3", "DEM");
constexpr uint32_t kRqrRxfrq = bits("RQR", "RXFRQ"), kRqrTxfrq = bits("RQR", "TXFRQ");
constexpr uint32_t kRqrUnmodelled =
    bits("RQR", "ABRRQ") | bits("RQR", "SBKRQ") | bits("RQR", "MMRQ");

// The vendor data names the noise flag NF.
constexpr uint32_t kIsrPe = bits("ISR", "PE"), kIsrFe = bits("ISR", "FE"),
                   kIsrNe = bits("ISR", "NF"), kIsrOre = bits("ISR", "ORE"),
                   kIsrIdle = bits("ISR", "IDLE"), kIsrRxne = bits("ISR", "RXNE"),
                   kIsrTc = bits("ISR", "TC"), kIsrTxe = bits("ISR", "TXE"),
                   kIsrBusy = bits("ISR", "BUSY"), kIsrTeack = bits("ISR", "TEACK"),
                   kIsrReack = bits("ISR", "REACK");
// TXE and TC set.
constexpr uint32_t kFlagsAtReset = chip_facts::reg("USART2", "ISR").reset;
// ICR clears the flag at the same bit: PECF, FECF, NCF, ORECF, IDLECF, TCCF.
constexpr uint32_t kIcrClearable = bits("ICR", "PECF") | bits("ICR", "FECF") | bits("ICR", "NCF") |
                                   bits("ICR", "ORECF") | bits("ICR", "IDLECF") |
                                   bits("ICR", "TCCF");
static_assert(kIcrClearable == (kIsrPe | kIsrFe | kIsrNe | kIsrOre | kIsrIdle | kIsrTc));

constexpr uint32_t kBrrMask = chip_facts::field_bits("USART2", "BRR"),
                   kGtprMask = chip_facts::field_bits("USART2", "GTPR"),
                   kPrescMask = chip_facts::field_bits("USART2", "PRESC"),
                   kTdrMask = chip_facts::field_bits("USART2", "TDR");
constexpr uint32_t kMinimumBrr = 16;  // oversampling by 16
constexpr unsigned kFrameBits = 10;   // start, 8 data, stop
constexpr unsigned kStopBit = 9;

}  // namespace

Usart::Usart(const SimContext& context, ClockSignal& kernel_clock, GpioPort& gpioa)
    : context_(context),
      kernel_clock_(kernel_clock),
      gpioa_(gpioa),
      tx_alarm_(context.events, kernel_clock),
      rx_alarm_(context.events, kernel_clock) {
  gpioa_.add_listener(1u << kRxPin, [this](int, bool level) { on_rx_edge(level); });
  reset();
}

void Usart::reset() {
  tx_alarm_.cancel();
  rx_alarm_.cancel();
  cr1_ = cr2_ = cr3_ = brr_ = gtpr_ = rtor_ = presc_ = tdr_ = rdr_ = 0;
  flags_ = kFlagsAtReset;
  interrupt_terms_ = 0;
  tx_phase_ = TxPhase::Idle;
  idle_frame_due_ = false;
  rx_phase_ = RxPhase::Idle;
  drive_tx_line();
}

// ---------------------------------------------------------------- registers

// Every read but RDR's changes nothing; the flags change at events and writes.
Picoseconds Usart::stable_until(uint32_t offset, unsigned, uint32_t value) const {
  if (offset == kRdr) return 0;  // reading it takes the byte (clears RXNE)
  const auto now = peek(offset);
  return now && *now == value ? kNever : 0;
}

std::optional<uint32_t> Usart::peek(uint32_t offset) const {
  switch (offset) {
    case kCr1:
      return cr1_;
    case kCr2:
      return cr2_;
    case kCr3:
      return cr3_;
    case kBrr:
      return brr_;
    case kGtpr:
      return gtpr_;
    case kRtor:
      return rtor_;
    case kRqr:
    case kIcr:
      return 0;  // write-only
    case kIsr:
      return read_isr();
    case kTdr:
      return tdr_;
    case kPresc:
      return presc_;
    default:
      return std::nullopt;
  }
}

uint32_t Usart::read(uint32_t offset, unsigned) {
  if (offset == kRdr) return read_rdr();
  if (const auto value = peek(offset)) return *value;
  context_.fault("unmodelled-register", name() + " read offset " + hex_text(offset));
  return 0;
}

void Usart::write(uint32_t offset, uint32_t value, unsigned) {
  switch (offset) {
    case kCr1:
      write_cr1(value);
      break;
    case kCr2:
      write_cr2(value);
      break;
    case kCr3:
      write_cr3(value);
      break;
    case kBrr:
      write_locked(brr_, value, kBrrMask, "BRR");
      break;
    case kGtpr:
      gtpr_ = value & kGtprMask;
      break;
    case kRtor:
      rtor_ = value;
      break;
    case kRqr:
      write_rqr(value);
      break;
    case kIsr:
    case kRdr:
      context_.fault("read-only-register",
                     name() + (offset == kIsr ? " ISR" : " RDR") + " written");
      return;
    case kIcr:
      write_icr(value);
      break;
    case kTdr:
      write_tdr(value);
      break;
    case kPresc:
      if (write_locked(presc_, value, kPrescMask, "PRESC"))
        report_unmodelled("PRESC", presc_, kPrescMask);
      break;
    default:
      context_.fault("unmodelled-register", name() + " write offset " + hex_text(offset));
      return;
  }
  update_interrupt();
}

void Usart::report_unmodelled(const char* which, uint32_t value, uint32_t unmodelled) {
  if (value & unmodelled)
    context_.fault("unmodelled-feature", name() + " " + which + " " + hex_text(value));
}

void Usart::write_cr1(uint32_t value) {
  report_unmodelled("CR1", value, kCr1Unmodelled);
  const uint32_t old = cr1_;
  cr1_ = value;
  const auto was = [old](uint32_t bits) { return (old & bits) == bits; };
  const auto now = [value](uint32_t bits) { return (value & bits) == bits; };
  if (was(kCr1Ue) && !now(kCr1Ue)) {
    // Outputs stop at once, operations in progress are discarded, flags reset.
    if (!(flags_ & kIsrTxe) && tx_phase_ != TxPhase::DataFrame)
      context_.fault("frame-cut", name() + " disabled with a byte waiting in TDR");
    stop_transmitter();
    stop_receiver();
    flags_ = kFlagsAtReset;
  }
  if (was(kCr1Ue | kCr1Te) && !now(kCr1Ue | kCr1Te)) stop_transmitter();
  if (!was(kCr1Ue | kCr1Te) && now(kCr1Ue | kCr1Te)) {
    idle_frame_due_ = true;
    start_next_frame();
  }
  if (was(kCr1Ue | kCr1Re) && !now(kCr1Ue | kCr1Re)) stop_receiver();
  drive_tx_line();
}

void Usart::write_cr2(uint32_t value) {
  report_unmodelled("CR2", value, kCr2Unmodelled);
  cr2_ = value;
}

void Usart::write_cr3(uint32_t value) {
  report_unmodelled("CR3", value, kCr3Unmodelled);
  cr3_ = value;
}

// The divider and the prescaler can be written only while the USART is disabled.
bool Usart::write_locked(uint32_t& reg, uint32_t value, uint32_t mask, const char* which) {
  if (cr1_ & kCr1Ue) {
    context_.fault("locked-register",
                   name() + " " + which + " written while UE = 1; " + hex_text(value) + " ignored");
    return false;
  }
  reg = value & mask;
  return true;
}

void Usart::write_rqr(uint32_t value) {
  report_unmodelled("RQR", value, kRqrUnmodelled);
  if (value & kRqrRxfrq) flags_ &= ~kIsrRxne;  // the received byte is discarded
  if (value & kRqrTxfrq) flags_ |= kIsrTxe;    // the waiting byte is discarded
}

void Usart::write_icr(uint32_t value) {
  flags_ &= ~(value & kIcrClearable);
}

// A byte written while TXE = 0 replaces the waiting one, as on the chip. TXE
// falls even when the byte moves on into a free shift register at once, so a
// TXE interrupt is pended again, as the chip's level does a few cycles later.
void Usart::write_tdr(uint32_t value) {
  tdr_ = value & kTdrMask;
  flags_ &= ~(kIsrTxe | kIsrTc);
  update_interrupt();
  start_next_frame();
}

uint32_t Usart::read_isr() const {
  uint32_t isr = flags_;
  if (rx_phase_ == RxPhase::Frame) isr |= kIsrBusy;
  if (transmitter_on()) isr |= kIsrTeack;
  if (receiver_on()) isr |= kIsrReack;
  return isr;
}

uint32_t Usart::read_rdr() {
  flags_ &= ~kIsrRxne;
  update_interrupt();
  return rdr_;
}

// ---------------------------------------------------------------- transmitter

bool Usart::transmitter_on() const {
  return (cr1_ & (kCr1Ue | kCr1Te)) == (kCr1Ue | kCr1Te);
}

// Starts the idle frame or the byte waiting in TDR once the shift register is free.
void Usart::start_next_frame() {
  if (!transmitter_on() || tx_phase_ != TxPhase::Idle) return;
  const bool byte_waiting = !(flags_ & kIsrTxe);
  if (!idle_frame_due_ && !byte_waiting) return;
  if (!divider_usable()) return;
  if (idle_frame_due_) {
    idle_frame_due_ = false;
    tx_phase_ = TxPhase::IdleFrame;
  } else {
    tx_shift_ = static_cast<uint8_t>(tdr_);
    flags_ |= kIsrTxe;
    tx_phase_ = TxPhase::DataFrame;
  }
  tx_bit_ = 0;
  tx_start_edge_ = kernel_edges_now();
  drive_tx_line();
  // An idle frame, or one off the line, has no level changes: only its end matters.
  const unsigned first_boundary = bits_on_line() ? 1 : kFrameBits;
  tx_alarm_.set(tx_start_edge_ + uint64_t{brr_} * first_boundary, [this] { on_tx_bit_boundary(); });
}

void Usart::on_tx_bit_boundary() {
  tx_bit_ = bits_on_line() ? tx_bit_ + 1 : kFrameBits;
  if (tx_bit_ < kFrameBits) {
    drive_tx_line();
    tx_alarm_.set(tx_start_edge_ + uint64_t{brr_} * (tx_bit_ + 1),
                  [this] { on_tx_bit_boundary(); });
    return;
  }
  tx_phase_ = TxPhase::Idle;
  start_next_frame();
  if (tx_phase_ == TxPhase::Idle) flags_ |= kIsrTc;  // nothing follows
  update_interrupt();
}

void Usart::stop_transmitter() {
  if (tx_phase_ == TxPhase::DataFrame)
    context_.fault("frame-cut", name() + " transmitter disabled during a frame; the byte is lost");
  tx_alarm_.cancel();
  tx_phase_ = TxPhase::Idle;
  idle_frame_due_ = false;
}

void Usart::drive_tx_line() {
  if (!transmitter_on()) {
    gpioa_.clear_alternate_output(kTxPin);  // back to the port's configuration
    return;
  }
  bool level = true;  // idle, idle frame and stop bit
  if (bits_on_line() && tx_bit_ < kStopBit)
    level = tx_bit_ != 0 && ((tx_shift_ >> (tx_bit_ - 1)) & 1u);
  gpioa_.set_alternate_output(kTxPin, kAlternateFunction, level);
}

// ---------------------------------------------------------------- receiver

bool Usart::receiver_on() const {
  return (cr1_ & (kCr1Ue | kCr1Re)) == (kCr1Ue | kCr1Re);
}

// The receiver sees PA3 only through its alternate function; otherwise an idle line.
bool Usart::rx_line() const {
  const bool connected = gpioa_.in_alternate_function(kRxPin, kAlternateFunction);
  return connected ? gpioa_.level(kRxPin) : true;
}

void Usart::on_rx_edge(bool level) {
  if (level || !receiver_on() || rx_phase_ == RxPhase::Frame || rx_line()) return;
  if (!divider_usable()) return;
  rx_phase_ = RxPhase::Frame;
  rx_bit_ = 0;
  rx_shift_ = 0;
  rx_start_edge_ = kernel_edges_now();
  rx_alarm_.set(rx_start_edge_ + brr_ / 2, [this] { on_rx_sample(); });
}

void Usart::on_rx_sample() {
  const bool level = rx_line();
  if (rx_bit_ == 0 && level) {
    rx_phase_ = RxPhase::Idle;  // a glitch, not a start bit
    return;
  }
  if (rx_bit_ == kStopBit) {
    finish_reception(level);
    return;
  }
  if (rx_bit_ > 0 && level) rx_shift_ |= static_cast<uint8_t>(1u << (rx_bit_ - 1));
  ++rx_bit_;
  rx_alarm_.set(rx_start_edge_ + brr_ / 2 + uint64_t{brr_} * rx_bit_, [this] { on_rx_sample(); });
}

void Usart::finish_reception(bool stop_bit) {
  rx_phase_ = RxPhase::Idle;
  if (!stop_bit) flags_ |= kIsrFe;
  deliver(rx_shift_);
  // Idle line: high for a whole frame after the end of this one's stop bit.
  rx_alarm_.set(rx_start_edge_ + uint64_t{brr_} * 2 * kFrameBits, [this] { on_idle_line(); });
  update_interrupt();
}

void Usart::deliver(uint8_t byte) {
  if (flags_ & kIsrRxne) {
    flags_ |= kIsrOre;  // RDR keeps the older byte; this one is lost
  } else {
    rdr_ = byte;
    flags_ |= kIsrRxne;
  }
}

void Usart::receive_now(uint8_t byte) {
  if (!receiver_on()) return;
  deliver(byte);
  update_interrupt();
}

void Usart::on_idle_line() {
  if (!rx_line()) return;
  flags_ |= kIsrIdle;
  update_interrupt();
}

void Usart::stop_receiver() {
  rx_alarm_.cancel();
  rx_phase_ = RxPhase::Idle;
}

// ---------------------------------------------------------------- shared

bool Usart::divider_usable() {
  if (brr_ >= kMinimumBrr) return true;
  context_.fault("reserved-value",
                 name() + " BRR " + std::to_string(brr_) + " below 16; the frame does not start");
  return false;
}

// Pends the interrupt when a flag rises with its enable set, or an enable is set
// while its flag is. A disabled USART raises none.
void Usart::update_interrupt() {
  uint32_t terms = 0;
  if (cr1_ & kCr1Ue) {
    if (cr1_ & kCr1Rxneie) terms |= flags_ & (kIsrRxne | kIsrOre);
    if (cr3_ & kCr3Eie) terms |= flags_ & (kIsrOre | kIsrFe | kIsrNe);
    if (cr1_ & kCr1Txeie) terms |= flags_ & kIsrTxe;
    if (cr1_ & kCr1Tcie) terms |= flags_ & kIsrTc;
    if (cr1_ & kCr1Idleie) terms |= flags_ & kIsrIdle;
    if (cr1_ & kCr1Peie) terms |= flags_ & kIsrPe;
  }
  if (terms & ~interrupt_terms_) context_.pend_irq(kIrq);
  interrupt_terms_ = terms;
}

}  // namespace sim
