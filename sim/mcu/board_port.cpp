// Implements the host side of the board layer: register cells and intrinsics
// forward to the bound controller.
#include "board_port.h"

#include <cstdio>
#include <cstdlib>

#include "address_window.h"
#include "board_core.h"
#include "board_reg.h"
#include "stm32g431.h"

namespace sim {
namespace {
Stm32g431* g_controller = nullptr;  // the binding of the register proxies to the simulated bus

Stm32g431& controller() {
  if (g_controller == nullptr) {
    std::fputs("board access without a simulated controller\n", stderr);
    std::abort();
  }
  return *g_controller;
}
}  // namespace

void BoardPort::bind(Stm32g431* controller) {
  g_controller = controller;
}
Stm32g431* BoardPort::bound() {
  return g_controller;
}

}  // namespace sim

namespace board_sim {
// Reached through bus_read's entry (entry/), which passes the firmware's frame.
uint32_t bus_read_from(const void* cell, unsigned width, const void* frame) {
  return sim::controller().read_cell(cell, width, frame);
}
void bus_write(void* cell, uint32_t value, unsigned width) {
  sim::controller().write_cell(cell, value, width);
}
}  // namespace board_sim

void __enable_irq(void) {
  sim::controller().intrinsic(sim::Intrinsic::EnableIrq);
}
void __disable_irq(void) {
  sim::controller().intrinsic(sim::Intrinsic::DisableIrq);
}
void __DSB(void) {
  sim::controller().intrinsic(sim::Intrinsic::Dsb);
}
void __ISB(void) {
  sim::controller().intrinsic(sim::Intrinsic::Isb);
}
void __DMB(void) {
  sim::controller().intrinsic(sim::Intrinsic::Dmb);
}
void __NOP(void) {
  sim::controller().intrinsic(sim::Intrinsic::Nop);
}
void __WFI(void) {
  sim::controller().intrinsic(sim::Intrinsic::Wfi);
}
uint32_t __get_PRIMASK(void) {
  return sim::controller().primask();
}
void __set_PRIMASK(uint32_t v) {
  sim::controller().set_primask(v);
}
