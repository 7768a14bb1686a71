// Key decoder, key reader and settings menu.
#include "G431_Bedienung.h"

#include <stdio.h>

#include "G431_F1_messung_reg.h"
#include "G431_ee_adressen.h"
#include "G431_ee_iic.h"
#include "G431_ee_save_recall.h"
#include "G431_ext_referenzen.h"
#include "G431_f_limit.h"
#include "G431_lcd.h"
#include "G431_tasten_def.h"
#include "G431_usart2.h"
#include "Quarlo_G431.h"

volatile uint8_t taste = 0;

// ---------------------------------------------------------------- key decoder
// Sample of the three key lines (0..7) to a one-hot code; sample v >= 1 gives bit v-1.
const uint8_t deko_tab[9] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
// Codes by the bit number of the one-hot code; a blank is no key.
const uint8_t tast_tab[9] = "DB A C  ";
const uint8_t rep_tast_tab[9] = "Xb a    ";  // a blank does not repeat

uint8_t temp_tasten = 0;  // one-hot code of the previous step
int8_t entprell_ctr = 0;  // steps for which temp_tasten has been stable
volatile uint8_t entprellte_tasten = 0;
uint8_t letzte_aenderung = 0;  // one-hot code of the last fresh press
int8_t rep_ctr = 0;            // steps until the next repeat may fire
volatile int8_t rep_flag = 0;

constexpr uint8_t TICKS_JE_SCHRITT = 10;   // one decoder step every 10 ms
constexpr int8_t STABILE_SCHRITTE = 4;     // evaluated on the 5th stable step
constexpr int8_t ERSTE_WIEDERHOLUNG = 70;  // steps: 700 ms
constexpr int8_t WIEDERHOLUNG = 10;        // steps: 100 ms
constexpr uint8_t KEIN_CODE = ' ';

// Sends the code of the single bit in `bits`; nothing if none or several are set.
static void sende_code(uint8_t bits) {
  uint8_t n = 0;
  while (n < 8 && ((bits >> n) & 1u) == 0) {
    n++;
  }
  if (n == 8 || (bits >> n) != 1u) {
    return;
  }
  uint8_t ch;
  if (rep_flag == 0) {
    ch = tast_tab[n];
    rep_flag = 1;
  } else {
    ch = rep_tast_tab[n];
  }
  if (ch == KEIN_CODE) {
    rep_flag = 0;  // no further repeat
    return;
  }
  taste = ch;
}

// The one-hot code, once it has been stable for five steps: the bits to send, or 0.
static uint8_t bewerte(uint8_t code) {
  uint8_t neu = (uint8_t)(code & ~entprellte_tasten);
  entprellte_tasten = code;
  if (neu != 0) {
    letzte_aenderung = neu;
    rep_ctr = ERSTE_WIEDERHOLUNG;
    rep_flag = 0;
    return neu;
  }
  if (rep_ctr == 0 && rep_flag != 0) {
    rep_ctr = WIEDERHOLUNG;
    return (uint8_t)(letzte_aenderung & code);  // 0 once that key is up
  }
  return 0;
}

void dekodiere_taste(uint32_t akt_tasten) {
  static uint8_t delay = 0;
  delay++;
  if (delay < TICKS_JE_SCHRITT) {
    return;
  }
  delay = 0;
  uint8_t code = deko_tab[akt_tasten & 7u];  // only three lines: stays in the table
  if (rep_ctr != 0) {
    rep_ctr--;
  }
  entprell_ctr++;
  if (code != temp_tasten) {
    temp_tasten = code;
    entprell_ctr = 0;
    return;
  }
  if (entprell_ctr <= STABILE_SCHRITTE) {
    return;
  }
  entprell_ctr = 0;
  uint8_t bits = bewerte(code);
  if (bits != 0) {
    sende_code(bits);
  }
}

