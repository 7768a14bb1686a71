// F1 and F2 measurement, 1-PPS calibration and result formatting.
#include "G431_F1_messung_reg.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "G431_lcd.h"
#include "Quarlo_G431.h"
#include "board.h"

// F1 settings
volatile uint32_t F1_messzeit = 1000;
uint32_t F1_timeout = 5000;
uint32_t F1_stellen = 8;
uint32_t F1_faktor = 1;
uint32_t F1_upm_divisor = 1;
uint8_t F1_vorteiler_aktiv = 0;

// F2 settings
uint32_t F2_messzeit = 666;
uint32_t F2_timeout = 5000;
uint32_t F2_stellen = 8;
uint32_t F2_faktor = 1;
uint32_t F2_upm_divisor = 1;
uint8_t F2_vorteiler_aktiv = 0;
volatile double F2_taktfrequenz = 0.0;

// 1-PPS calibration
uint8_t gps_aktiv = 0;
uint16_t gps_fil_laenge = 600;

volatile double F1_taktfrequenz = 0.0;

uint16_t led_ein_zeit = 100;

uint8_t ausgabe_sperre = 0;
uint8_t update_header = 0;

void setze_F1_taktfrequenz(double frequenz) {
  // A double is two word stores on the core; hold interrupts off between them.
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  F1_taktfrequenz = frequenz;
  __set_PRIMASK(primask);
}

// Placeholder until the F1 measurement is built.
void F1_messung(uint8_t /*init_timer*/) {}

// Placeholder until the F2 measurement is built.
void F2_messung(uint8_t /*init_timer*/) {}

// Placeholder until the 1-PPS calibration filter is built.
void loesche_gps_filter(void) {}

// ---------------------------------------------------------------------------
// Result formatting: digit estimates, value text with unit, centred display line.

const double rundung[RUNDUNG_ANZAHL] = {5.0,  0.5,  0.05,  5e-3,  5e-4,  5e-5,  5e-6,  5e-7,
                                        5e-8, 5e-9, 5e-10, 5e-11, 5e-12, 5e-13, 5e-14, 5e-15};

const char f_dim[2][F_DIM_ANZAHL][EINHEIT_TEXT_GROESSE] = {
    {" GHz", " MHz", " kHz", " Hz ", " mHz", " sek", " ms ", " us ", " ns ", " ps "},
    {"E+9", "E+6", "E+3", "E+0", "E-3", "E+0", "E-3", "E-6", "E-9", "E-12"}};

const char u_dim[2][U_DIM_ANZAHL][EINHEIT_TEXT_GROESSE] = {
    {" Grpm", " Mrpm", " krpm", " rpm", " mrpm"}, {"E+9", "E+6", "E+3", "E+0", "E-3"}};

char p_str[MESSWERT_TEXT_GROESSE];

// Digit counts the text is made with; others are moved to the nearest bound.
// Above 15 the rounding term would be read past the end of rundung and the text
// would outgrow MESSWERT_TEXT_GROESSE (255 digits); below 3 digits in front of
// the decimal point would be dropped, so that 123 Hz at 1 digit would read "1 Hz ".
constexpr uint8_t STELLEN_KLEINSTE = 3;
constexpr uint8_t STELLEN_GROESSTE = RUNDUNG_ANZAHL - 1;

// Longest value part: every digit, the decimal point and a unit text.
constexpr uint32_t WERT_TEXT_MAX = STELLEN_GROESSTE + 1 + (EINHEIT_TEXT_GROESSE - 1);
// A header is cut to what leaves room for the value within MESSWERT_TEXT_GROESSE.
constexpr uint32_t HEADER_MAX = MESSWERT_TEXT_GROESSE - 1 - WERT_TEXT_MAX;

// Shown instead of digits and unit for a value that no unit of the tables fits:
// frequencies and speeds of 10^12 and more (also +inf, and a rounding carry out
// of GHz), periods of 1000 s and more or below 1 ps (the period of +inf Hz is 0).
// Reading the unit tables with such an index would leave them, and the unit
// loops would never end for an infinite value or its reciprocal 0.
static const char ueberlauf_text[] = "Ueberlauf";
static_assert(sizeof(ueberlauf_text) - 1 <= WERT_TEXT_MAX, "overflow text outgrows the value");

// Frequencies from here on give Ueberlauf in the MHz form too: like the unit
// form it stops at 10^12 Hz, and %f of a larger value (up to 309 digits for a
// double) would run far past the caller's buffer.
constexpr double MHZ_GRENZE = 1e12;

// Digit classes of the estimates: time threshold, digits, offset for the next call.
struct Stellen_Klasse {
  double schwelle;
  uint8_t stellen;
  double offset;
};

