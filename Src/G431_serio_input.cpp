// Serial command interpreter and the text output of the serial port.
//
// A command is a start character (ESC or "."), an optional decimal number and one
// letter: «.1000A» sets the F1 gate time, «.A» asks for it and gets «A1000» CR LF.
// The letter ends the command; no line end is needed. No echo, no prompt, no
// error reply: a value outside the accepted set is dropped without an answer.
// Where the receive ring marks lost bytes, the command they fell into is dropped
// without an answer too, up to the next start character.
// Each call takes at most one received byte, so the idle step stays short.
#include "G431_serio_input.h"

#include <ctype.h>

#include "G431_F1_messung_reg.h"
#include "G431_ee_adressen.h"
#include "G431_ee_iic.h"
#include "G431_ee_save_recall.h"
#include "G431_f_limit.h"
#include "G431_lcd.h"
#include "G431_serio_bef.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"

constexpr uint8_t STATUS_BEGONNEN = 1;  // bit 0: a command has been started
constexpr uint8_t STATUS_MINUS = 2;     // bit 1: a minus sign for the current number
constexpr uint8_t ZIFFERN_MAX = 255;    // held there: only 0 (query) or not 0 matters

static uint8_t ser_status = 0;
static uint8_t ziffern = 0;  // number characters since the start character; 0 = query
// The number being typed, built modulo 2^32 in unsigned arithmetic (no signed
// overflow); each command reads it as signed or unsigned.
static uint32_t zahl = 0;
// The numbers before the last three commas, newest in zahl1; no command reads them.
static uint32_t zahl1 = 0;
static uint32_t zahl2 = 0;
static uint32_t zahl3 = 0;

// ---------------------------------------------------------------- text output
void sende_cr_lf(void) {
  write_tx2_buf('\r');
  write_tx2_buf('\n');
}

void sende_str(const char* s) {
  while (*s != 0) {
    write_tx2_buf(*s);
    s++;
  }
  sende_cr_lf();
}

static const uint32_t tab[11] = {1000000000, 100000000, 10000000, 1000000, 100000, 10000,
                                 1000,       100,       10,       1,       0};
constexpr uint32_t TAB_MIT0_START = 2;  // 10^7: eight digits with leading zeros

void long2a(int32_t l, char* s, char mit0) {
  if (l == 0) {
    s[0] = '0';
    s[1] = 0;
    return;
  }
  uint32_t wert = (uint32_t)l;
  if (l < 0) {
    *s++ = '-';
    wert = 0u - wert;  // magnitude in unsigned arithmetic: -2147483648 too
  }
  uint32_t i = 0;
  while (tab[i] > wert) {
    i++;
  }
  if (mit0 != 0) {
    // Leading zeros from the 10^7 place; a value of 10^8 or more simply gets all
    // its digits.
    for (uint32_t k = TAB_MIT0_START; k < i; k++) {
      *s++ = '0';
    }
  }
  for (; tab[i] != 0; i++) {
    char ziffer = '0';
    while (wert >= tab[i]) {
      wert -= tab[i];
      ziffer++;
    }
    *s++ = ziffer;
  }
  *s = 0;
}

void sende_integer(int32_t l) {
  char s[20];
  long2a(l, s, 0);
  sende_str(s);
}