// ---------------------------------------------------------------- key reader
uint8_t lese_taste(void) {
  static uint8_t temp_taste = 0;  // "D" while its key waits for release

  uint8_t k = lese_taste_x();
  if (k == TASTE_X) {
    rep_flag = 0;  // one "X" per hold
    temp_taste = 0;
    return TASTE_X;
  }
  if (k == TASTE_D) {
    temp_taste = TASTE_D;
    return TASTE_KEINE;
  }
  if (temp_taste != TASTE_D) {
    return k;
  }
  if ((entprellte_tasten & 1u) != 0) {
    return TASTE_KEINE;  // still held
  }
  temp_taste = 0;
  return TASTE_D;
}

// ---------------------------------------------------------------- menu helpers
// An editor's texts and columns are laid out for 16 columns; on 20 columns the
// whole field moves two columns right.
void relative_lcd_position(uint8_t zeile, uint8_t spalte) {
  uint8_t spalten_offset =
      (lcd_breite > LCD_BREITE_16) ? (uint8_t)((lcd_breite - LCD_BREITE_16) / 2) : 0;
  lcd_zeile_spalte(zeile, (uint8_t)(spalte + spalten_offset));
}

// Waits for a key; the measurements and the serial port go on meanwhile.
static uint8_t warte_auf_taste(void) {
  uint8_t c;
  do {
    c = lese_taste();
  } while (c == TASTE_KEINE);
  return c;
}

static uint8_t beendet(uint8_t c) {
  return (c == TASTE_C || c == TASTE_D || c == TASTE_X) ? 1 : 0;
}

// An editor's result: 1 leaves the menu ("C" or "X"), 0 goes on to the next editor.
static int abbruch_nach(uint8_t c) {
  return (c == TASTE_D) ? 0 : 1;
}

static void zeige_titel(const char* titel) {
  loesche_lcd_zeile12();
  lcd_zeile1(titel);
}

// A value on line 2 at `spalte` of the 16-column field, or as the whole line (0).
static void zeige_wert(uint8_t spalte, const char* text) {
  if (spalte == 0) {
    lcd_zeile2(text);
  } else {
    relative_lcd_position(2, spalte);
    lcd_string(text);
  }
}

// A stored 32-bit setting as the editors' int; a damaged EEPROM may hold more.
static int als_int(uint32_t wert) {
  return (wert > (uint32_t)INT32_MAX) ? INT32_MAX : (int)wert;
}

// Storing: the setting takes the value taken. The EEPROM is written if the value
// differs from the one at entry, and also if a serial command changed the
// setting meanwhile, so that RAM and EEPROM agree afterwards. Returns 1 if written.
static uint8_t speichere_u32(volatile uint32_t* ziel, uint16_t adr, int i, uint32_t org_wert) {
  uint32_t neu = (uint32_t)i;
  uint8_t geaendert = (neu != org_wert || *ziel != neu) ? 1 : 0;
  *ziel = neu;
  if (geaendert != 0) {
    ee_write_uint32(adr, neu);
  }
  return geaendert;
}

static uint8_t speichere_u8(volatile uint8_t* ziel, uint16_t adr, int i, int org_wert) {
  uint8_t neu = (uint8_t)i;
  uint8_t geaendert = (i != org_wert || *ziel != neu) ? 1 : 0;
  *ziel = neu;
  if (geaendert != 0) {
    ee_write_uint8(adr, neu);
  }
  return geaendert;
}

// ---------------------------------------------------------------- number editors
struct zahl_editor {
  const char* titel;
  const char* format;  // of the value on line 2
  uint8_t spalte;      // its column in the 16-column field; 0 = the whole line
  int min;
  int max;
  int stufe[4];  // steps from the 1st, 19th, 39th and 59th event of one hold
};

constexpr int STUFE_2_AB = 19;
constexpr int STUFE_3_AB = 39;
constexpr int STUFE_4_AB = 59;

