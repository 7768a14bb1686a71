// Loading and storing the settings in the EEPROM: the three groups that the
// start-up loads (marker present) or stores (fresh EEPROM), and the single-setting
// functions of contrast, baud rate, LED time and calibration offset.
//
// An EEPROM with the marker is trusted, with one exception: a setting of more
// than one byte whose slot holds a value outside the setting's bounds keeps its
// default. A write cut by a power loss leaves such a slot partly old, partly
// new, and the mix of two valid values may be none; the EEPROM keeps its bytes
// until the setting is next stored. One-byte settings are loaded as they are,
// except anzeige_funktion: a torn write leaves one byte old or new, so a value
// out of range can only come from a damaged or foreign EEPROM, and whoever uses
// such a value as an index or a width bounds it there (the baud-rate index
// below, the width in the display driver). The calibration offsets take any
// value and are loaded as stored.
#include "G431_ee_save_recall.h"

#include "G431_F1_messung_reg.h"
#include "G431_ee_adressen.h"
#include "G431_ee_iic.h"
#include "G431_f_limit.h"
#include "G431_lcd.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"

// ---------------------------------------------------------------- helpers
// Signed settings go through the 32-bit accessors as their two's complement image.
static void lade_int32(uint16_t adr, int32_t* ziel) {
  uint32_t bild = (uint32_t)*ziel;
  if (ee_read_uint32(adr, &bild) == 0) {
    *ziel = (int32_t)bild;
  }
}

static void speichere_int32(uint16_t adr, int32_t wert) {
  ee_write_uint32(adr, (uint32_t)wert);
}

// Loads a 32-bit setting whose stored value lies within min..max; otherwise
// *ziel keeps what it holds (the default, at start-up).
static void lade_uint32_begrenzt(uint16_t adr, uint32_t* ziel, uint32_t min, uint32_t max) {
  uint32_t wert = 0;
  if (ee_read_uint32(adr, &wert) == 0 && wert >= min && wert <= max) {
    *ziel = wert;
  }
}

// A digit count: 0 (automatic) or STELLEN_MIN..STELLEN_MAX.
static void lade_stellen(uint16_t adr, uint32_t* ziel) {
  uint32_t wert = 0;
  if (ee_read_uint32(adr, &wert) == 0 &&
      (wert == STELLEN_AUTOMATISCH || (wert >= STELLEN_MIN && wert <= STELLEN_MAX))) {
    *ziel = wert;
  }
}

static void lade_baudraten_index(void) {
  ee_read_uint8(EE_ADR_BAUDRATEN_INDEX, &baudraten_index);
}

// ---------------------------------------------------------------- F1 group
void lese_ee_F1_parameter(void) {
  double takt = F1_taktfrequenz;  // volatile, read by the capture interrupt
  ee_read_double(EE_ADR_F1_TAKTFREQUENZ, &takt);
  setze_F1_taktfrequenz(takt);
  uint32_t messzeit = F1_messzeit;  // volatile: loaded through a temporary
  lade_uint32_begrenzt(EE_ADR_F1_MESSZEIT, &messzeit, 0, MENUE_ZEIT_MAX);
  F1_messzeit = messzeit;
  lade_uint32_begrenzt(EE_ADR_F1_TIMEOUT, &F1_timeout, 0, MENUE_ZEIT_MAX);
  lade_stellen(EE_ADR_F1_STELLEN, &F1_stellen);
  lade_uint32_begrenzt(EE_ADR_F1_FAKTOR, &F1_faktor, 0, MENUE_FAKTOR_MAX);
  lade_uint32_begrenzt(EE_ADR_F1_UPM_DIVISOR, &F1_upm_divisor, UPM_DIVISOR_MIN, UPM_DIVISOR_MAX);
  lade_int32(EE_ADR_FINTERN_OFFSET, &Fintern_offset);
  lade_int32(EE_ADR_FEXTERN_OFFSET, &Fextern_offset);
  lade_uint32_begrenzt(EE_ADR_ABGLEICH_ZEIT_INTERN, &abgleich_zeit_intern, ABGLEICH_ZEIT_MIN,
                       ABGLEICH_ZEIT_MAX);
  lade_uint32_begrenzt(EE_ADR_ABGLEICH_ZEIT_EXTERN, &abgleich_zeit_extern, ABGLEICH_ZEIT_MIN,
                       ABGLEICH_ZEIT_MAX);
}

