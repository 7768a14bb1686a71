#include "firmware_view.h"

#include <cstring>

#include "G431_F1_messung_reg.h"
#include "Quarlo_G431.h"
#include "firmware_ram.h"

namespace sim {
namespace {

// The flag of F2_messung that says the preceding intervals were all 1-PPS ones.
bool pps_running() {
  const auto offset = FirmwareRam::static_local("_ZZ10F2_messunghE10gps_laeuft");
  if (!offset) return false;
  uint8_t flag = 0;
  std::memcpy(&flag, FirmwareRam::section().data() + *offset, sizeof flag);
  return flag != 0;
}

}  // namespace

uint32_t FirmwareView::hse_value() {
  return ::hse_value;
}
uint8_t FirmwareView::ex_ref_aktiv() {
  return ::ex_ref_aktiv;
}
double FirmwareView::time_base_hz() {
  return ::F1_taktfrequenz;
}
int32_t FirmwareView::offset() {
  return ::F1_offset;
}
uint16_t FirmwareView::pps_samples() {
  return ::gps_fil_cnt;
}
const char* FirmwareView::pps_state() {
  if (::gps_aktiv == 0 || !pps_running()) return "off";
  if (::gps_totzeit != 0) return "dead-time";
  if (::gps_fil_cnt < ::gps_fil_laenge) return "filling";
  return "full";
}

}  // namespace sim
