// The character display on GPIOA: an HD44780-compatible controller on a 4-bit
// bus, RS on PA5, R/W on PA6, E on PA7 and D4-D7 on PA8-PA11 (D0-D3 are not
// wired and read as 0). The model sees only pin levels.
//
// Covers: the power-on 8-bit interface, where each E pulse carries a whole byte
// with a low nibble of 0, and the switch to 4 bits by a function set with DL = 0,
// after which bytes arrive as two halves, high first. Writes latch on the
// falling edge of E with RS and the data lines as they are then. While R/W = 1
// and E is high the model drives D4-D7 with the busy flag and address counter
// (RS = 0) or the data at the address counter (RS = 1, which then moves on);
// the byte is taken at the first half and the lines are released when E falls.
// Every operation takes effect at its latch and keeps the controller busy for
// its execution time; a status read that is under way when the execution ends
// shows the busy flag drop. The visible rows and their history (hd44780_screen.h)
// follow every change, at the time of the latch.
//
// Hardware faults: a write (or a data read) while busy, whose byte is then lost;
// RS or R/W changing while E is high, or the data lines during a write; an E
// pulse shorter than the datasheet's 450 ns minimum high time; the two halves of
// a byte with different RS or R/W; a DDRAM address outside the 2-line map. Two
// strong drivers on a data line are reported by the GPIO port itself.
//
// An absent display never drives and shows nothing: D7 then reads what the
// controller's pull-down makes of it. The contrast voltage (from the DAC) is an
// input that is only stored: text shows on a 5 V module with roughly 0.3-1.5 V
// on its contrast pin and on a 3.3 V module nearer ground; the counter's DAC
// gives 0-1.29 V. The rows are rendered whatever the voltage.
//
// Fault switch stuck_busy: the busy flag never drops, so every transfer meets
// it and its byte is lost (the faults say so); it can be flipped while running.
//
// Unplugged and plugged in while running (set_present, a loose ribbon cable):
// unplugged, the module lets go of the data lines at once, ignores the bus and
// shows nothing; plugged in, it is a freshly powered one: the 8-bit interface
// of its power-on, display off, DDRAM blank, not busy. The history goes on
// through both (a power-on restarts it). A transfer cut in two by the cable
// is taken in part; partly latched E pulses are not modelled (an E that is
// high as the module comes back is ignored until it falls).
//
// Not modelled: address set-up, data set-up and hold times, the enable cycle
// time, the busy time of the internal reset after power-on, the delay of the
// address counter's update after the busy flag drops, the cursor and blinking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device_context.h"
#include "gpio_port.h"
#include "hd44780_controller.h"
#include "hd44780_screen.h"

namespace sim {

struct Hd44780Timings {
  Picoseconds instruction = 37 * kMicrosecond;  // every operation but clear and home
  Picoseconds clear_or_home = 1520 * kMicrosecond;
  Picoseconds min_enable_high = 450 * kNanosecond;
};

struct Hd44780Config {
  DisplaySize size = DisplaySize::Size16x2;
  bool present = true;
  bool stuck_busy = false;  // fault: the busy flag never drops
  Hd44780Timings timings;
};

class Hd44780 {
 public:
  static constexpr int kRsPin = 5;         // PA5
  static constexpr int kRwPin = 6;         // PA6
  static constexpr int kEnablePin = 7;     // PA7
  static constexpr int kFirstDataPin = 8;  // PA8-PA11 = D4-D7

  Hd44780(GpioPort& gpioa, const DeviceContext& context, Hd44780Config config = {});
  Hd44780(const Hd44780&) = delete;
  Hd44780& operator=(const Hd44780&) = delete;

  // Power-on of the module: controller reset, lines released, history restarted.
  void power_on();
  // Unpowered until the next power_on(): lets go of the data lines and ignores
  // the bus, so the controller's reset of its port at a power cycle is no
  // transfer (a cut while E is high included). The rows stay as they were.
  void power_off();
  // Unplugs (false) or plugs in (true) the module while running; plugged in, it
  // starts as at power-on, its history kept. No change when it already is so.
  void set_present(bool present);
  bool present() const { return config_.present; }

  // What a user reads: one string per row, blanks kept.
  const ScreenRows& rows() const { return history_.current(); }
  const std::vector<ScreenSnapshot>& history() const { return history_.entries(); }
  // Screens since power-on, those a limited history dropped included.
  uint64_t screens_shown() const { return history_.total(); }
  // Keeps at least the last `limit` screens of the history (long runs).
  void set_history_limit(size_t limit) { history_.set_limit(limit); }
  // Told of each change of the visible rows, at the time of the latch that made it.
  void on_change(ScreenHistory::ChangeListener listener) {
    history_.on_change(std::move(listener));
  }

  bool busy() const { return config_.stuck_busy || context_.now() < busy_until_; }
  // Flips the fault switch while running (a module that hangs, or recovers).
  void set_stuck_busy(bool stuck) { config_.stuck_busy = stuck; }
  const Hd44780Controller& controller() const { return controller_; }
  const Hd44780Config& config() const { return config_; }
  const DisplayGeometry& geometry() const { return geometry_; }

  void set_contrast_voltage(double volts) { contrast_volts_ = volts; }
  double contrast_volts() const { return contrast_volts_; }

 private:
  struct BusCycle {
    bool read = false;
    bool rs = false;
    friend bool operator==(BusCycle, BusCycle) = default;
  };

  // Controller reset, bus state forgotten, lines released.
  void reset_module();
  void on_pin(int pin, bool level);
  void enable_rose();
  void enable_fell();
  void latch_write(bool four_bit);
  void check_pulse_width();
  uint8_t first_read_byte();
  void take_byte(bool rs, uint8_t byte);
  void start_execution(Picoseconds duration);
  void execution_ended();
  uint8_t status_byte() const { return (busy() ? 0x80 : 0x00) | controller_.address_counter(); }
  uint8_t data_nibble() const;
  void drive_nibble(uint8_t nibble);
  void release_data();
  ScreenRows render() const;
  std::string time_left() const;

  GpioPort& gpioa_;
  const DeviceContext& context_;
  Hd44780Config config_;
  DisplayGeometry geometry_;
  int driver_;
  Hd44780Controller controller_;
  ScreenHistory history_;
  ScheduledEvent execution_end_;
  Picoseconds busy_until_ = 0;

  bool powered_ = true;
  bool enable_high_ = false;
  Picoseconds enable_rose_at_ = 0;
  BusCycle cycle_;              // RS and R/W as E rose
  bool low_half_next_ = false;  // 4-bit interface: the next E pulse carries the low half
  BusCycle first_half_;
  uint8_t high_nibble_ = 0;
  uint8_t read_byte_ = 0;
  bool driving_status_high_ = false;  // so that the end of execution can show the flag drop
  double contrast_volts_ = 0.0;
};

}  // namespace sim