// Edits `*wert` with "A"/"a" up and "B"/"b" down, faster the longer a key is
// held; `live` (or null) takes each value at once. Returns the key that ended
// the editor ("C", "D" or "X"), with `*wert` the value shown last.
static uint8_t bearbeite_zahl(const zahl_editor* e, int* wert, void (*live)(int)) {
  int i = *wert;
  int repeat = 0;
  int inc_dec = e->stufe[0];
  char s[30];
  zeige_titel(e->titel);
  while (true) {
    snprintf(s, sizeof s, e->format, i);
    zeige_wert(e->spalte, s);
    uint8_t c = warte_auf_taste();
    if (beendet(c) != 0) {
      *wert = i;
      return c;
    }
    if (c == TASTE_A || c == TASTE_B) {
      repeat = 0;
      inc_dec = e->stufe[0];
    }
    if (c != TASTE_A && c != TASTE_A_REP && c != TASTE_B && c != TASTE_B_REP) {
      continue;
    }
    repeat++;
    if (repeat == STUFE_2_AB) {
      inc_dec = e->stufe[1];
    } else if (repeat == STUFE_3_AB) {
      inc_dec = e->stufe[2];
    } else if (repeat == STUFE_4_AB) {
      inc_dec = e->stufe[3];
    }
    if (c == TASTE_A || c == TASTE_A_REP) {
      if (i < e->max) {
        i += inc_dec;
      }
      if (i >= e->max) {
        i = e->max;
      }
    } else {
      if (i > e->min) {
        i -= inc_dec;
      }
      if (i <= e->min) {
        i = e->min;
      }
    }
    if (live != nullptr) {
      live(i);
    }
  }
}

// A 32-bit F1 setting that follows the editor at once and is stored if changed.
static int stelle_u32(const zahl_editor* e, volatile uint32_t* ziel, void (*live)(int),
                      uint16_t adr) {
  uint32_t org_wert = *ziel;
  int i = als_int(org_wert);
  uint8_t c = bearbeite_zahl(e, &i, live);
  if (c == TASTE_C) {
    *ziel = org_wert;
  } else {
    speichere_u32(ziel, adr, i, org_wert);
  }
  return abbruch_nach(c);
}

static const zahl_editor editor_F1_messzeit = {
    "  F1 Messzeit  ", "%5d", 5, (int)MENUE_ZEIT_MIN, (int)MENUE_ZEIT_MAX, {1, 10, 100, 100}};
static const zahl_editor editor_F1_timeout = {
    "  F1 Timeout  ", "%5d", 5, (int)MENUE_ZEIT_MIN, (int)MENUE_ZEIT_MAX, {1, 10, 100, 100}};
static const zahl_editor editor_F1_faktor = {
    "   F1 Faktor  ", "%5d", 5, (int)MENUE_FAKTOR_MIN, (int)MENUE_FAKTOR_MAX, {1, 10, 100, 100}};
static const zahl_editor editor_F1_upm_divisor = {
    " F1 UPM-Divisor", "%5d", 5, (int)UPM_DIVISOR_MIN, (int)UPM_DIVISOR_MAX, {1, 10, 100, 100}};

static void live_F1_messzeit(int i) {
  F1_messzeit = (uint32_t)i;
}
static void live_F1_timeout(int i) {
  F1_timeout = (uint32_t)i;
}
static void live_F1_faktor(int i) {
  F1_faktor = (uint32_t)i;
}
static void live_F1_upm_divisor(int i) {
  F1_upm_divisor = (uint32_t)i;
}

int stelle_F1_messzeit(void) {
  return stelle_u32(&editor_F1_messzeit, &F1_messzeit, live_F1_messzeit, EE_ADR_F1_MESSZEIT);
}

int stelle_F1_timeout(void) {
  return stelle_u32(&editor_F1_timeout, &F1_timeout, live_F1_timeout, EE_ADR_F1_TIMEOUT);
}

int stelle_F1_faktor(void) {
  return stelle_u32(&editor_F1_faktor, &F1_faktor, live_F1_faktor, EE_ADR_F1_FAKTOR);
}

