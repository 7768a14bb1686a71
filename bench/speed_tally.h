// Simulated time against the wall time it took, for the speed figures.
#pragma once

#include <chrono>

#include "sim_time.h"

namespace resolution_bench {

struct SpeedTally {
  double simulated_s = 0.0;
  double wall_s = 0.0;

  double simulated_per_wall() const { return wall_s > 0.0 ? simulated_s / wall_s : 0.0; }
  SpeedTally operator-(const SpeedTally& earlier) const {
    return {simulated_s - earlier.simulated_s, wall_s - earlier.wall_s};
  }
};

// Adds the simulated and the wall time of each timed stretch to a tally.
class SpeedClock {
 public:
  using Wall = std::chrono::steady_clock;

  void start(sim::Picoseconds simulated_now) {
    wall_start_ = Wall::now();
    simulated_start_ = simulated_now;
  }
  void stop(sim::Picoseconds simulated_now) {
    const std::chrono::duration<double> wall = Wall::now() - wall_start_;
    tally_.wall_s += wall.count();
    tally_.simulated_s += sim::ps_to_seconds(simulated_now - simulated_start_);
  }
  const SpeedTally& tally() const { return tally_; }

 private:
  Wall::time_point wall_start_;
  sim::Picoseconds simulated_start_ = 0;
  SpeedTally tally_;
};

}  // namespace resolution_bench
