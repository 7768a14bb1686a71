// Stops the process when the firmware makes no board call for a long stretch
// of wall time while it has the turn: a loop that spins on RAM alone would hang
// the simulation (and the real counter). It prints the simulated time and the
// last board call and ends the process with exit status 3.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "firmware_runner.h"
#include "stm32g431.h"

namespace sim {

class Watchdog {
 public:
  Watchdog(Stm32g431& controller, const FirmwareRunner& runner, std::chrono::milliseconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void watch();
  [[noreturn]] void trip() const;

  Stm32g431& controller_;
  const FirmwareRunner& runner_;
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace sim