int stelle_F1_upm_divisor(void) {
  return stelle_u32(&editor_F1_upm_divisor, &F1_upm_divisor, live_F1_upm_divisor,
                    EE_ADR_F1_UPM_DIVISOR);
}

// Digits: 0 (automatic) or 5..12, one step per fresh press.
static void zeige_stellen(int i) {
  if (i == (int)STELLEN_AUTOMATISCH) {
    lcd_zeile2("  automatisch");
    return;
  }
  char s[30];
  snprintf(s, sizeof s, "  %5d     ", i);
  zeige_wert(2, s);
}

int stelle_F1_stellen(void) {
  uint32_t org_wert = F1_stellen;
  int i = als_int(org_wert);
  uint8_t c;
  zeige_titel("  F1 Stellen  ");
  while (true) {
    zeige_stellen(i);
    c = warte_auf_taste();
    if (beendet(c) != 0) {
      break;
    }
    if (c == TASTE_A) {
      if (i < (int)STELLEN_MAX) {
        i++;
      }
      if (i < (int)STELLEN_MIN) {
        i = (int)STELLEN_MIN;
      } else if (i > (int)STELLEN_MAX) {
        i = (int)STELLEN_MAX;
      }
      F1_stellen = (uint32_t)i;
    } else if (c == TASTE_B) {
      if (i >= (int)STELLEN_MIN) {
        i--;
      }
      if (i < (int)STELLEN_MIN) {
        i = (int)STELLEN_AUTOMATISCH;
      }
      F1_stellen = (uint32_t)i;
    }
  }
  if (c == TASTE_C) {
    F1_stellen = org_wert;
  } else {
    speichere_u32(&F1_stellen, EE_ADR_F1_STELLEN, i, org_wert);
  }
  return abbruch_nach(c);
}

static const zahl_editor editor_led_ein_zeit = {
    "  LED EIN-Zeit  ", "%5d", 5, (int)LED_EIN_ZEIT_MIN, (int)MENUE_LED_EIN_ZEIT_MAX,
    {1, 10, 100, 100}};

static void live_led_ein_zeit(int i) {
  led_ein_zeit = (uint16_t)i;
}

int stelle_led_ein_zeit(void) {
  uint16_t org_wert = led_ein_zeit;
  int i = org_wert;
  uint8_t c = bearbeite_zahl(&editor_led_ein_zeit, &i, live_led_ein_zeit);
  if (c == TASTE_C) {
    led_ein_zeit = org_wert;
    return 1;
  }
  uint8_t geaendert = (i != org_wert || led_ein_zeit != i) ? 1 : 0;
  led_ein_zeit = (uint16_t)i;
  if (geaendert != 0) {
    schreibe_led_zeit();
  }
  return abbruch_nach(c);
}

// The contrast voltage follows the editor; lcd_kontrast changes only when stored.
static const zahl_editor editor_kontrast = {"  LCD Kontrast  ",    "%3d",       7, 0,
                                            (int)LCD_KONTRAST_MAX, {1, 5, 5, 5}};

static void live_kontrast(int i) {
  setze_kontrast((uint8_t)i);
}

int stelle_kontrast(void) {
  uint8_t org_wert = lcd_kontrast;
  int i = org_wert;
  uint8_t c = bearbeite_zahl(&editor_kontrast, &i, live_kontrast);
  if (c == TASTE_C) {
    setze_kontrast(org_wert);
    return 1;
  }
  if (i != org_wert || lcd_kontrast != i) {
    schreibe_kontrast((uint8_t)i);
  }
  return abbruch_nach(c);
}

