#include "firmware_view.h"

#include <concepts>
#include <cstdio>
#include <cstring>

#include "G431_F1_messung_reg.h"
#include "G431_ext_referenzen.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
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

std::string decimal(std::integral auto value) {
  return std::to_string(value);
}

std::string fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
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

std::vector<FirmwareView::Setting> FirmwareView::settings() {
  return {
      {"F1_messzeit", decimal(::F1_messzeit)},
      {"F1_timeout", decimal(::F1_timeout)},
      {"F1_stellen", decimal(::F1_stellen)},
      {"F1_faktor", decimal(::F1_faktor)},
      {"F1_upm_divisor", decimal(::F1_upm_divisor)},
      {"F1_vorteiler_aktiv", decimal(::F1_vorteiler_aktiv)},
      {"F1_reg_modus", decimal(::F1_reg_modus)},
      {"anzeige_funktion", decimal(::anzeige_funktion)},
      {"F2_messzeit", decimal(::F2_messzeit)},
      {"F2_timeout", decimal(::F2_timeout)},
      {"F2_stellen", decimal(::F2_stellen)},
      {"F2_faktor", decimal(::F2_faktor)},
      {"F2_upm_divisor", decimal(::F2_upm_divisor)},
      {"F2_vorteiler_aktiv", decimal(::F2_vorteiler_aktiv)},
      {"F2_taktfrequenz", fixed(::F2_taktfrequenz)},
      {"Fintern_offset", decimal(::Fintern_offset)},
      {"Fextern_offset", decimal(::Fextern_offset)},
      {"abgleich_zeit_intern", decimal(::abgleich_zeit_intern)},
      {"abgleich_zeit_extern", decimal(::abgleich_zeit_extern)},
      {"gps_aktiv", decimal(::gps_aktiv)},
      {"F1_taktfrequenz", fixed(::F1_taktfrequenz)},
      {"baudraten_index", decimal(::baudraten_index)},
      {"lcd_kontrast", decimal(::lcd_kontrast)},
      {"led_ein_zeit", decimal(::led_ein_zeit)},
      {"lcd_breite", decimal(::lcd_breite)},
      {"ser_ausgabe_kanal", decimal(::ser_ausgabe_kanal)},
      {"anzeige_format", decimal(::anzeige_format)},
      {"nur_MHz", decimal(::nur_MHz)},
  };
}

}  // namespace sim
