/*
 * Sets PA5 by the chosen wiring through a single driver of its own; for the bridge, a listener on
 * PA6 repeats this at each change there.
 */
#include "turbo_bridge.h"

namespace sim {
namespace {
constexpr int kPa5 = 5;
constexpr int kPa6 = 6;
}  // namespace

TurboBridge::TurboBridge(GpioPort& gpioa, TurboWiring wiring)
    : gpioa_(gpioa), wiring_(wiring), driver_(gpioa.attach_driver()) {
  gpioa_.add_listener(1u << kPa6, [this](int, bool) {
    if (wiring_ == TurboWiring::Bridged) update();
  });
  // Gives PA5 its first state, which otherwise would wait for a change on PA6.
  update();
}

void TurboBridge::update() {
  PinDrive drive;
  switch (wiring_) {
    case TurboWiring::Open:
      break;
    case TurboWiring::Bridged:
      drive = {DriveStrength::Medium, gpioa_.level(kPa6)};
      break;
    case TurboWiring::Pa5TiedHigh:
      drive = {DriveStrength::Medium, true};
      break;
    case TurboWiring::Pa5TiedLow:
      drive = {DriveStrength::Medium, false};
      break;
  }
  gpioa_.drive(driver_, kPa5, drive);
}

}  // namespace sim
