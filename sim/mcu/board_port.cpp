// Implements the host side of the board layer: register cells and intrinsics
// forward to the bound controller.
#include "board_port.h"

#include <cstdio>
#include <cstdlib>

#include "address_window.h"
#include "board_core.h"
#include "board_reg.h"

namespace sim {
namespace {
BoardPort* g_port = nullptr;  // the binding of the register proxies to the simulated bus

BoardPort& port() {
  if (g_port == nullptr) {
    std::fputs("board access without a simulated controller\n", stderr);
    std::abort();
  }
  return *g_port;
}

uint32_t address_of(const void* cell) {
  const uint32_t address = AddressWindow::device_address(cell);
  if (address == AddressWindow::kOutside) {
    std::fputs("register cell outside the peripheral window\n", stderr);
    std::abort();
  }
  return address;
}
}  // namespace

void BoardPort::bind(BoardPort* p) {
  g_port = p;
}
BoardPort* BoardPort::bound() {
  return g_port;
}

}  // namespace sim

namespace board_sim {
uint32_t bus_read(const void* cell, unsigned width) {
  return sim::port().read(sim::address_of(cell), width);
}
void bus_write(void* cell, uint32_t value, unsigned width) {
  sim::port().write(sim::address_of(cell), value, width);
}
void* periph_address(uint32_t base) {
  return sim::AddressWindow::host_address(base);
}
}  // namespace board_sim

void __enable_irq(void) {
  sim::port().intrinsic(sim::Intrinsic::EnableIrq);
}
void __disable_irq(void) {
  sim::port().intrinsic(sim::Intrinsic::DisableIrq);
}
void __DSB(void) {
  sim::port().intrinsic(sim::Intrinsic::Dsb);
}
void __ISB(void) {
  sim::port().intrinsic(sim::Intrinsic::Isb);
}
void __DMB(void) {
  sim::port().intrinsic(sim::Intrinsic::Dmb);
}
void __NOP(void) {
  sim::port().intrinsic(sim::Intrinsic::Nop);
}
void __WFI(void) {
  sim::port().intrinsic(sim::Intrinsic::Wfi);
}
uint32_t __get_PRIMASK(void) {
  return sim::port().primask();
}
void __set_PRIMASK(uint32_t v) {
  sim::port().set_primask(v);
}
