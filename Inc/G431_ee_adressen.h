// EEPROM byte addresses of every stored setting; multi-byte values are stored
// least significant byte first. Addresses not named here are never touched.
#pragma once

#include <stdint.h>

constexpr uint16_t EE_ADR_MARKE = 15;    // 0x55 once this system has initialised the EEPROM
constexpr uint8_t EE_MARKE_WERT = 0x55;  // "U"

// F1 group
constexpr uint16_t EE_ADR_F1_TAKTFREQUENZ = 16;  // double
constexpr uint16_t EE_ADR_F1_MESSZEIT = 32;
constexpr uint16_t EE_ADR_F1_TIMEOUT = 36;
constexpr uint16_t EE_ADR_F1_STELLEN = 40;
constexpr uint16_t EE_ADR_F1_FAKTOR = 44;
constexpr uint16_t EE_ADR_F1_UPM_DIVISOR = 48;
constexpr uint16_t EE_ADR_FINTERN_OFFSET = 80;
constexpr uint16_t EE_ADR_FEXTERN_OFFSET = 84;
constexpr uint16_t EE_ADR_ABGLEICH_ZEIT_INTERN = 88;
constexpr uint16_t EE_ADR_ABGLEICH_ZEIT_EXTERN = 92;

// F2 group
constexpr uint16_t EE_ADR_F2_TAKTFREQUENZ = 24;  // double
constexpr uint16_t EE_ADR_F2_MESSZEIT = 52;
constexpr uint16_t EE_ADR_F2_TIMEOUT = 56;
constexpr uint16_t EE_ADR_F2_STELLEN = 60;
constexpr uint16_t EE_ADR_F2_FAKTOR = 64;
constexpr uint16_t EE_ADR_F2_UPM_DIVISOR = 68;

// General group
constexpr uint16_t EE_ADR_BAUDRATEN_INDEX = 128;
constexpr uint16_t EE_ADR_LCD_KONTRAST = 129;
constexpr uint16_t EE_ADR_LED_EIN_ZEIT = 130;  // 16 bits
constexpr uint16_t EE_ADR_LCD_BREITE = 132;
constexpr uint16_t EE_ADR_GPS_AKTIV = 133;
constexpr uint16_t EE_ADR_SER_AUSGABE_KANAL = 134;
constexpr uint16_t EE_ADR_F1_VORTEILER_AKTIV = 135;
constexpr uint16_t EE_ADR_F2_VORTEILER_AKTIV = 136;
constexpr uint16_t EE_ADR_ANZEIGE_FUNKTION = 137;
constexpr uint16_t EE_ADR_ANZEIGE_FORMAT = 139;
constexpr uint16_t EE_ADR_NUR_MHZ = 141;
constexpr uint16_t EE_ADR_F1_REG_MODUS = 142;
