#include "firmware_view.h"

#include "Quarlo_G431.h"

namespace sim {

uint32_t FirmwareView::hse_value() {
  return ::hse_value;
}
uint8_t FirmwareView::ex_ref_aktiv() {
  return ::ex_ref_aktiv;
}

}  // namespace sim
