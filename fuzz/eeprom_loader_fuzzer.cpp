// Any 256-byte image in the 24C02 at power-on, into the start-up's settings
// step: lade_einstellungen loads the settings when the marker is there, else it
// stores the marker and the defaults; then the rest of the start-up that applies
// loaded settings without the display: the baud rate (lese_baudraten_index), the
// display width (init_zeilen_breite) and the contrast (setze_kontrast). The
// counter is set up once (start-up clock, HSI16 reference clock, serial port);
// each input starts from the firmware's RAM as it stood then, with the image
// written straight into the part (warm_counter.h). An input shorter than the part fills its
// start, the rest stays erased.
//
// Checks: no hardware fault; without the marker, exactly the defaults and the
// marker written over the image and every setting within its bounds and equal
// to its slot; with the marker, the image unchanged and every setting as
// stored, but for those the start-up repairs (parameter_table::loaded_value):
// anzeige_funktion and lcd_breite, whose users take them unbounded, and the
// bounded settings of more than one byte, whose slots a torn write can leave
// out of bounds: those within their bounds, else their defaults. The other
// settings are kept as loaded, and each user that indexes with one bounds it
// there (the result_text target feeds the formatting any digit count and
// width). An index outside a table is the sanitizers' finding.
//
// Seeds in fuzz/eeprom_images: the part after a first start, every setting at
// another valid value, zeros with the marker. CTest runs a bounded run
// (fuzz/CMakeLists.txt); a longer one by hand, new inputs kept in DIR:
//   build/host-fuzz/fuzz/eeprom_loader_fuzzer -max_len=256 -detect_leaks=0 DIR
//     fuzz/eeprom_images
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "G431_ee_save_recall.h"
#include "G431_ext_referenzen.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"
#include "main.h"
#include "parameter_table.h"
#include "setting_rules.h"
#include "warm_counter.h"

namespace {

using parameter_table::Bytes;
using sim::kSecond;
using sim::Picoseconds;

constexpr const char* kName = "eeprom_loader_fuzzer";
constexpr size_t kImageSize = 256;  // the 24C02
constexpr Picoseconds kRunBudget = kSecond;
constexpr Picoseconds kStartBudget = kSecond;

fuzz::WarmCounter& counter() {
  static fuzz::WarmCounter warm(
      [] {
        HAL_Init();
        SystemClock_Config();
        HSI_einschalten();  // the clock the start-up loads the settings on
        init_usart2();
        fuzz::wait_until_sent();
      },
      kStartBudget);
  return warm;
}

void start_up() {
  lade_einstellungen();
  lese_baudraten_index();
  init_zeilen_breite(lcd_breite);
  setze_kontrast(lcd_kontrast);
}

void check_loaded(const Bytes& image, const std::vector<uint8_t>& after) {
  if (after != image) fuzz::fail(kName, "an image with the marker was written to");
  for (const auto& setting : parameter_table::settings()) {
    if (!setting.slot || setting.ram == nullptr) continue;
    const uint64_t expected = parameter_table::loaded_value(setting, image.data());
    const uint64_t value = setting.ram();
    if (value != expected)
      fuzz::fail(kName, std::string(setting.name) + " = " + std::to_string(value) +
                            " after loading, not " + std::to_string(expected));
  }
}

void check_first_start(const Bytes& image, const std::vector<uint8_t>& after,
                       const std::vector<uint32_t>& before) {
  if (after != parameter_table::first_start_image(image))
    fuzz::fail(kName, "a first start wrote other than the marker and the defaults");
  if (const auto error = fuzz::first_violation(before, after)) fuzz::fail(kName, *error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes image(kImageSize, 0xFF);
  std::copy_n(data, std::min(size, kImageSize), image.begin());
  fuzz::WarmCounter& warm = counter();
  warm.restart(image);
  const std::vector<uint32_t> before = fuzz::read_settings();
  if (!warm.run(start_up, kRunBudget)) fuzz::fail(kName, "the start-up did not finish in time");
  if (const auto fault = warm.hardware_fault()) fuzz::fail(kName, "hardware fault " + *fault);
  const std::vector<uint8_t>& after = warm.board().eeprom().contents();
  if (image[parameter_table::kMarker] == parameter_table::kMarkerValue)
    check_loaded(image, after);
  else
    check_first_start(image, after, before);
  return 0;
}
