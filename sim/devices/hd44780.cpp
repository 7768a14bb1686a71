/*
 * Turns pin edges on a GPIO port into transfers of a character display and drives the data lines
 * back during reads. The rising edge of E captures R/W and RS and, for a read, puts a nibble on
 * the lines; the falling edge latches a write or ends the read. Completed bytes go to the
 * controller object, which holds the memories, while this code keeps the busy time and records the
 * rendered rows. Both edges share the captured cycle and the half-byte phase, so they have to
 * arrive in pairs.
 */
#include "hd44780.h"

namespace sim {
namespace {
constexpr int kDataPins = 4;

std::string nanoseconds(Picoseconds t) {
  return std::to_string(t / kNanosecond) + " ns";
}
}  // namespace

Hd44780::Hd44780(GpioPort& gpioa, const DeviceContext& context, Hd44780Config config)
    : gpioa_(gpioa),
      context_(context),
      config_(config),
      geometry_(DisplayGeometry::of(config.size)),
      driver_(gpioa.attach_driver()),
      execution_end_(context.events, [this] { execution_ended(); }) {
  // RS, R/W, E and D4-D7 are PA5-PA11.
  const uint32_t bus_pins = ((1u << (kFirstDataPin + kDataPins)) - 1u) & ~((1u << kRsPin) - 1u);
  // The mask covers bits 5 to 11: 0xFFF & ~0x1F = 0xFE0.
  gpioa_.add_listener(bus_pins, [this](int pin, bool level) { on_pin(pin, level); });
  power_on();
}

void Hd44780::power_on() {
  powered_ = true;
  reset_module();
  history_.restart(context_.now(), render());
}

void Hd44780::power_off() {
  powered_ = false;
  reset_module();
}

void Hd44780::set_present(bool present) {
  if (present == config_.present) return;
  config_.present = present;
  reset_module();
  history_.record(context_.now(), render());
}

// Cancelling the pending event keeps an execution from before the reset from ending in the new
// state. The history is left alone, so each caller decides whether to restart it, add to it or
// keep it.
void Hd44780::reset_module() {
  execution_end_.cancel();
  busy_until_ = 0;
  controller_.reset();
  enable_high_ = false;
  low_half_next_ = false;
  release_data();
}

ScreenRows Hd44780::render() const {
  return config_.present ? render_rows(controller_, geometry_) : blank_rows(geometry_);
}

void Hd44780::on_pin(int pin, bool level) {
  if (!config_.present || !powered_) return;
  if (pin == kEnablePin) {
    level ? enable_rose() : enable_fell();
    return;
  }
  if (!enable_high_) return;
  const bool data_pin = pin >= kFirstDataPin && pin < kFirstDataPin + kDataPins;
  // During a read the data lines change because the model drives them.
  if (pin == kRsPin || pin == kRwPin || (data_pin && !cycle_.read)) {
    context_.fault("lcd-lines-changed-while-enabled",
                   "PA" + std::to_string(pin) + " changed while E high");
  }
  // R/W falling in mid-read frees the lines at once, before E falls. The captured cycle stays a
  // read, so the falling edge still completes it as one.
  if (pin == kRwPin && !level && cycle_.read) release_data();
}

void Hd44780::enable_rose() {
  enable_high_ = true;
  enable_rose_at_ = context_.now();
  cycle_ = {gpioa_.level(kRwPin), gpioa_.level(kRsPin)};
  const bool four_bit = !controller_.eight_bit_interface();
  if (four_bit && !low_half_next_) first_half_ = cycle_;
  if (four_bit && low_half_next_ && cycle_ != first_half_) {
    context_.fault("lcd-nibble-pair-mixed",
                   "second half of a byte with other RS or R/W than the first");
  }
  if (!cycle_.read) return;
  if (four_bit && low_half_next_) {
    // The low half comes from the byte taken at the first half, so both nibbles belong together
    // even if the busy flag dropped in between.
    drive_nibble(read_byte_ & 0x0F);
    return;
  }
  read_byte_ = first_read_byte();
  driving_status_high_ = !cycle_.rs;
  drive_nibble(read_byte_ >> 4);
}

uint8_t Hd44780::first_read_byte() {
  if (!cycle_.rs) return status_byte();
  if (busy()) context_.fault("lcd-busy-transfer", "data read while busy, " + time_left());
  return controller_.data_at_address_counter();
}

void Hd44780::enable_fell() {
  if (!enable_high_) return;  // E was already high at power-on
  enable_high_ = false;
  check_pulse_width();
  const bool four_bit = !controller_.eight_bit_interface();
  const bool completes_byte = !four_bit || low_half_next_;
  // Toggled before the write is latched, so latch_write() sees the phase of the next pulse and
  // tests it inverted.
  if (four_bit) low_half_next_ = !low_half_next_;
  if (!cycle_.read) {
    latch_write(four_bit);
    return;
  }
  release_data();
  if (completes_byte && cycle_.rs) {
    controller_.advance_after_read();
    start_execution(config_.timings.instruction);
  }
}

void Hd44780::latch_write(bool four_bit) {
  const uint8_t nibble = data_nibble();
  const bool completes_byte = !four_bit || !low_half_next_;  // already toggled
  if (busy()) {
    context_.fault("lcd-busy-transfer", "write while busy, " + time_left());
    // Only a completing pulse is dropped here. A first half sent while busy is still stored, and
    // its byte is executed if the controller is free by the second half.
    if (completes_byte) return;  // the byte is lost
  }
  if (!four_bit) {
    take_byte(cycle_.rs, static_cast<uint8_t>(nibble << 4));  // D0-D3 are not wired
  } else if (completes_byte) {
    // RS of the first half decides for the whole byte. Nibbles 0x4 then 0x1 give 0x41.
    take_byte(first_half_.rs, static_cast<uint8_t>(high_nibble_ << 4 | nibble));
  } else {
    high_nibble_ = nibble;
  }
}

void Hd44780::check_pulse_width() {
  const Picoseconds width = context_.now() - enable_rose_at_;
  if (width < config_.timings.min_enable_high) {
    context_.fault("lcd-enable-pulse-short", "E high " + nanoseconds(width) + ", needs " +
                                                 nanoseconds(config_.timings.min_enable_high));
  }
}

void Hd44780::take_byte(bool rs, uint8_t byte) {
  const Hd44780Timings& timings = config_.timings;
  if (rs) {
    controller_.write_data(byte);
    start_execution(timings.instruction);
  } else {
    // Bit 7 marks a DDRAM address: 0xA8 asks for 0x28, which is column 40 of a 40-column line and
    // so reported. The instruction is still carried out.
    if ((byte & 0x80) && !Hd44780Controller::is_ddram_address(byte & 0x7F)) {
      context_.fault("lcd-ddram-address-unused",
                     "set DDRAM address " + std::to_string(byte & 0x7F));
    }
    controller_.write_instruction(byte);
    start_execution(Hd44780Controller::is_long_instruction(byte) ? timings.clear_or_home
                                                                 : timings.instruction);
  }
  history_.record(context_.now(), render());
}

void Hd44780::start_execution(Picoseconds duration) {
  busy_until_ = context_.now() + duration;
  execution_end_.schedule(busy_until_);
}

// At this instant busy() is already false unless the flag is stuck, since it compares with a
// strict less-than. With the counter at 0x45 the high nibble goes from 0xC to 0x4.
void Hd44780::execution_ended() {
  if (driving_status_high_) drive_nibble(status_byte() >> 4);
}

std::string Hd44780::time_left() const {
  // A module stuck busy may have no execution under way: the flag alone holds.
  if (context_.now() >= busy_until_) return "stuck busy";
  return nanoseconds(busy_until_ - context_.now()) + " left";
}

uint8_t Hd44780::data_nibble() const {
  uint8_t nibble = 0;
  for (int i = 0; i < kDataPins; ++i) {
    if (gpioa_.level(kFirstDataPin + i)) nibble |= 1u << i;
  }
  return nibble;
}

void Hd44780::drive_nibble(uint8_t nibble) {
  for (int i = 0; i < kDataPins; ++i) {
    gpioa_.drive(driver_, kFirstDataPin + i,
                 PinDrive{DriveStrength::Strong, ((nibble >> i) & 1u) != 0});
  }
}

void Hd44780::release_data() {
  // Cleared so that an execution ending later does not drive the released lines again.
  driving_status_high_ = false;
  for (int i = 0; i < kDataPins; ++i) gpioa_.drive(driver_, kFirstDataPin + i, PinDrive{});
}

}  // namespace sim