// 1-PPS averaging time of one reference; the running filter follows it when that
// reference is in use.
static int stelle_gps_filter(const zahl_editor* e, uint32_t* ziel, uint16_t adr, uint8_t ex_ref) {
  uint32_t org_wert = *ziel;
  int i = als_int(org_wert);
  uint8_t c = bearbeite_zahl(e, &i, nullptr);
  if (c == TASTE_C) {
    return 1;
  }
  if ((uint32_t)i != org_wert || *ziel != (uint32_t)i) {
    *ziel = (uint32_t)i;
    ee_write_uint32(adr, *ziel);
    if (ex_ref_aktiv == ex_ref) {
      gps_fil_laenge = begrenze_abgleich_zeit(*ziel);  // the filter holds 1800 entries
      loesche_gps_filter();
    }
  }
  return abbruch_nach(c);
}

static const zahl_editor editor_gps_filter_intern = {
    "GPS-Abgleichzeit",     "intern: %4d s",        0,
    (int)ABGLEICH_ZEIT_MIN, (int)ABGLEICH_ZEIT_MAX, {1, 10, 50, 50}};
static const zahl_editor editor_gps_filter_extern = {
    "GPS-Abgleichzeit",     "extern: %4d s",        0,
    (int)ABGLEICH_ZEIT_MIN, (int)ABGLEICH_ZEIT_MAX, {1, 10, 50, 50}};

int stelle_gps_filter_intern(void) {
  return stelle_gps_filter(&editor_gps_filter_intern, &abgleich_zeit_intern,
                           EE_ADR_ABGLEICH_ZEIT_INTERN, 0);
}

int stelle_gps_filter_extern(void) {
  return stelle_gps_filter(&editor_gps_filter_extern, &abgleich_zeit_extern,
                           EE_ADR_ABGLEICH_ZEIT_EXTERN, 1);
}

// Calibration offset of one reference; the time base follows at once when that
// reference is in use. Stored on "D" and "X" even when unchanged.
static void setze_offset(int32_t* ziel, uint8_t ex_ref, int32_t wert) {
  *ziel = wert;
  if (ex_ref_aktiv == ex_ref) {
    F1_offset = wert;
    berechne_F1_takt();
  }
}

static void live_offset_intern(int i) {
  setze_offset(&Fintern_offset, 0, i);
}
static void live_offset_extern(int i) {
  setze_offset(&Fextern_offset, 1, i);
}

static int manueller_abgleich(const zahl_editor* e, int32_t* ziel, void (*live)(int), uint16_t adr,
                              uint8_t ex_ref) {
  int32_t org_wert = *ziel;
  int i = org_wert;
  uint8_t c = bearbeite_zahl(e, &i, live);
  if (c == TASTE_C) {
    setze_offset(ziel, ex_ref, org_wert);
    return 1;
  }
  if (ex_ref_aktiv == ex_ref && F1_offset != i) {
    setze_offset(ziel, ex_ref, i);  // a serial command changed the offset in use meanwhile
  } else {
    *ziel = i;
  }
  ee_write_uint32(adr, (uint32_t)*ziel);
  return abbruch_nach(c);
}

static const zahl_editor editor_abgleich_intern = {
    " manu. Abgleich ", " intern:%7d", 0, MENUE_OFFSET_MIN, MENUE_OFFSET_MAX, {1, 10, 100, 300}};
static const zahl_editor editor_abgleich_extern = {
    " manu. Abgleich ", " extern:%7d", 0, MENUE_OFFSET_MIN, MENUE_OFFSET_MAX, {1, 10, 100, 300}};

int manueller_abgleich_intern(void) {
  return manueller_abgleich(&editor_abgleich_intern, &Fintern_offset, live_offset_intern,
                            EE_ADR_FINTERN_OFFSET, 0);
}

int manueller_abgleich_extern(void) {
  return manueller_abgleich(&editor_abgleich_extern, &Fextern_offset, live_offset_extern,
                            EE_ADR_FEXTERN_OFFSET, 1);
}

// ---------------------------------------------------------------- choice editors
struct auswahl_editor {
  const char* titel;
  const char* const* text;
  uint8_t anzahl;
  uint8_t spalte;        // of the text in the 16-column field; 0 = the whole line
  uint8_t ringsum;       // 1: "A" after the last choice and "B" before the first wrap
  uint8_t neu_zeichnen;  // 1: title and text again after every key (the width changes)
};