void schreibe_ee_F1_parameter(void) {
  ee_write_double(EE_ADR_F1_TAKTFREQUENZ, F1_taktfrequenz);
  ee_write_uint32(EE_ADR_F1_MESSZEIT, F1_messzeit);
  ee_write_uint32(EE_ADR_F1_TIMEOUT, F1_timeout);
  ee_write_uint32(EE_ADR_F1_STELLEN, F1_stellen);
  ee_write_uint32(EE_ADR_F1_FAKTOR, F1_faktor);
  ee_write_uint32(EE_ADR_F1_UPM_DIVISOR, F1_upm_divisor);
  speichere_int32(EE_ADR_FINTERN_OFFSET, Fintern_offset);
  speichere_int32(EE_ADR_FEXTERN_OFFSET, Fextern_offset);
  ee_write_uint32(EE_ADR_ABGLEICH_ZEIT_INTERN, abgleich_zeit_intern);
  ee_write_uint32(EE_ADR_ABGLEICH_ZEIT_EXTERN, abgleich_zeit_extern);
}

// ---------------------------------------------------------------- F2 group
void lese_ee_F2_parameter(void) {
  double takt = F2_taktfrequenz;  // volatile: loaded through a temporary
  ee_read_double(EE_ADR_F2_TAKTFREQUENZ, &takt);
  F2_taktfrequenz = takt;
  lade_uint32_begrenzt(EE_ADR_F2_MESSZEIT, &F2_messzeit, 0, SER_ZEIT_MAX);
  lade_uint32_begrenzt(EE_ADR_F2_TIMEOUT, &F2_timeout, 0, SER_ZEIT_MAX);
  lade_stellen(EE_ADR_F2_STELLEN, &F2_stellen);
  lade_uint32_begrenzt(EE_ADR_F2_FAKTOR, &F2_faktor, 0, SER_FAKTOR_MAX);
  lade_uint32_begrenzt(EE_ADR_F2_UPM_DIVISOR, &F2_upm_divisor, UPM_DIVISOR_MIN, UPM_DIVISOR_MAX);
}

void schreibe_ee_F2_parameter(void) {
  ee_write_double(EE_ADR_F2_TAKTFREQUENZ, F2_taktfrequenz);
  ee_write_uint32(EE_ADR_F2_MESSZEIT, F2_messzeit);
  ee_write_uint32(EE_ADR_F2_TIMEOUT, F2_timeout);
  ee_write_uint32(EE_ADR_F2_STELLEN, F2_stellen);
  ee_write_uint32(EE_ADR_F2_FAKTOR, F2_faktor);
  ee_write_uint32(EE_ADR_F2_UPM_DIVISOR, F2_upm_divisor);
}