static const Stellen_Klasse stellen_klassen[] = {
    {990.0, 11, 100.0}, {99.0, 10, 10.0},   {9.9, 9, 1.0},        {0.99, 8, 0.1},
    {0.099, 7, 0.01},   {0.0099, 6, 0.001}, {0.00099, 5, 0.0001},
};
constexpr uint32_t STELLEN_KLASSEN_ANZAHL = sizeof(stellen_klassen) / sizeof(stellen_klassen[0]);
constexpr uint8_t STELLEN_UNTER_KLASSEN = 5;

// The first class from `erste` on whose threshold y reaches decides digits and the
// new offset; below all of them, or y not a number, 5 digits without hysteresis.
static uint8_t waehle_stellen(double y, uint32_t erste, double* offset) {
  for (uint32_t i = erste; i < STELLEN_KLASSEN_ANZAHL; i++) {
    if (y >= stellen_klassen[i].schwelle) {
      *offset = stellen_klassen[i].offset;
      return stellen_klassen[i].stellen;
    }
  }
  *offset = 0.0;
  return STELLEN_UNTER_KLASSEN;
}

uint8_t berechne_stellen1(double zeit, uint32_t ereignisse) {
  static double offset = 0.0;
  double t = zeit;
  if (ereignisse >= 51) {
    t = 10.0 * t;
  }
  if (ereignisse >= 5001) {
    t = 10.0 * t;
  }
  return waehle_stellen(offset + t, 0, &offset);
}

uint8_t berechne_stellen2(double zeit) {
  static double offset = 0.0;
  return waehle_stellen(offset + zeit, 1, &offset);  // F2 has no 11-digit class
}

static uint8_t begrenze_stellen(uint8_t stellen) {
  if (stellen < STELLEN_KLEINSTE) {
    return STELLEN_KLEINSTE;
  }
  if (stellen > STELLEN_GROESSTE) {
    return STELLEN_GROESSTE;
  }
  return stellen;
}

// Below 0.001 Hz, negative (-0.0 and -inf included) or not a number: shown as 0.
static bool ist_kein_wert(double x) {
  return isnan(x) || x < 0.001;
}

// Frequencies in MHz only. A value that shows as 0 in the unit form does so here
// too: sprintf would give "-0.00000000 MHz" for -0.0 and "nan MHz" for NaN.
static void wandel_MHz(double x, char* s, uint8_t stellen) {
  static const double schwellen[] = {1e6, 1e7, 1e8, 1e9};
  if (ist_kein_wert(x)) {
    x = 0.0;
  }
  if (x >= MHZ_GRENZE) {
    strcpy(s, ueberlauf_text);
    return;
  }
  int dezimalen = stellen;
  for (double schwelle : schwellen) {
    if (x >= schwelle) {
      dezimalen--;
    }
  }
  // A negative precision would mean the default of 6 decimals to sprintf.
  if (dezimalen < 0) {
    dezimalen = 0;
  }
  snprintf(s, MESSWERT_TEXT_GROESSE, "%.*f MHz", dezimalen, x * 1e-6);
  if (s[0] == '0') {
    s[0] = ' ';
  }
}

static uint32_t haenge_an(char* s, uint32_t pos, const char* text, uint32_t max) {
  for (uint32_t i = 0; i < max && text[i] != '\0'; i++) {
    s[pos++] = text[i];
  }
  return pos;
}

// Unit indices of a mode: frequency and speed GHz..mHz (0..4), period sek..ps (5..9).
static int kleinste_dimension(char zeige_periode) {
  return zeige_periode == 1 ? 5 : 0;
}

static int groesste_dimension(char zeige_periode) {
  return zeige_periode == 1 ? 9 : 4;
}

static bool dimension_passt(int dimension, char zeige_periode) {
  return dimension >= kleinste_dimension(zeige_periode) &&
         dimension <= groesste_dimension(zeige_periode);
}

// Brings x to 1 <= x < 1000 in the unit `dimension`. Both loops end one step past
// the units of the mode, so that +inf and its reciprocal 0 cannot run them for ever.
static bool skaliere(double* x, int* dimension, char zeige_periode) {
  *dimension = 3;
  if (zeige_periode == 1) {
    *x = 1.0 / *x;
    *dimension = 5;
  }
  while (*x < 1.0 && *dimension <= groesste_dimension(zeige_periode)) {
    *x = *x * 1000.0;
    (*dimension)++;
  }
  while (*x >= 1000.0 && *dimension >= kleinste_dimension(zeige_periode)) {
    *x = *x * 0.001;
    (*dimension)--;
  }
  return dimension_passt(*dimension, zeige_periode);
}

