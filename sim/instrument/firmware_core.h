// What executes the firmware on the board. The board (controller and devices)
// does not care: the host-compiled firmware runs natively on a thread of its
// own and is charged per board call; the shipped image runs on the emulated
// Cortex-M4 in the caller's thread and is charged per instruction.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "elf_image.h"
#include "firmware_runner.h"
#include "image_core.h"
#include "stm32g431.h"
#include "watchdog.h"

namespace sim {

// A direct firmware call needed more simulated time than its budget.
struct SimulatedTimeExceeded {};

class FirmwareCore {
 public:
  virtual ~FirmwareCore() = default;
  // After the board's power-on: the firmware starts from its reset.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
  // Runs the firmware until simulated time reaches `deadline`.
  virtual void run_until(Picoseconds deadline) = 0;
  // The emulated core, when this is the image.
  virtual ImageCore* image() { return nullptr; }
  // What the exact skips charged without running.
  virtual SkipCounts skip_counts() const = 0;
};

// The firmware compiled for the host: its `main` on a thread of its own, a
// watchdog for a firmware that makes no board call, and the stack the skips of
// repeated execution compare.
class HostFirmwareCore final : public FirmwareCore {
 public:
  HostFirmwareCore(Stm32g431& controller, std::chrono::milliseconds watchdog_limit);
  ~HostFirmwareCore() override;

  void start() override;
  void stop() override;
  bool running() const override { return runner_.started() && !runner_.firmware_ended(); }
  void run_until(Picoseconds deadline) override;
  SkipCounts skip_counts() const override { return controller_.skips().counts(); }

  // Calls firmware functions in this thread with a budget of simulated time
  // (throws SimulatedTimeExceeded past it); the firmware thread must be off.
  void call_inline(const std::function<void()>& call, Picoseconds budget);

 private:
  // The skips compare the firmware's stack from an entry up to `top`.
  void follow_firmware_stack(const void* top);
  // Once per core, on standard error: the skips cannot work in this build.
  void tell_of_skips_off();
  void tell_of_blind_entries();

  Stm32g431& controller_;
  FirmwareRunner runner_;
  std::unique_ptr<Watchdog> watchdog_;
  bool told_skips_off_ = false;
};

// The shipped image on the emulated Cortex-M4. No watchdog (every instruction
// moves time on); the controller's skip settings say which skips of its own
// the emulated core makes (the controller's monitor follows the host-compiled
// firmware only).
class ImageFirmwareCore final : public FirmwareCore {
 public:
  ImageFirmwareCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config = {});

  void start() override;
  void stop() override { on_ = false; }
  bool running() const override { return on_; }
  void run_until(Picoseconds deadline) override;
  ImageCore* image() override { return &core_; }
  SkipCounts skip_counts() const override { return core_.skip_counts(); }

 private:
  void watch_value_lines(Stm32g431& controller);
  std::string text_argument();

  ImageCore core_;
  bool on_ = false;
};

}  // namespace sim