// ---------------------------------------------------------------- queries
// Value of the setting behind `befehl`; false for a letter that is no setting.
// clang-format off
static bool lese_einstellung(uint8_t befehl, int32_t* wert) {
  uint32_t w = 0;
  switch (befehl) {
    case BEF_F1_MESSZEIT: w = F1_messzeit; break;
    case BEF_F2_MESSZEIT: w = F2_messzeit; break;
    case BEF_F1_TIMEOUT: w = F1_timeout; break;
    case BEF_F2_TIMEOUT: w = F2_timeout; break;
    case BEF_F1_STELLEN: w = F1_stellen; break;
    case BEF_F2_STELLEN: w = F2_stellen; break;
    case BEF_F1_VORTEILER: w = F1_vorteiler_aktiv; break;
    case BEF_F2_VORTEILER: w = F2_vorteiler_aktiv; break;
    case BEF_F1_FAKTOR: w = F1_faktor; break;
    case BEF_F2_FAKTOR: w = F2_faktor; break;
    case BEF_LCD_KONTRAST: w = lcd_kontrast; break;
    case BEF_LED_EIN_ZEIT: w = led_ein_zeit; break;
    case BEF_OFFSET: w = (uint32_t)F1_offset; break;
    case BEF_F1_UPM_DIVISOR: w = F1_upm_divisor; break;
    case BEF_F2_UPM_DIVISOR: w = F2_upm_divisor; break;
    case BEF_SER_AUSGABE: w = ser_ausgabe_kanal; break;
    case BEF_GPS_AKTIV: w = gps_aktiv; break;
    case BEF_ABGLEICH_ZEIT_INTERN: w = abgleich_zeit_intern; break;
    case BEF_ABGLEICH_ZEIT_EXTERN: w = abgleich_zeit_extern; break;
    case BEF_LCD_BREITE: w = lcd_breite; break;
    case BEF_ANZEIGE_FORMAT: w = anzeige_format; break;
    case BEF_REG_MODUS: w = F1_reg_modus; break;
    default: return false;
  }
  *wert = (int32_t)w;
  return true;
}
// clang-format on

static void frage_ab(uint8_t befehl) {
  int32_t wert = 0;
  if (lese_einstellung(befehl, &wert)) {
    write_tx2_buf((char)befehl);
    sende_integer(wert);
  }
}

// ---------------------------------------------------------------- set forms
// The range checks read the number as unsigned: a number above 2147483647 (or a
// wrapped one) is no value below 25000 or 99999, though as a signed value it
// would be negative and pass a "below" test.
static bool im_bereich(uint32_t z, uint32_t min, uint32_t max) {
  return z >= min && z <= max;
}

static void setze_u32(volatile uint32_t* ziel, uint16_t adr, uint32_t z, uint32_t min,
                      uint32_t max) {
  if (im_bereich(z, min, max)) {
    *ziel = z;
    ee_write_uint32(adr, z);
  }
}

static void setze_u8(volatile uint8_t* ziel, uint16_t adr, uint32_t z, uint32_t max) {
  if (z <= max) {
    *ziel = (uint8_t)z;
    ee_write_uint8(adr, (uint8_t)z);
  }
}

static void setze_stellen(uint32_t* ziel, uint16_t adr, uint32_t z) {
  if (z == STELLEN_AUTOMATISCH || im_bereich(z, STELLEN_MIN, STELLEN_MAX)) {
    *ziel = z;
    ee_write_uint32(adr, z);
  }
}

static void setze_kontrast_befehl(uint32_t z) {
  if (z <= LCD_KONTRAST_MAX) {
    schreibe_kontrast((uint8_t)z);
  }
}

static void setze_led_zeit(uint32_t z) {
  if (im_bereich(z, LED_EIN_ZEIT_MIN, SER_LED_EIN_ZEIT_MAX)) {
    led_ein_zeit = (uint16_t)z;
    schreibe_led_zeit();
  }
}

static void setze_gps_aktiv(uint32_t z) {
  if (z <= EIN_AUS_MAX && z != gps_aktiv) {
    gps_aktiv = (uint8_t)z;
    ee_write_uint8(EE_ADR_GPS_AKTIV, gps_aktiv);
    // A calibration time from a damaged EEPROM must not outgrow the filter.
    gps_fil_laenge = begrenze_abgleich_zeit(abgleich_zeit);
    loesche_gps_filter();
  }
}

static void setze_lcd_breite(uint32_t z) {
  if ((z == LCD_BREITE_16 || z == LCD_BREITE_20) && z != lcd_breite) {
    lcd_breite = (uint8_t)z;
    init_zeilen_breite(lcd_breite);
    loesche_lcd_zeile34();
    update_header = 1;
    ee_write_uint8(EE_ADR_LCD_BREITE, lcd_breite);
  }
}

static void setze_reg_modus(uint32_t z) {
  if (z <= REG_MODUS_MAX && z != F1_reg_modus) {
    F1_reg_modus = (uint8_t)z;
    ee_write_uint8(EE_ADR_F1_REG_MODUS, (uint8_t)z);
  }
}

