// Loading and storing the settings in the EEPROM as three groups (F1, F2,
// general), and the single-setting store and load functions other modules call.
// The addresses are in G431_ee_adressen.h. Without an answer a load keeps the RAM
// value, as it does for a setting of more than one byte whose stored value lies
// outside its bounds; a store evaluates nothing, without an answer it changes nothing.
#pragma once

#include <stdint.h>

// Run only at start-up: the loads with the marker present, the stores on a fresh EEPROM.
void lese_ee_F1_parameter(void);
void lese_ee_F2_parameter(void);
void lese_ee_allgemein_parameter(void);
void schreibe_ee_F1_parameter(void);
void schreibe_ee_F2_parameter(void);
void schreibe_ee_allgemein_parameter(void);

// Loads the contrast and applies it to the display.
void lese_kontrast(void);
// Sets lcd_kontrast, stores it and applies it.
void schreibe_kontrast(uint8_t kontrast);
// Loads the baud-rate index and applies its rate to the serial port.
void lese_baudraten_index(void);
// Sets baudraten_index and stores it; the port keeps its current rate.
void schreibe_baudraten_index(uint8_t index);
// Stores led_ein_zeit.
void schreibe_led_zeit(void);
// Makes `frequenz_offset` the active offset F1_offset and the offset of the
// reference in use, in RAM.
void setze_akt_offset(int32_t frequenz_offset);
// The same, and stores it in that reference's EEPROM slot.
void speicher_akt_offset(int32_t frequenz_offset);
