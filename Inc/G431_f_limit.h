// Bounds of the settings. The serial commands and the menu editors each keep
// their own bounds; where they differ both are named.
#pragma once

#include <stdint.h>

// Gate times and time-outs of F1 and F2, in ms
constexpr uint32_t SER_ZEIT_MAX = 24999;
constexpr uint32_t MENUE_ZEIT_MIN = 1;
constexpr uint32_t MENUE_ZEIT_MAX = 25000;

// Significant digits; 0 = automatic
constexpr uint32_t STELLEN_AUTOMATISCH = 0;
constexpr uint32_t STELLEN_MIN = 5;
constexpr uint32_t STELLEN_MAX = 12;

// Prescaler factors of F1 and F2
constexpr uint32_t SER_FAKTOR_MAX = 99998;
constexpr uint32_t MENUE_FAKTOR_MIN = 1;
constexpr uint32_t MENUE_FAKTOR_MAX = 99999;

// Pulses per revolution
constexpr uint32_t UPM_DIVISOR_MIN = 1;
constexpr uint32_t UPM_DIVISOR_MAX = 99999;

// On/off flags (prescaler, 1-PPS evaluation, MHz only)
constexpr uint8_t EIN_AUS_MAX = 1;

// F1 resolution mode and display function
constexpr uint8_t REG_MODUS_MAX = 4;
constexpr uint8_t ANZEIGE_FUNKTION_MAX = 3;

// Calibration offsets in units of 1e-11 (menu editors only; serial "O" is unbounded)
constexpr int32_t MENUE_OFFSET_MIN = -500000;
constexpr int32_t MENUE_OFFSET_MAX = 500000;

// 1-PPS calibration times in s; also the bound of the filter length
constexpr uint32_t ABGLEICH_ZEIT_MIN = 10;
constexpr uint32_t ABGLEICH_ZEIT_MAX = 1800;
constexpr uint16_t GPS_FIL_GROESSE = 1800;  // entries of the 1-PPS filter

// General settings
constexpr uint8_t BAUDRATEN_INDEX_MAX = 6;
constexpr uint8_t LCD_KONTRAST_MAX = 100;
constexpr uint16_t LED_EIN_ZEIT_MIN = 1;
constexpr uint16_t SER_LED_EIN_ZEIT_MAX = 9999;
constexpr uint16_t MENUE_LED_EIN_ZEIT_MAX = 10000;
constexpr uint8_t LCD_BREITE_16 = 16;
constexpr uint8_t LCD_BREITE_20 = 20;
constexpr uint8_t SER_AUSGABE_KANAL_MAX = 5;  // 5 sends nothing
constexpr uint8_t MENUE_AUSGABE_KANAL_MAX = 4;
constexpr uint8_t ANZEIGE_FORMAT_MAX = 3;