// 1 <= x < 10 and the place of the decimal point: digits before it minus one (0..2).
static int setze_dez_punkt(double* x) {
  int dez_punkt = 0;
  while (*x >= 10.0) {
    *x = *x * 0.1;
    dez_punkt++;
  }
  return dez_punkt;
}

// A carry to 10 moves the point; past the third place the value moves to the next
// larger unit (999.99996 kHz at 7 digits reads "1.000000 MHz").
static void runde(double* x, int* dez_punkt, int* dimension, uint8_t stellen) {
  *x = *x + rundung[stellen];
  if (*x >= 10.0) {
    *x = *x * 0.1;
    (*dez_punkt)++;
    if (*dez_punkt >= 3) {
      *dez_punkt = 0;
      (*dimension)--;
    }
  }
}

static uint32_t schreibe_ziffern(char* s, uint32_t pos, double x, int dez_punkt, uint8_t stellen) {
  const char punkt = (anzeige_format & 2) != 0 ? ',' : '.';
  for (int i = 0; i < stellen; i++) {
    int ziffer = (int)x;  // 0 <= x < 10 here
    s[pos++] = (char)('0' + ziffer);
    if (i == dez_punkt) {
      s[pos++] = punkt;
    }
    x = (x - ziffer) * 10.0;
  }
  return pos;
}

// Only for a dimension inside the tables of the mode (or 3, Hz, for a zero).
static const char* einheit_text(char zeige_periode, int dimension) {
  const uint8_t zeile = anzeige_format & 1;
  if (zeige_periode == 2) {
    return u_dim[zeile][dimension];
  }
  return f_dim[zeile][dimension];
}

// Digits and unit of x behind s[0..pos-1]; returns the new end.
static uint32_t schreibe_wert(char* s, uint32_t pos, double x, char zeige_periode,
                              uint8_t stellen) {
  int dimension = 3;
  int dez_punkt = 0;
  if (ist_kein_wert(x)) {
    x = 0.0;
  } else {
    bool passt = skaliere(&x, &dimension, zeige_periode);
    if (passt) {
      dez_punkt = setze_dez_punkt(&x);
      runde(&x, &dez_punkt, &dimension, stellen);
      passt = dimension_passt(dimension, zeige_periode);
    }
    if (!passt) {
      return haenge_an(s, pos, ueberlauf_text, WERT_TEXT_MAX);
    }
  }
  pos = schreibe_ziffern(s, pos, x, dez_punkt, stellen);
  return haenge_an(s, pos, einheit_text(zeige_periode, dimension), EINHEIT_TEXT_GROESSE - 1);
}

void wandel_Fx(const char* header, double x, char zeige_periode, char* s, uint8_t stellen) {
  stellen = begrenze_stellen(stellen);
  if (zeige_periode == 0 && nur_MHz != 0) {
    wandel_MHz(x, s, stellen);
    return;
  }
  uint32_t pos = haenge_an(s, 0, header, HEADER_MAX);
  pos = schreibe_wert(s, pos, x, zeige_periode, stellen);
  s[pos] = '\0';
}

void Fx_str_mittig(const char* header, double x, char zeige_periode, char* s, uint8_t stellen) {
  // The caller's buffer holds MESSWERT_TEXT_GROESSE bytes: a wider setting would
  // put the closing NUL behind it.
  uint32_t breite = lcd_breite;
  if (breite > MESSWERT_TEXT_GROESSE - 1) {
    breite = MESSWERT_TEXT_GROESSE - 1;
  }
  char text[MESSWERT_TEXT_GROESSE];
  wandel_Fx(header, x, zeige_periode, text, stellen);
  uint32_t laenge = strlen(text);
  if (laenge > breite) {
    laenge = breite;  // a text longer than the line is cut at its end
  }
  // Blanks over the whole width: with only the first 20 blanked and a NUL at 20, a
  // line wider than 20 would end early or carry whatever the buffer held before.
  memset(s, ' ', breite);
  memcpy(s + (breite - laenge) / 2, text, laenge);
  s[breite] = '\0';
}

void messwert_lcd2(const char* s) {
  if (ausgabe_sperre == 0) {
    lcd_messwert_zeile2(s);
  }
}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM1_TRG_COM_TIM17_IRQHandler(void) {}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM6_DAC_IRQHandler(void) {}

// Placeholder until the F1 measurement is built: its interrupts are not enabled yet.
void TIM7_IRQHandler(void) {}

// Placeholder until the F2 measurement is built: its interrupt is not enabled yet.
void TIM8_CC_IRQHandler(void) {}