// Index of the choice an editor starts with: the setting's own, or `ersatz` when
// it lies outside the table.
static int wahl_aus(int wert, uint8_t anzahl, int ersatz) {
  return (wert >= 0 && wert < anzahl) ? wert : ersatz;
}

// Moves `*wahl` (inside the table) with the fresh codes "A" and "B"; `live` (or
// null) takes each new choice at once. Returns the key that ended the editor.
static uint8_t waehle(const auswahl_editor* e, int* wahl, void (*live)(int)) {
  int i = *wahl;
  zeige_titel(e->titel);
  while (true) {
    if (e->neu_zeichnen != 0) {
      zeige_titel(e->titel);
    }
    zeige_wert(e->spalte, e->text[i]);
    uint8_t c = warte_auf_taste();
    if (beendet(c) != 0) {
      *wahl = i;
      return c;
    }
    int neu = i;
    if (c == TASTE_A) {
      neu = (i + 1 < e->anzahl) ? i + 1 : ((e->ringsum != 0) ? 0 : i);
    } else if (c == TASTE_B) {
      neu = (i > 0) ? i - 1 : ((e->ringsum != 0) ? e->anzahl - 1 : i);
    }
    if (neu != i) {
      i = neu;
      if (live != nullptr) {
        live(i);
      }
    }
  }
}

static const char* const aus_aktiv[2] = {" aus ", "aktiv"};

// An on/off flag without live effect, taken on "D" and "X" and stored if changed.
// Every value but 0 acts as on and is shown as such. Returns the editor's result;
// `*gespeichert` tells whether the flag was stored.
static int ein_aus_editor(const auswahl_editor* e, uint8_t* ziel, uint16_t adr,
                          uint8_t* gespeichert) {
  uint8_t org_wert = *ziel;
  int i = (org_wert != 0) ? 1 : 0;
  uint8_t c = waehle(e, &i, nullptr);
  *gespeichert = (c != TASTE_C) ? speichere_u8(ziel, adr, i, org_wert) : 0;
  return abbruch_nach(c);
}

static const char* const ausgabe_text[5] = {"keine Ausgabe", "F1 Frequenz  ", "F1 Periode  ",
                                            "F1 Drehzahl  ", "F2 Frequenz  "};
static const auswahl_editor editor_ser_ausgabe = {"ser. Ausgabewert", ausgabe_text, 5, 3, 0, 0};

static void live_ser_ausgabe(int i) {
  ser_ausgabe_kanal = (uint8_t)i;
}

// A one-byte setting that follows the choice at once and is stored on "D" and
// "X" even when unchanged. A value outside the table shows the first choice and
// stays until a key moves it.
static int waehle_und_speichere(const auswahl_editor* e, uint8_t* ziel, void (*live)(int),
                                uint16_t adr) {
  uint8_t org_wert = *ziel;
  int i = wahl_aus(org_wert, e->anzahl, 0);
  uint8_t c = waehle(e, &i, live);
  if (c == TASTE_C) {
    *ziel = org_wert;
    return 1;
  }
  ee_write_uint8(adr, *ziel);
  return abbruch_nach(c);
}

// Channel 5 (sends nothing, set over the serial port) shows as "keine Ausgabe".
int stelle_ser_ausgabe(void) {
  return waehle_und_speichere(&editor_ser_ausgabe, &ser_ausgabe_kanal, live_ser_ausgabe,
                              EE_ADR_SER_AUSGABE_KANAL);
}

static const auswahl_editor editor_baudrate = {
    " ser. Baudrate ", baud_string, BAUD_ANZAHL, 6, 0, 0};

static void live_baudrate(int i) {
  set_baudrate2((int)baud_tab[i]);
}

