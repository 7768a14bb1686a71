// Loading and storing the settings in the EEPROM.
#include "G431_ee_save_recall.h"

// Placeholder until the EEPROM parameter layout is built.
void lese_ee_F1_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void lese_ee_F2_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void lese_ee_allgemein_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void schreibe_ee_F1_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void schreibe_ee_F2_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void schreibe_ee_allgemein_parameter(void) {}

// Placeholder until the EEPROM parameter layout is built.
void lese_baudraten_index(void) {}
