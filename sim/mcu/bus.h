// Routes an access at a controller address to the peripheral model mapped there.
// An access outside every mapped peripheral is recorded as a hardware fault and
// reads as 0.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "peripheral.h"

namespace sim {

class Bus {
 public:
  using UnmappedHandler = std::function<void(uint32_t address, bool write)>;

  void map(uint32_t base, uint32_t size, Peripheral& peripheral);
  void on_unmapped(UnmappedHandler handler) { unmapped_ = std::move(handler); }

  uint32_t read(uint32_t address, unsigned width);
  void write(uint32_t address, uint32_t value, unsigned width);
  // The model at an address and its name, for messages.
  Peripheral* find(uint32_t address, uint32_t* offset = nullptr) const;

 private:
  struct Mapping {
    uint32_t base;
    uint32_t size;
    Peripheral* peripheral;
  };
  std::vector<Mapping> mappings_;
  mutable const Mapping* last_hit_ = nullptr;  // firmware polls one register for long stretches
  UnmappedHandler unmapped_;
};

}  // namespace sim