// The port switches with every choice; baudraten_index changes only when stored.
// An index past the table shows the rate the port runs at then (115k2).
int stelle_baudrate(void) {
  uint8_t org_wert = baudraten_index;
  int start = begrenze_baudraten_index(org_wert);
  int i = start;
  uint8_t c = waehle(&editor_baudrate, &i, live_baudrate);
  if (c == TASTE_C) {
    baudraten_index = org_wert;
  } else if (i != org_wert) {
    schreibe_baudraten_index((uint8_t)i);
  }
  // The port runs at the last choice shown, or at the stored rate if a change
  // of the core clock came since; either way it ends at the rate of the index kept.
  if (i != start) {
    setze_baudrate_aus_index();
  }
  return abbruch_nach(c);
}

static const char* const breite_text[2] = {"   16 Zeichen", "   20 Zeichen"};
static const auswahl_editor editor_lcd_breite = {"   LCD-Breite", breite_text, 2, 0, 0, 1};

// The new geometry is live: every text moves to the centre of the new width.
static void live_lcd_breite(int i) {
  if (i != 0) {
    lcd_breite = LCD_BREITE_20;
    init_zeilen_breite(LCD_BREITE_20);
    loesche_lcd_zeile34();
  } else {
    loesche_lcd_zeile34();
    lcd_breite = LCD_BREITE_16;
    init_zeilen_breite(LCD_BREITE_16);
  }
}

int lcd_breite_16_20(void) {
  uint8_t org_wert = lcd_breite;
  int i = (lcd_breite == LCD_BREITE_20) ? 1 : 0;  // the driver takes any other width as 16
  uint8_t c = waehle(&editor_lcd_breite, &i, live_lcd_breite);
  if (c == TASTE_C) {
    lcd_breite = org_wert;
    init_zeilen_breite(org_wert);
    return 1;
  }
  if (lcd_breite != org_wert) {
    loesche_lcd_zeile34();
    ee_write_uint8(EE_ADR_LCD_BREITE, lcd_breite);
  }
  return abbruch_nach(c);
}

static const char* const format_text[4] = {"1.23456789 Hz", "1.23456789E+0", "1,23456789 Hz",
                                           "1,23456789E+0"};
static const auswahl_editor editor_anzeige_format = {" Anzeigeformat  ", format_text, 4, 2, 0, 0};

static void live_anzeige_format(int i) {
  anzeige_format = (uint8_t)i;
}

int stelle_anzeige_format(void) {
  return waehle_und_speichere(&editor_anzeige_format, &anzeige_format, live_anzeige_format,
                              EE_ADR_ANZEIGE_FORMAT);
}

static const char* const mhz_text[2] = {"normal ", "nur MHz"};
static const auswahl_editor editor_MHz = {" Frequenzanzeige ", mhz_text, 2, 6, 0, 0};

int MHz_on_off(void) {
  uint8_t gespeichert;
  return ein_aus_editor(&editor_MHz, &nur_MHz, EE_ADR_NUR_MHZ, &gespeichert);
}

static const auswahl_editor editor_gps = {"1 PPS-Auswertung", aus_aktiv, 2, 6, 0, 0};

int gps_on_off(void) {
  uint8_t gespeichert;
  int abbruch = ein_aus_editor(&editor_gps, &gps_aktiv, EE_ADR_GPS_AKTIV, &gespeichert);
  if (gespeichert != 0) {
    loesche_gps_filter();
  }
  return abbruch;
}

static const auswahl_editor editor_F1_vorteiler = {"  F1 Vorteiler  ", aus_aktiv, 2, 6, 0, 0};

int F1_vorteiler_on_off(void) {
  uint8_t gespeichert;
  return ein_aus_editor(&editor_F1_vorteiler, &F1_vorteiler_aktiv, EE_ADR_F1_VORTEILER_AKTIV,
                        &gespeichert);
}

static const char* const modus_text[5] = {"   normal    ", " hoch: 166.7 ", " hoch: 170.0 ",
                                          " hoch: 171.7 ", " hoch: auto  "};