// Any number is taken; read as signed, it is clamped to 10..1800 s.
static uint32_t begrenze_zeit_befehl(uint32_t z) {
  int32_t zeit = (int32_t)z;
  if (zeit < (int32_t)ABGLEICH_ZEIT_MIN) {
    return ABGLEICH_ZEIT_MIN;
  }
  if (zeit > (int32_t)ABGLEICH_ZEIT_MAX) {
    return ABGLEICH_ZEIT_MAX;
  }
  return (uint32_t)zeit;
}

// Stored only on change; the filter of the active reference restarts either way.
static void setze_abgleich_zeit(uint32_t* ziel, uint16_t adr, uint8_t ist_aktiv, uint32_t z) {
  uint32_t neu = begrenze_zeit_befehl(z);
  if (neu != *ziel) {
    ee_write_uint32(adr, neu);
    *ziel = neu;
  }
  if (ist_aktiv != 0) {
    abgleich_zeit = neu;
    gps_fil_laenge = (uint16_t)neu;
    loesche_gps_filter();
  }
}

static int32_t saettige_int32(int64_t wert) {
  if (wert > INT32_MAX) {
    return INT32_MAX;
  }
  if (wert < INT32_MIN) {
    return INT32_MIN;
  }
  return (int32_t)wert;
}

// 0 sets the offset to 0; any other number (negated after a "-") is added to it.
// The sum saturates at the int32 limits instead of wrapping. Not stored: ESC
// Ctrl-S stores both offsets.
static void setze_offset(uint32_t z) {
  int32_t neu = 0;
  if (z != 0) {
    int64_t schritt = (int32_t)z;
    if ((ser_status & STATUS_MINUS) != 0) {
      schritt = -schritt;
    }
    neu = saettige_int32((int64_t)F1_offset + schritt);
  }
  setze_akt_offset(neu);  // in RAM only, until Ctrl-S stores both offsets
  berechne_F1_takt();
}

// clang-format off
static void setze(uint8_t befehl, uint32_t z) {
  switch (befehl) {
    case BEF_F1_MESSZEIT: setze_u32(&F1_messzeit, EE_ADR_F1_MESSZEIT, z, 0, SER_ZEIT_MAX); break;
    case BEF_F2_MESSZEIT: setze_u32(&F2_messzeit, EE_ADR_F2_MESSZEIT, z, 0, SER_ZEIT_MAX); break;
    case BEF_F1_TIMEOUT: setze_u32(&F1_timeout, EE_ADR_F1_TIMEOUT, z, 0, SER_ZEIT_MAX); break;
    case BEF_F2_TIMEOUT: setze_u32(&F2_timeout, EE_ADR_F2_TIMEOUT, z, 0, SER_ZEIT_MAX); break;
    case BEF_F1_STELLEN: setze_stellen(&F1_stellen, EE_ADR_F1_STELLEN, z); break;
    case BEF_F2_STELLEN: setze_stellen(&F2_stellen, EE_ADR_F2_STELLEN, z); break;
    case BEF_F1_VORTEILER: setze_u8(&F1_vorteiler_aktiv, EE_ADR_F1_VORTEILER_AKTIV, z, EIN_AUS_MAX); break;
    case BEF_F2_VORTEILER: setze_u8(&F2_vorteiler_aktiv, EE_ADR_F2_VORTEILER_AKTIV, z, EIN_AUS_MAX); break;
    case BEF_F1_FAKTOR: setze_u32(&F1_faktor, EE_ADR_F1_FAKTOR, z, 0, SER_FAKTOR_MAX); break;
    case BEF_F2_FAKTOR: setze_u32(&F2_faktor, EE_ADR_F2_FAKTOR, z, 0, SER_FAKTOR_MAX); break;
    case BEF_LCD_KONTRAST: setze_kontrast_befehl(z); break;
    case BEF_LED_EIN_ZEIT: setze_led_zeit(z); break;
    case BEF_OFFSET: setze_offset(z); break;
    case BEF_F1_UPM_DIVISOR: setze_u32(&F1_upm_divisor, EE_ADR_F1_UPM_DIVISOR, z, UPM_DIVISOR_MIN, UPM_DIVISOR_MAX); break;
    case BEF_F2_UPM_DIVISOR: setze_u32(&F2_upm_divisor, EE_ADR_F2_UPM_DIVISOR, z, UPM_DIVISOR_MIN, UPM_DIVISOR_MAX); break;
    case BEF_SER_AUSGABE: setze_u8(&ser_ausgabe_kanal, EE_ADR_SER_AUSGABE_KANAL, z, SER_AUSGABE_KANAL_MAX); break;
    case BEF_GPS_AKTIV: setze_gps_aktiv(z); break;
    case BEF_ABGLEICH_ZEIT_INTERN: setze_abgleich_zeit(&abgleich_zeit_intern, EE_ADR_ABGLEICH_ZEIT_INTERN, ex_ref_aktiv == 0, z); break;
    case BEF_ABGLEICH_ZEIT_EXTERN: setze_abgleich_zeit(&abgleich_zeit_extern, EE_ADR_ABGLEICH_ZEIT_EXTERN, ex_ref_aktiv != 0, z); break;
    case BEF_LCD_BREITE: setze_lcd_breite(z); break;
    case BEF_ANZEIGE_FORMAT: setze_u8(&anzeige_format, EE_ADR_ANZEIGE_FORMAT, z, ANZEIGE_FORMAT_MAX); break;
    case BEF_REG_MODUS: setze_reg_modus(z); break;
    default: break;
  }
}
// clang-format on

