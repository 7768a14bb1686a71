// The NVIC and SCB register blocks on the bus, over the interrupt state of
// nvic.h. NVIC (from 0xE000E100): ISER, ICER, ISPR, ICPR, the read-only IABR, IP.
// SCB (from 0xE000ED00): CPUID, ICSR (NMI and SysTick pending bits), VTOR,
// AIRCR (priority grouping, written with VECTKEY), SCR, CCR, SHP, SHCSR, the
// fault status registers (always 0: the model raises no fault exceptions) and
// CPACR.
//
// Faults: "read-only-register" for IABR, CPUID and the feature registers;
// "unmodelled-register" for offsets between the registers and for the words and
// bytes of interrupts past the part's 102; "locked-register" for AIRCR written
// without VECTKEY (ignored, as on the chip); "unmodelled-feature" for PendSV,
// system reset and VECTCLRACTIVE requests, sleep modes in SCR and the fault
// handler enables of SHCSR.
#pragma once

#include <cstdint>
#include <string>

#include "nvic.h"
#include "peripheral.h"
#include "sim_context.h"

namespace sim {

class NvicRegisters : public Peripheral {
 public:
  NvicRegisters(Nvic& nvic, const SimContext& context) : nvic_(nvic), context_(context) {}
  std::string name() const override { return "NVIC"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override {}

 private:
  void fault(const char* code, const char* what, uint32_t offset) const;

  Nvic& nvic_;
  const SimContext& context_;
};

class ScbRegisters : public Peripheral {
 public:
  ScbRegisters(Nvic& nvic, const SimContext& context) : nvic_(nvic), context_(context) {}
  std::string name() const override { return "SCB"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

 private:
  void write_icsr(uint32_t value);
  void write_aircr(uint32_t value);
  void fault(const char* code, const char* what, uint32_t offset) const;

  Nvic& nvic_;
  const SimContext& context_;
  uint32_t vtor_ = 0, scr_ = 0, ccr_ = 0, shcsr_ = 0, cpacr_ = 0;
};

}  // namespace sim