// ---------------------------------------------------------------- general group
void lese_ee_allgemein_parameter(void) {
  lese_kontrast();
  // Loaded, not yet applied: at this point of the start-up the serial port is not
  // set up and its registers are unclocked. The start-up applies the rate with
  // lese_baudraten_index once init_usart2 has run.
  lade_baudraten_index();
  uint16_t led_zeit = 0;
  if (ee_read_uint16(EE_ADR_LED_EIN_ZEIT, &led_zeit) == 0 && led_zeit >= LED_EIN_ZEIT_MIN &&
      led_zeit <= MENUE_LED_EIN_ZEIT_MAX) {
    led_ein_zeit = led_zeit;
  }
  // Kept as loaded; init_zeilen_breite takes a width other than 16 or 20 as 16.
  ee_read_uint8(EE_ADR_LCD_BREITE, &lcd_breite);
  ee_read_uint8(EE_ADR_GPS_AKTIV, &gps_aktiv);
  ee_read_uint8(EE_ADR_SER_AUSGABE_KANAL, &ser_ausgabe_kanal);
  ee_read_uint8(EE_ADR_F1_VORTEILER_AKTIV, &F1_vorteiler_aktiv);
  ee_read_uint8(EE_ADR_F2_VORTEILER_AKTIV, &F2_vorteiler_aktiv);
  ee_read_uint8(EE_ADR_ANZEIGE_FUNKTION, &anzeige_funktion);
  if (anzeige_funktion > ANZEIGE_FUNKTION_MAX) {
    anzeige_funktion = 0;  // the one setting repaired on loading; the EEPROM keeps its byte
  }
  ee_read_uint8(EE_ADR_ANZEIGE_FORMAT, &anzeige_format);
  ee_read_uint8(EE_ADR_NUR_MHZ, &nur_MHz);
  uint8_t modus = F1_reg_modus;  // volatile: loaded through a temporary
  ee_read_uint8(EE_ADR_F1_REG_MODUS, &modus);
  F1_reg_modus = modus;
}

void schreibe_ee_allgemein_parameter(void) {
  schreibe_kontrast(lcd_kontrast);
  schreibe_baudraten_index(baudraten_index);
  ee_write_uint16(EE_ADR_LED_EIN_ZEIT, led_ein_zeit);
  ee_write_uint8(EE_ADR_LCD_BREITE, lcd_breite);
  ee_write_uint8(EE_ADR_GPS_AKTIV, gps_aktiv);
  ee_write_uint8(EE_ADR_SER_AUSGABE_KANAL, ser_ausgabe_kanal);
  ee_write_uint8(EE_ADR_F1_VORTEILER_AKTIV, F1_vorteiler_aktiv);
  ee_write_uint8(EE_ADR_F2_VORTEILER_AKTIV, F2_vorteiler_aktiv);
  ee_write_uint8(EE_ADR_ANZEIGE_FUNKTION, anzeige_funktion);
  ee_write_uint8(EE_ADR_ANZEIGE_FORMAT, anzeige_format);
  ee_write_uint8(EE_ADR_NUR_MHZ, nur_MHz);
  ee_write_uint8(EE_ADR_F1_REG_MODUS, F1_reg_modus);
}

// ---------------------------------------------------------------- single settings
void lese_kontrast(void) {
  ee_read_uint8(EE_ADR_LCD_KONTRAST, &lcd_kontrast);
  setze_kontrast(lcd_kontrast);  // takes a value above 100 as 20
}

void schreibe_kontrast(uint8_t kontrast) {
  lcd_kontrast = kontrast;
  ee_write_uint8(EE_ADR_LCD_KONTRAST, kontrast);
  setze_kontrast(kontrast);
}

void lese_baudraten_index(void) {
  lade_baudraten_index();
  // A damaged EEPROM may hold an index past the table: the port then runs at the
  // start rate, baudraten_index and the stored byte stay as they are.
  setze_baudrate_aus_index();
}

void schreibe_baudraten_index(uint8_t index) {
  baudraten_index = index;
  ee_write_uint8(EE_ADR_BAUDRATEN_INDEX, index);
}

void schreibe_led_zeit(void) {
  ee_write_uint16(EE_ADR_LED_EIN_ZEIT, led_ein_zeit);
}

void setze_akt_offset(int32_t frequenz_offset) {
  F1_offset = frequenz_offset;
  if (ex_ref_aktiv != 0) {
    Fextern_offset = frequenz_offset;
  } else {
    Fintern_offset = frequenz_offset;
  }
}

void speicher_akt_offset(int32_t frequenz_offset) {
  setze_akt_offset(frequenz_offset);
  speichere_int32((ex_ref_aktiv != 0) ? EE_ADR_FEXTERN_OFFSET : EE_ADR_FINTERN_OFFSET,
                  frequenz_offset);
}
