/*
 * Reads single firmware variables for a report, each from wherever the instrument's core keeps it.
 * The FIRMWARE macro hands value() a variable together with its own name as text, so that the
 * host-compiled variable and the image's symbol stay paired. pps_state() and settings() are built
 * from the same reads. Nothing is cached: each call reads afresh, so several reads fit together
 * only while the firmware does not run between them.
 */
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
#include "image_core.h"
#include "instrument.h"

namespace sim {
namespace {

// The flag of F2_messung that says the preceding intervals were all 1-PPS ones.
constexpr const char* kPpsRunning = "_ZZ10F2_messunghE10gps_laeuft";

std::string decimal(std::integral auto value) {
  // A uint8_t is promoted to int here, so 7 becomes "7" and not the character with code 7.
  return std::to_string(value);
}

// Every digit: a double of 1e308 takes 309 before the point.
std::string fixed(double value) {
  // The first snprintf has no buffer and only counts the characters; the second writes them. It is
  // given size() + 1 because it also writes a terminating null, which lands on the string's own
  // terminator.
  std::string text(static_cast<size_t>(std::snprintf(nullptr, 0, "%.6f", value)), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.6f", value);
  return text;
}

}  // namespace

// The pointer is null for host-compiled firmware, and that null selects the source of every read
// below. It is taken once, so the view must not outlive the instrument.
FirmwareView::FirmwareView(Instrument& instrument) : image_(instrument.image_core()) {}

// The type comes from the host's declaration and also sets how many bytes are read from the image,
// so the variable must have the same size and layout in both builds.
template <typename T>
T FirmwareView::value(const volatile T& host, const char* name) const {
  if (image_ == nullptr) return host;
  // Zero-initialised, so a name without a symbol in the image reads as 0.
  T read{};
  const auto symbol = image_->image().symbol(name);
  if (symbol) image_->read_memory(symbol->address, &read, sizeof read);
  return read;
}

// The variables by their names in the image; they are not mangled.
#define FIRMWARE(variable) value(::variable, #variable)

// The flag is a static local of a function, which no C++ name reaches from here, so value() cannot
// read it. Both routes look it up by its mangled name: as a symbol of the image, or as an offset
// into the host firmware's RAM section. If the lookup finds nothing the flag stays 0 and the
// result is false.
bool FirmwareView::pps_running() const {
  uint8_t flag = 0;
  if (image_ != nullptr) {
    const auto symbol = image_->image().symbol(kPpsRunning);
    if (symbol) image_->read_memory(symbol->address, &flag, sizeof flag);
  } else if (const auto offset = FirmwareRam::static_local(kPpsRunning)) {
    std::memcpy(&flag, FirmwareRam::section().data() + *offset, sizeof flag);
  }
  return flag != 0;
}

uint32_t FirmwareView::hse_value() const {
  return FIRMWARE(hse_value);
}
uint8_t FirmwareView::ex_ref_aktiv() const {
  return FIRMWARE(ex_ref_aktiv);
}
double FirmwareView::time_base_hz() const {
  return FIRMWARE(F1_taktfrequenz);
}
int32_t FirmwareView::offset() const {
  return FIRMWARE(F1_offset);
}
uint8_t FirmwareView::display_function() const {
  return FIRMWARE(anzeige_funktion);
}
uint8_t FirmwareView::resolution_mode() const {
  return FIRMWARE(F1_reg_modus);
}
uint8_t FirmwareView::serial_channel() const {
  return FIRMWARE(ser_ausgabe_kanal);
}
uint16_t FirmwareView::pps_samples() const {
  return FIRMWARE(gps_fil_cnt);
}
uint16_t FirmwareView::pps_filter_length() const {
  return FIRMWARE(gps_fil_laenge);
}
const char* FirmwareView::pps_state() const {
  // The order of the tests ranks the states: "off" hides a dead time, and a dead time hides the
  // filter's level. After that, 3 samples of a length of 10 give "filling" and 10 of 10 give
  // "full".
  if (FIRMWARE(gps_aktiv) == 0 || !pps_running()) return "off";
  if (FIRMWARE(gps_totzeit) != 0) return "dead-time";
  if (FIRMWARE(gps_fil_cnt) < FIRMWARE(gps_fil_laenge)) return "filling";
  return "full";
}

std::vector<FirmwareView::Setting> FirmwareView::settings() const {
  // The order of this list is the order callers get. Floating-point variables need fixed();
  // decimal() accepts integral types only, so a mix-up there does not compile.
  return {
      {"F1_messzeit", decimal(FIRMWARE(F1_messzeit))},
      {"F1_timeout", decimal(FIRMWARE(F1_timeout))},
      {"F1_stellen", decimal(FIRMWARE(F1_stellen))},
      {"F1_faktor", decimal(FIRMWARE(F1_faktor))},
      {"F1_upm_divisor", decimal(FIRMWARE(F1_upm_divisor))},
      {"F1_vorteiler_aktiv", decimal(FIRMWARE(F1_vorteiler_aktiv))},
      {"F1_reg_modus", decimal(FIRMWARE(F1_reg_modus))},
      {"anzeige_funktion", decimal(FIRMWARE(anzeige_funktion))},
      {"F2_messzeit", decimal(FIRMWARE(F2_messzeit))},
      {"F2_timeout", decimal(FIRMWARE(F2_timeout))},
      {"F2_stellen", decimal(FIRMWARE(F2_stellen))},
      {"F2_faktor", decimal(FIRMWARE(F2_faktor))},
      {"F2_upm_divisor", decimal(FIRMWARE(F2_upm_divisor))},
      {"F2_vorteiler_aktiv", decimal(FIRMWARE(F2_vorteiler_aktiv))},
      {"F2_taktfrequenz", fixed(FIRMWARE(F2_taktfrequenz))},
      {"Fintern_offset", decimal(FIRMWARE(Fintern_offset))},
      {"Fextern_offset", decimal(FIRMWARE(Fextern_offset))},
      {"abgleich_zeit_intern", decimal(FIRMWARE(abgleich_zeit_intern))},
      {"abgleich_zeit_extern", decimal(FIRMWARE(abgleich_zeit_extern))},
      {"gps_aktiv", decimal(FIRMWARE(gps_aktiv))},
      {"F1_taktfrequenz", fixed(FIRMWARE(F1_taktfrequenz))},
      {"baudraten_index", decimal(FIRMWARE(baudraten_index))},
      {"lcd_kontrast", decimal(FIRMWARE(lcd_kontrast))},
      {"led_ein_zeit", decimal(FIRMWARE(led_ein_zeit))},
      {"lcd_breite", decimal(FIRMWARE(lcd_breite))},
      {"ser_ausgabe_kanal", decimal(FIRMWARE(ser_ausgabe_kanal))},
      {"anzeige_format", decimal(FIRMWARE(anzeige_format))},
      {"nur_MHz", decimal(FIRMWARE(nur_MHz))},
  };
}

#undef FIRMWARE

}  // namespace sim
