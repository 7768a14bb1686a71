// The firmware's persistent settings as the report shows them, read from the
// firmware's RAM: names in their order, texts in their format, and each one
// following the serial command that sets it.
#include "firmware_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "instrument.h"

namespace sim {
namespace {

// After power-on with a fresh EEPROM, a 10 MHz internal reference.
const std::vector<FirmwareView::Setting> kDefaults = {
    {"F1_messzeit", "1000"},
    {"F1_timeout", "5000"},
    {"F1_stellen", "8"},
    {"F1_faktor", "1"},
    {"F1_upm_divisor", "1"},
    {"F1_vorteiler_aktiv", "0"},
    {"F1_reg_modus", "4"},
    {"anzeige_funktion", "0"},
    {"F2_messzeit", "666"},
    {"F2_timeout", "5000"},
    {"F2_stellen", "8"},
    {"F2_faktor", "1"},
    {"F2_upm_divisor", "1"},
    {"F2_vorteiler_aktiv", "0"},
    {"F2_taktfrequenz", "0.000000"},
    {"Fintern_offset", "0"},
    {"Fextern_offset", "0"},
    {"abgleich_zeit_intern", "100"},
    {"abgleich_zeit_extern", "600"},
    {"gps_aktiv", "0"},
    {"F1_taktfrequenz", "166666666.666667"},
    {"baudraten_index", "4"},
    {"lcd_kontrast", "20"},
    {"led_ein_zeit", "100"},
    {"lcd_breite", "16"},
    {"ser_ausgabe_kanal", "1"},
    {"anzeige_format", "0"},
    {"nur_MHz", "0"},
};

std::vector<std::pair<std::string, std::string>> pairs(
    const std::vector<FirmwareView::Setting>& settings) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : settings) out.emplace_back(s.name, s.text);
  return out;
}

class FirmwareViewSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    counter.power_on();
    counter.run_for(3500 * kMillisecond);  // measuring: the serial commands are taken
  }
  Instrument counter;
};

TEST_F(FirmwareViewSettings, FreshCounterShowsEveryDefaultInOrder) {
  EXPECT_EQ(pairs(FirmwareView(counter).settings()), pairs(kDefaults));
}

// The 1-PPS filter is as long as the active reference's calibration time.
TEST(FirmwareViewPps, TheFilterLengthIsTheActiveReferencesCalibrationTime) {
  struct Case {
    bool external;
    uint16_t length;  // abgleich_zeit_extern or _intern by default
  };
  for (const Case& c : {Case{false, 100}, Case{true, 600}}) {
    SCOPED_TRACE(c.external ? "external" : "internal");
    InstrumentConfig config;
    if (c.external) config.external_reference = ReferenceSource{};
    Instrument counter(config);
    counter.power_on();
    counter.run_for(3500 * kMillisecond);
    EXPECT_EQ(FirmwareView(counter).ex_ref_aktiv(), c.external ? 1 : 0);
    EXPECT_EQ(FirmwareView(counter).pps_filter_length(), c.length);
  }
}

TEST_F(FirmwareViewSettings, EachFollowsItsCommandAndNoOtherMoves) {
  // One setting of each width and sign; the offset also moves the time base.
  const std::map<std::string, std::string> changed = {
      {"F1_messzeit", "250"},
      {"F2_timeout", "7000"},
      {"F1_vorteiler_aktiv", "1"},
      {"lcd_kontrast", "50"},
      {"led_ein_zeit", "250"},
      {"Fintern_offset", "-250"},
      {"F1_taktfrequenz", "166666666.250000"},
  };
  counter.serial().send(".250A.7000D.1G.50K.250L.-250O\x1B\x13");
  counter.run_for(1000 * kMillisecond);
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& s : kDefaults)
    expected.emplace_back(s.name, changed.contains(s.name) ? changed.at(s.name) : s.text);
  EXPECT_EQ(pairs(FirmwareView(counter).settings()), expected);
}

}  // namespace
}  // namespace sim
