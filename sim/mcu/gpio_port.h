// A GPIO port (A, B or F) of the controller. Pin levels are derived, never
// stored twice: from the mode, output type, pull and output latch of the pin
// and from what the devices on the board drive onto it. Strength decides:
// a push-pull output or a device tied to a rail is strong, a device through a
// resistor (a key, a bridge) is medium, the pull resistors are weak; an
// open-drain output only drives low. Two strong drivers that disagree are a
// hardware fault (contention) and read low. A pin that nobody drives floats and
// reads low. A peripheral output in alternate-function mode drives like a
// push-pull output. Listeners are told of every change of a pin's level.
//
// A device may instead drive a pin with a signal computed from time (a fast
// clock, EdgeSignal): the pin then reads the signal's level and nothing else
// drives it; level listeners are not told of its edges (the timers count them
// from the signal itself). Configuration listeners are told when a pin's mode
// or alternate function changes or a signal is attached, so that a timer can
// connect or disconnect a signal at that instant.
//
// Not modelled: the lock register's effect, input schmitt-trigger thresholds,
// output speed (stored only), analog mode (reads 0). Offsets, field positions,
// mode and pull values come from the chip fact table; the reset values are the
// controller's to give (they differ by port).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "edge_signal.h"
#include "g431_facts.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

enum class DriveStrength : uint8_t { None = 0, Weak = 1, Medium = 2, Strong = 3 };

struct PinDrive {
  DriveStrength strength = DriveStrength::None;
  bool high = false;
};

class GpioPort : public Peripheral {
 public:
  using Listener = std::function<void(int pin, bool level)>;
  using ConfigListener = std::function<void(int pin)>;
  static constexpr int kPins = 16;
  // A pin's field in MODER (and PUPDR, OSPEEDR) and in AFRL/AFRH.
  static constexpr unsigned kModeBits = chip_facts::field("GPIOA", "MODER", "MODER0").width;
  static constexpr uint32_t kModeField = chip_facts::field("GPIOA", "MODER", "MODER0").mask();
  static constexpr unsigned kAfBits = chip_facts::field("GPIOA", "AFRL", "AFRL0").width;
  static constexpr uint32_t kAfField = chip_facts::field("GPIOA", "AFRL", "AFRL0").mask();
  static constexpr int kAfPerRegister = 32 / kAfBits;

  GpioPort(const SimContext& context, char letter, uint32_t moder_reset, uint32_t pupdr_reset,
           uint32_t ospeedr_reset);

  std::string name() const override { return std::string("GPIO") + letter_; }
  uint32_t read(uint32_t offset, unsigned width) override;
  Picoseconds stable_until(uint32_t offset, unsigned width, uint32_t value) const override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  // Peripheral side: the level an alternate-function output (a USART's TX) puts
  // on a pin; it reaches the pin while the pin is in that alternate function.
  void set_alternate_output(int pin, uint32_t af, bool level);
  void clear_alternate_output(int pin);

  // Board side: what a device drives onto a pin (one slot per device, by id).
  int attach_driver();
  void drive(int driver, int pin, PinDrive drive);
  bool level(int pin) const;
  // Told of level changes of the pins in `pins` (bit n = pin n), or of every pin.
  void add_listener(uint32_t pins, Listener listener) {
    add_for_pins(pins, std::move(listener), listeners_, pin_listeners_);
  }
  void add_listener(Listener listener) { add_listener(0xFFFFu, std::move(listener)); }
  // A signal computed from time drives `pin` (nullptr: none again).
  void attach_signal(int pin, EdgeSignal* signal);
  EdgeSignal* signal(int pin) const { return signals_[pin]; }
  // Told when the mode or alternate function of a pin in `pins` changes.
  void add_config_listener(uint32_t pins, ConfigListener listener) {
    add_for_pins(pins, std::move(listener), config_listeners_, pin_config_listeners_);
  }

  // Configuration as the firmware left it, for devices and tests.
  uint32_t mode(int pin) const { return (moder_ >> (kModeBits * pin)) & kModeField; }
  uint32_t alternate_function(int pin) const {
    return (afr_[pin / kAfPerRegister] >> (kAfBits * (pin % kAfPerRegister))) & kAfField;
  }
  // The pin is in alternate-function mode with function `af`: the peripheral sees it.
  bool in_alternate_function(int pin, uint32_t af) const {
    return mode(pin) == kModeAlternate && alternate_function(pin) == af;
  }
  static constexpr uint32_t kModeInput = chip_facts::selection("GPIOA", "MODER", "MODER0", "INPUT");
  static constexpr uint32_t kModeOutput =
      chip_facts::selection("GPIOA", "MODER", "MODER0", "OUTPUT");
  static constexpr uint32_t kModeAlternate =
      chip_facts::selection("GPIOA", "MODER", "MODER0", "ALTERNATE");
  static constexpr uint32_t kModeAnalog =
      chip_facts::selection("GPIOA", "MODER", "MODER0", "ANALOG");

 private:
  // Keeps `listener` and files it under each pin of `pins`, after those added before.
  template <typename L>
  static void add_for_pins(uint32_t pins, L listener, std::vector<std::unique_ptr<L>>& owned,
                           std::array<std::vector<L*>, kPins>& by_pin) {
    owned.push_back(std::make_unique<L>(std::move(listener)));
    for (int pin = 0; pin < kPins; ++pin) {
      if ((pins >> pin) & 1u) by_pin[pin].push_back(owned.back().get());
    }
  }
  void update_levels();
  // Pins whose drive may have changed; the others keep their level.
  void update_levels(uint32_t pins);
  void update_level(int pin);
  uint32_t read_idr() const;
  // The value a read of `offset` gives, without its fault for an unknown offset.
  std::optional<uint32_t> peek(uint32_t offset) const;
  PinDrive controller_drive(int pin) const;
  // Tells the configuration listeners of `pins`, whose mode or alternate function changed.
  void notify_config(uint32_t pins);

  const SimContext& context_;
  char letter_;
  uint32_t moder_reset_, pupdr_reset_, ospeedr_reset_;
  uint32_t moder_ = 0, otyper_ = 0, ospeedr_ = 0, pupdr_ = 0, odr_ = 0, lckr_ = 0;
  std::array<uint32_t, 2> afr_{};
  struct AlternateOutput {
    bool active = false;
    uint32_t af = 0;
    bool level = true;
    friend bool operator==(const AlternateOutput&, const AlternateOutput&) = default;
  };
  // A pin's level follows every change of what drives it; the same alternate
  // output again changes nothing.
  void set_alternate(int pin, const AlternateOutput& output);
  std::array<AlternateOutput, kPins> alternate_outputs_{};
  std::vector<std::array<PinDrive, kPins>> external_;
  std::array<uint32_t, kPins> driving_{};  // per pin: the devices (bit = id) that drive it
  uint32_t level_bits_ = 0;                // levels of the pins no signal drives, bit n = pin n
  uint32_t signal_pins_ = 0;               // pins a signal computed from time drives
  uint32_t analog_pins_ = 0;               // pins in analog mode (read 0)
  std::array<bool, kPins> contention_{};
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::array<std::vector<Listener*>, kPins> pin_listeners_;  // in the order they were added
  std::array<EdgeSignal*, kPins> signals_{};
  std::vector<std::unique_ptr<ConfigListener>> config_listeners_;
  std::array<std::vector<ConfigListener*>, kPins> pin_config_listeners_;  // in the order added
};

}  // namespace sim
