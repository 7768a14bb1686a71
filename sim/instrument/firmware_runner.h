// Runs the firmware's `main` on a thread of its own, handed over with two
// semaphores so that only one side runs at a time: the instrument asks for a
// stretch of simulated time, the firmware runs until its board calls reach the
// deadline and hands back. Power-off makes the firmware's next board call end
// its thread, which is then joined.
#pragma once

#include <atomic>
#include <functional>
#include <semaphore>
#include <thread>

#include "cpu.h"

namespace sim {

class FirmwareRunner {
 public:
  explicit FirmwareRunner(Cpu& cpu);
  ~FirmwareRunner();
  FirmwareRunner(const FirmwareRunner&) = delete;
  FirmwareRunner& operator=(const FirmwareRunner&) = delete;

  // Creates the firmware thread; it waits for the first run_until.
  void start(std::function<void()> firmware_entry);
  // Lets the firmware run until simulated time reaches `deadline`.
  void run_until(Picoseconds deadline);
  // Ends the firmware thread at its next board call and joins it.
  void stop();

  bool started() const { return thread_.joinable(); }
  bool firmware_running() const { return firmware_turn_.load(); }
  bool firmware_ended() const { return ended_.load(); }

 private:
  struct PowerOff {};
  void hand_back_and_wait();

  Cpu& cpu_;
  std::thread thread_;
  std::binary_semaphore to_firmware_{0};
  std::binary_semaphore to_instrument_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> firmware_turn_{false};
};

}  // namespace sim
