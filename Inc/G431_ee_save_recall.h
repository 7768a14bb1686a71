// Loading and storing the settings in the EEPROM as three groups.
#pragma once

void lese_ee_F1_parameter(void);
void lese_ee_F2_parameter(void);
void lese_ee_allgemein_parameter(void);
void schreibe_ee_F1_parameter(void);
void schreibe_ee_F2_parameter(void);
void schreibe_ee_allgemein_parameter(void);
// Loads the stored baud-rate index and applies it to the serial port.
void lese_baudraten_index(void);
