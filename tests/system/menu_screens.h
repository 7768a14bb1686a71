// What the editors of the settings menu show, built from their texts and
// columns: line 2 by the kind of value, and each editor's screen on entry with
// the settings a fresh counter has.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "menu_counter.h"

namespace menu_system {

// Paths from the measuring screen: "D" opens the selection, "D" enters the F1
// ring, "A" "D" the general ring; each further "D" passes one editor.
inline constexpr const char* kF1 = "DD";
inline constexpr const char* kGeneral = "DAD";

inline std::string path(const char* ring, int editors_passed) {
  return std::string(ring) + std::string(static_cast<size_t>(editors_passed), 'D');
}

inline std::string printed(const char* format, long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Line 2 of the editors by their kind of value.
inline std::string number_at5(long value) {
  return field(5, printed("%5ld", value));
}
inline std::string digits(long value) {
  return field(2, printed("  %5ld     ", value));
}
inline const std::string kAutomatic = field(1, "  automatisch");
inline std::string choice(int column, const char* text) {
  return field(column, text);
}
inline std::string whole(const std::string& text) {
  return field(1, text);
}
inline std::string seconds(const char* which, long value) {
  return whole(std::string(which) + printed(": %4ld s", value));
}
inline std::string offset(const char* which, long value) {
  return whole(std::string(" ") + which + printed(":%7ld", value));
}

inline std::vector<uint8_t> le32(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

// Each editor on entry, with the settings of a fresh counter.
inline const sim::ScreenRows kSelection{field(1, " Einstellungen  "), field(1, "   Eingang F1   ")};
inline const sim::ScreenRows kSelectionGeneral{field(1, " Einstellungen  "),
                                               field(1, "   allgemein    ")};
inline const sim::ScreenRows kTimeout{field(1, "  F1 Timeout  "), number_at5(5000)};
inline const sim::ScreenRows kDigits{field(1, "  F1 Stellen  "), digits(8)};
inline const sim::ScreenRows kPrescaler{field(1, "  F1 Vorteiler  "), choice(6, " aus ")};
inline const sim::ScreenRows kFactor{field(1, "   F1 Faktor  "), number_at5(1)};
inline const sim::ScreenRows kRpm{field(1, " F1 UPM-Divisor"), number_at5(1)};
inline const sim::ScreenRows kResolution{field(1, " F1 Aufloesung "), choice(2, " hoch: auto  ")};
inline const sim::ScreenRows kGate{field(1, "  F1 Messzeit  "), number_at5(1000)};
inline const sim::ScreenRows kLed{field(1, "  LED EIN-Zeit  "), number_at5(100)};
inline const sim::ScreenRows kBaud{field(1, " ser. Baudrate "), choice(6, "115k2")};
inline const sim::ScreenRows kPps{field(1, "1 PPS-Auswertung"), choice(6, " aus ")};
inline const sim::ScreenRows kAveragingIntern{field(1, "GPS-Abgleichzeit"), seconds("intern", 100)};
inline const sim::ScreenRows kAveragingExtern{field(1, "GPS-Abgleichzeit"), seconds("extern", 600)};
inline const sim::ScreenRows kOffsetIntern{field(1, " manu. Abgleich "), offset("intern", 0)};
inline const sim::ScreenRows kOffsetExtern{field(1, " manu. Abgleich "), offset("extern", 0)};
inline const sim::ScreenRows kWidth{field(1, "   LCD-Breite"), whole("   16 Zeichen")};
inline const sim::ScreenRows kFormat{field(1, " Anzeigeformat  "), choice(2, "1.23456789 Hz")};
inline const sim::ScreenRows kMhz{field(1, " Frequenzanzeige "), choice(6, "normal ")};
inline const sim::ScreenRows kContrast{field(1, "  LCD Kontrast  "), field(7, " 20")};
inline const sim::ScreenRows kOutput{field(1, "ser. Ausgabewert"), choice(3, "F1 Frequenz  ")};

}  // namespace menu_system