// The letter of a command: "V" and "*" answer in both forms, the others by `ziffern`.
static void fuehre_aus(uint8_t befehl) {
  if (befehl == BEF_VERSION) {
    sende_str(version);
  } else if (befehl == BEF_STERN) {
    sende_str("*");
  } else if (ziffern == 0) {
    frage_ab(befehl);
  } else {
    setze(befehl, zahl);
  }
}

// ---------------------------------------------------------------- interpreter
static void beginne_befehl(void) {
  ser_status = STATUS_BEGONNEN;
  zahl = 0;
  zahl1 = 0;
  zahl2 = 0;
  zahl3 = 0;
  ziffern = 0;
}

static void beende_befehl(void) {
  ser_status = 0;
  ziffern = 0;
  zahl = 0;
}

static void zaehle_ziffer(void) {
  if (ziffern < ZIFFERN_MAX) {
    ziffern++;
  }
}

// Minus, digit or comma of a started command; false for any other byte.
static bool sammle_zahl(uint8_t c) {
  if (c == SER_MINUS) {  // digits typed before it are discarded
    ser_status = STATUS_BEGONNEN | STATUS_MINUS;
    zahl = 0;
    ziffern = 1;
  } else if (c >= '0' && c <= '9') {
    zaehle_ziffer();
    zahl = zahl * 10u + (uint32_t)(c - '0');
  } else if (c == SER_KOMMA) {  // stays a set command with the number after the comma
    zahl3 = zahl2;
    zahl2 = zahl1;
    zahl1 = zahl;
    zahl = 0;
    ser_status &= (uint8_t)~STATUS_MINUS;
  } else {
    return false;
  }
  return true;
}

static void speichere_offsets(void) {
  ee_write_uint32(EE_ADR_FINTERN_OFFSET, (uint32_t)Fintern_offset);
  ee_write_uint32(EE_ADR_FEXTERN_OFFSET, (uint32_t)Fextern_offset);
}

void handle_ser_input(void) {
  if (read_rx2_buf_count() == 0) {
    return;
  }
  // Bytes were lost before this one: the command under way is dropped, and so is
  // everything up to the next start character, which may be this byte. Lost
  // bytes thus never join two commands or shorten a number.
  if (read_rx2_luecke() != 0) {
    beende_befehl();
  }
  uint8_t c = (uint8_t)read_rx2_buf();
  if (c == SER_ESC || c == SER_START) {  // also restarts a command half typed
    beginne_befehl();
    return;
  }
  if ((ser_status & STATUS_BEGONNEN) == 0) {
    beende_befehl();
    return;
  }
  if (sammle_zahl(c)) {
    return;
  }
  if (c == SER_CTRL_S) {
    speichere_offsets();  // then matches no letter and ends the command
  }
  fuehre_aus((uint8_t)toupper(c));
  beende_befehl();
}