static const auswahl_editor editor_regression = {" F1 Aufloesung ", modus_text, 5, 2, 1, 0};

// A stored mode above 4 is taken as 4, also when the editor is left with "C".
int regression_on_off(void) {
  uint8_t modus = F1_reg_modus;
  int org_wert = (modus > REG_MODUS_MAX) ? REG_MODUS_MAX : modus;
  int i = org_wert;
  uint8_t c = waehle(&editor_regression, &i, nullptr);
  if (c == TASTE_C) {
    F1_reg_modus = (uint8_t)org_wert;
  } else {
    speichere_u8(&F1_reg_modus, EE_ADR_F1_REG_MODUS, i, org_wert);
  }
  return abbruch_nach(c);
}

// ---------------------------------------------------------------- rings and selection
typedef int (*editor_funktion)(void);

static const editor_funktion editoren_F1[] = {
    stelle_F1_messzeit, stelle_F1_timeout,     stelle_F1_stellen, F1_vorteiler_on_off,
    stelle_F1_faktor,   stelle_F1_upm_divisor, regression_on_off};
constexpr uint8_t F1_EDITOREN = sizeof editoren_F1 / sizeof editoren_F1[0];
constexpr uint8_t MARKE_F1_VORTEILER = 3;  // followed by the factor, only with the prescaler on

static const editor_funktion editoren_allgemein[] = {
    stelle_ser_ausgabe,        stelle_led_ein_zeit,
    stelle_baudrate,           gps_on_off,
    stelle_gps_filter_intern,  stelle_gps_filter_extern,
    manueller_abgleich_intern, manueller_abgleich_extern,
    lcd_breite_16_20,          stelle_kontrast,
    stelle_anzeige_format,     MHz_on_off};
constexpr uint8_t ALLGEMEIN_EDITOREN = sizeof editoren_allgemein / sizeof editoren_allgemein[0];
constexpr uint8_t MARKE_GPS = 3;  // followed by the two averaging times, only with 1-PPS on

// Runs the editors of a ring from `*marke` on until one leaves the menu; that
// editor is where the ring starts next time. After position `nach`, `auslassen`
// positions are skipped while `*bedingung` is 0.
static void laufe_ring(const editor_funktion* editor, uint8_t anzahl, uint8_t* marke, uint8_t nach,
                       const uint8_t* bedingung, uint8_t auslassen) {
  while (true) {
    if (*marke >= anzahl) {
      *marke = 0;
    }
    if (editor[*marke]() != 0) {
      return;
    }
    if (*marke == nach && *bedingung == 0) {
      *marke = (uint8_t)(*marke + auslassen);
    }
    *marke = (uint8_t)(*marke + 1);
  }
}

void menue_F1(void) {
  static uint8_t marke = 0;
  laufe_ring(editoren_F1, F1_EDITOREN, &marke, MARKE_F1_VORTEILER, &F1_vorteiler_aktiv, 1);
}

void menue_allgemein(void) {
  static uint8_t marke = 0;
  laufe_ring(editoren_allgemein, ALLGEMEIN_EDITOREN, &marke, MARKE_GPS, &gps_aktiv, 2);
}

void G431_hauptmenue(void) {
  static uint8_t key = 0;
  static void (*const menue_funktion[2])(void) = {menue_F1, menue_allgemein};
  const char* const text[2] = {"   Eingang F1   ", "   allgemein    "};
  loesche_lcd_zeile12();
  while (true) {
    lcd_zeile1(" Einstellungen  ");
    lcd_zeile2(text[key]);
    uint8_t c = warte_auf_taste();
    if (c == TASTE_A || c == TASTE_B) {
      key = (key == 0) ? 1 : 0;  // two entries: both keys toggle
    } else if (c == TASTE_C || c == TASTE_X) {
      return;
    } else if (c == TASTE_D) {
      menue_funktion[key]();
      return;
    }
  }
}
