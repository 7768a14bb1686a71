// F1 and F2 measurement, 1-PPS calibration and result formatting.
//
// F1 is counted reciprocally: one strobe latches the event counter TIM2 and the
// time base TIM17 together, the capture interrupt adds each (events, ticks) pair
// to the window sums and closes the window once it has lasted F1_messzeit ms; the
// foreground step shows the result and steps the PLL between N - 2, N and N + 1.
//
// F2 takes one edge per TIM8 wrap at most and measures from edge to edge; its
// plausible one-second intervals feed the 1-PPS calibration of the time base.
#include "G431_F1_messung_reg.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "G431_ee_save_recall.h"
#include "G431_gpio_timer.h"
#include "G431_lcd.h"
#include "G431_serio_input.h"
#include "G431_usart2.h"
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
  const uint32_t zustand = sperre_interrupts();
  F1_taktfrequenz = frequenz;
  gib_interrupts_frei(zustand);
}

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
// larger unit (999.99996 kHz at 7 digits reads "1.000000 MHz"). The same holds
// when the point stands past the third place without a carry, as when the tenths
// of setze_dez_punkt round a value just below 1000 up to 10 (999.9999999999999 Hz):
// the text is never "100 Hz " or "1000.0000 Hz ".
static void runde(double* x, int* dez_punkt, int* dimension, uint8_t stellen) {
  *x = *x + rundung[stellen];
  if (*x >= 10.0) {
    *x = *x * 0.1;
    (*dez_punkt)++;
  }
  if (*dez_punkt >= 3) {
    *dez_punkt = 0;
    (*dimension)--;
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

// ---------------------------------------------------------------------------
// F1 window evaluation: running sums of the capture points and, at the window end,
// the two-point value or the slope of the least-squares line of ticks over events.

uint32_t reg_n = 0;
uint64_t reg_xi = 0;
uint64_t reg_yi = 0;
uint64_t reg_sum_xi = 0;
uint64_t reg_sum_yi = 0;
double reg_sum_xiyi = 0.0;
double reg_sum_xi2 = 0.0;
double reg_xq = 0.0;
double reg_yq = 0.0;
volatile uint32_t reg_ereignisse = 0;

void loesche_regression(void) {
  reg_n = 0;
  reg_xi = 0;
  reg_yi = 0;
  reg_sum_xi = 0;
  reg_sum_yi = 0;
  reg_sum_xiyi = 0.0;
  reg_sum_xi2 = 0.0;
  reg_xq = 0.0;
  reg_yq = 0.0;
}

// a x b for the sums, exact while it fits in 64 bits. A product modulo 2^64 would
// make the sums and the slope wrong: with 242.5 MHz ticks (N + 1 at 240 MHz) x y
// passes 2^64 after 38 s at 50 MHz, 27 s at 100 MHz, 19 s at 200 MHz. Past 2^64
// the product is formed of the two doubles, which are exact below 2^53 (417 days
// of ticks), so it is rounded once, as the conversion of the integer would be.
static double produkt(uint64_t a, uint64_t b) {
  uint64_t p;
  if (!__builtin_mul_overflow(a, b, &p)) {
    return (double)p;
  }
  return (double)a * (double)b;
}

void addiere_regression(uint32_t ereignisse, uint64_t zeit) {
  reg_n = reg_n + 1u;
  reg_xi = reg_xi + ereignisse;
  reg_yi = reg_yi + zeit;
  reg_sum_xi = reg_sum_xi + reg_xi;
  reg_sum_yi = reg_sum_yi + reg_yi;
  reg_sum_xiyi = reg_sum_xiyi + produkt(reg_xi, reg_yi);
  reg_sum_xi2 = reg_sum_xi2 + produkt(reg_xi, reg_xi);
}

// Positive and finite; false for NaN.
static bool ist_rate(double f) {
  return f > 0.0 && f <= DBL_MAX;
}

// All events of the window over all its ticks; 0 Hz for a window without ticks.
static double zwei_punkt_wert(double ref_frequenz) {
  if (reg_yi == 0) {
    return 0.0;
  }
  return ((double)reg_xi / (double)reg_yi) * ref_frequenz;
}

// The rate from the fitted slope b (ticks per event); the caller has made sure
// that n >= 2 and Sxx != 0.
static double regressions_wert(double ref_frequenz, double n, double sxx) {
  const double sxy = reg_sum_xiyi - (reg_yq * reg_xq) * n;
  const double b = sxy / sxx;
  return ref_frequenz / b;
}

void berechne_regression(double ref_frequenz, uint8_t modus) {
  const double n = (double)reg_n;
  reg_xq = (double)reg_sum_xi / n;
  reg_yq = (double)reg_sum_yi / n;
  const double sxx = reg_sum_xi2 - (reg_xq * reg_xq) * n;
  double wert = 0.0;
  if (modus != 0 && reg_n >= 2 && sxx != 0.0) {
    wert = regressions_wert(ref_frequenz, n, sxx);
  }
  // A degenerate fit (rounding in a window of nearly equal x, a time count that went
  // back after a restart) can give a zero, negative, infinite or NaN slope, and so a
  // rate that is no rate: the two points are used then. A time base that is no rate
  // itself gives 0 Hz, so that the clock choice, the factor and the text get a number.
  if (!ist_rate(wert)) {
    wert = zwei_punkt_wert(ref_frequenz);
  }
  if (!ist_rate(wert)) {
    wert = 0.0;
  }
  F1_ergebnis = wert;
  reg_ereignisse = reg_n;
  eff_zeit1 = (double)reg_yi / ref_frequenz;
  loesche_regression();
}

// ---------------------------------------------------------------------------
// F1 capture interrupt, TIM6 duration tick and TIM7 re-arm tick.

volatile uint32_t F1_mess_dauer = 0;
volatile uint8_t F1_mess_status = 0;
volatile uint8_t F1_messwert_vorhanden = 0;
volatile double F1_ergebnis = 0.0;
volatile double eff_zeit1 = 0.0;
volatile double F1_ref_frequenz = 0.0;

// The time count is 64 bits wide. Held in 32 bits, a gap of more than 2^32 ticks
// between two accepted captures (25.3 s at 170 MHz, 17.9 s at 240 MHz, less than
// the 25 s time-out the editors allow) would wrap and give a wrong value.
uint64_t F1_zeit_ueberlauf = 0;
uint64_t F1_end_zeit = 0;
uint64_t F1_start_zeit = 0;
uint32_t F1_end_ereignis = 0;
uint32_t F1_start_ereignis = 0;
uint64_t F1_mess_zeit = 0;
uint32_t F1_mess_ereignisse = 0;
uint32_t capt_err_cnt = 0;

volatile uint32_t F2_mess_dauer = 0;
volatile uint8_t F2_messwert_vorhanden = 0;
volatile uint8_t F2_mess_status = 0;

constexpr uint8_t STATUS_OFFEN = 0;
constexpr uint8_t STATUS_ERGEBNIS = 3;
constexpr uint8_t F2_OFFEN = 0;
constexpr uint8_t F2_SCHARF = 1;        // the next F2 edge ends the measurement
constexpr uint8_t F2_ENDE = 2;          // ended, the values wait for the foreground
constexpr uint8_t PIN_ARM = 12;         // PA12, arm line of the strobe
constexpr uint8_t PIN_TEILER = 3;       // PB3, state of the divide-by-two stage
constexpr uint8_t PIN_EREIGNISSE = 0;   // PA0, TIM2_CH1: F1 divided by two
constexpr uint8_t PIN_STROBE_T2 = 1;    // PA1, TIM2_CH2
constexpr uint8_t PIN_STROBE_T17 = 5;   // PB5, TIM17_CH1
constexpr uint8_t PIN_LED_MESSUNG = 4;  // PB4
constexpr uint8_t PIN_LED_GPS = 1;      // PF1
constexpr uint32_t PRIO_CAPTURE = 4;
constexpr uint32_t PRIO_REARM = 10;
constexpr uint32_t PRIO_DAUER = 14;

uint64_t berechne_zeitstempel(uint64_t ueberlauf, uint32_t capture, bool ueberlauf_offen) {
  capture = capture & (ZEITBASIS_PERIODE - 1u);
  uint64_t zeit = ueberlauf + capture;
  if (ueberlauf_offen && capture < ZEITBASIS_PERIODE / 2) {
    zeit = zeit + ZEITBASIS_PERIODE;  // the wrap came before the capture, not counted yet
  }
  return zeit;
}

// A window (an F2 interval) ends at the first edge once the gate time has passed:
// less than one pause between edges later, or at the end of a pause longer than
// the gate time. A signal whose pauses are shorter than the time-out therefore
// ends it before max(time-out, gate time + min(gate time, time-out)). Up to a gate
// time of half the time-out that is the stored time-out itself; above it, the
// stored time-out alone would take slow signals for none, and from the gate time
// on every signal. Summed in 64 bits and held below 2^32, it wraps for no stored value.
uint32_t berechne_wirksamen_timeout(uint32_t messzeit, uint32_t timeout) {
  const uint64_t ueber_tor = (uint64_t)messzeit + (messzeit < timeout ? messzeit : timeout);
  const uint64_t wirksam = ueber_tor > timeout ? ueber_tor : timeout;
  return wirksam > UINT32_MAX ? UINT32_MAX : (uint32_t)wirksam;
}

// The window ends at this capture, which also starts the next one.
static void schliesse_fenster(void) {
  F1_ref_frequenz = F1_taktfrequenz;
  berechne_regression(F1_ref_frequenz, F1_reg_modus);
  F1_mess_status = STATUS_ERGEBNIS;
  F1_mess_dauer = 0;
}

// Events at the strobe: twice the TIM2 count, one more while PB3 reads low.
static uint32_t lese_ereignisse(void) {
  uint32_t zaehler = TIM2->CCR2;  // the read clears CC2IF
  uint32_t idr = GPIOB->IDR;
  return 2u * zaehler + (((idr >> PIN_TEILER) & 1u) == 0 ? 1u : 0u);
}

static void nimm_capture(uint64_t zeit) {
  F1_end_zeit = zeit;
  uint32_t sr2 = TIM2->SR;
  if ((sr2 & TIM_SR_CC2IF) == 0) {
    capt_err_cnt = capt_err_cnt + 1u;  // no event count latched: skipped
    return;
  }
  F1_end_ereignis = lese_ereignisse();
  F1_mess_zeit = F1_end_zeit - F1_start_zeit;
  F1_start_zeit = F1_end_zeit;
  F1_mess_ereignisse = F1_end_ereignis - F1_start_ereignis;
  F1_start_ereignis = F1_end_ereignis;
  addiere_regression(F1_mess_ereignisse, F1_mess_zeit);
  if (F1_mess_status == STATUS_OFFEN && F1_mess_dauer >= F1_messzeit) {
    schliesse_fenster();
  }
}

void TIM1_TRG_COM_TIM17_IRQHandler(void) {
  uint32_t sr = TIM17->SR;
  if ((sr & TIM_SR_CC1IF) != 0) {
    uint32_t c = TIM17->CCR1;  // the read clears CC1IF
    nimm_capture(berechne_zeitstempel(F1_zeit_ueberlauf, c, (sr & TIM_SR_UIF) != 0));
    set_pin(GPIOA, PIN_ARM, 0);  // blocks the strobe until the next 5 us tick
  }
  sr = TIM17->SR;
  if ((sr & TIM_SR_UIF) != 0) {
    TIM17->SR = ~TIM_SR_UIF;
    F1_zeit_ueberlauf = F1_zeit_ueberlauf + TIM17_PERIODE;
  }
}

void TIM6_DAC_IRQHandler(void) {
  TIM6->SR = ~TIM_SR_UIF;
  // The capture interrupts may set these to 0 between the read and the write of
  // the increment; masked, no reset is lost.
  uint32_t primask = __get_PRIMASK();
  __disable_irq();
  F1_mess_dauer = F1_mess_dauer + 1u;
  F2_mess_dauer = F2_mess_dauer + 1u;
  __set_PRIMASK(primask);
}

void TIM7_IRQHandler(void) {
  TIM7->SR = ~TIM_SR_UIF;
  set_pin(GPIOA, PIN_ARM, 1);
}

// ---------------------------------------------------------------------------
// Timer and pin set-up.

// SystemCoreClock for which TIM6 and TIM7 were last timed; also updated by the
// clock change, which re-times them directly.
static uint32_t t6_alter_takt = 0;
static uint32_t t7_alter_takt = 0;

static void pin_alternativ(GPIO_TypeDef* port, uint32_t pin, uint32_t af, uint32_t pull) {
  setze_pin_feld(port->AFR[pin / 8u], pin % 8u, 4, af);
  setze_pin_feld(port->PUPDR, pin, 2, pull);
  setze_pin_feld(port->MODER, pin, 2, GPIO_MODE_AF);
}

void init_t2(void) {
  takt_ein(RCC->APB1ENR1, RCC_APB1ENR1_TIM2EN);
  // PB3 is on GPIOB; init_t6 has switched that port on already, this keeps it so.
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN | RCC_AHB2ENR_GPIOBEN);
  pin_alternativ(GPIOA, PIN_EREIGNISSE, GPIO_AF1_TIM2, GPIO_PULL_UP);
  pin_alternativ(GPIOA, PIN_STROBE_T2, GPIO_AF1_TIM2, GPIO_PULL_UP);
  setze_pin_feld(GPIOB->PUPDR, PIN_TEILER, 2, GPIO_PULL_NONE);
  setze_pin_feld(GPIOB->MODER, PIN_TEILER, 2, GPIO_MODE_INPUT);
  TIM2->CR1 = 0;
  TIM2->CCMR1 = 1u << TIM_CCMR1_CC2S_Pos;  // IC2 on TI2, no filter, no prescaler
  TIM2->CCER = TIM_CCER_CC2E;              // rising edge
  TIM2->SMCR = (5u << TIM_SMCR_TS_Pos) | (7u << TIM_SMCR_SMS_Pos);  // counts TI1FP1
  TIM2->PSC = 0;
  TIM2->CR1 = TIM_CR1_CEN;
}

void init_t17(void) {
  takt_ein(RCC->APB2ENR, RCC_APB2ENR_TIM17EN);
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOBEN);
  pin_alternativ(GPIOB, PIN_STROBE_T17, GPIO_AF10_TIM17, GPIO_PULL_UP);
  TIM17->CR1 = 0;
  NVIC_SetPriority(TIM1_TRG_COM_TIM17_IRQn, PRIO_CAPTURE);
  NVIC_EnableIRQ(TIM1_TRG_COM_TIM17_IRQn);
  TIM17->CCMR1 = 1u << TIM_CCMR1_CC1S_Pos;  // IC1 on TI1
  TIM17->CCER = TIM_CCER_CC1E;              // rising edge
  TIM17->DIER |= TIM_DIER_UIE | TIM_DIER_CC1IE;
  TIM17->CR1 = TIM_CR1_CEN;
}

void init_t6(void) {
  if (SystemCoreClock != t6_alter_takt) {
    takt_ein(RCC->APB1ENR1, RCC_APB1ENR1_TIM6EN);  // clock first: an unclocked timer ignores writes
    takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOBEN | RCC_AHB2ENR_GPIOFEN);
    t6_alter_takt = SystemCoreClock;
    TIM6->CR1 = 0;
    setze_pin_feld(GPIOB->MODER, PIN_LED_MESSUNG, 2, GPIO_MODE_OUTPUT);
    setze_pin_feld(GPIOF->MODER, PIN_LED_GPS, 2, GPIO_MODE_OUTPUT);
    TIM6->ARR = 999;
    TIM6->PSC = SystemCoreClock / 1000000u - 1u;
    // The prescaler is buffered: an update event loads it now, so the first
    // period is already 1 ms long; its flag goes before the interrupt is on.
    TIM6->EGR = TIM_EGR_UG;
    TIM6->SR = ~TIM_SR_UIF;
    TIM6->DIER = TIM_DIER_UIE;
    NVIC_SetPriority(TIM6_DAC_IRQn, PRIO_DAUER);
    NVIC_EnableIRQ(TIM6_DAC_IRQn);
  }
  TIM6->CR1 = TIM_CR1_ARPE | TIM_CR1_CEN;
}

void init_t7(void) {
  if (SystemCoreClock != t7_alter_takt) {
    takt_ein(RCC->APB1ENR1, RCC_APB1ENR1_TIM7EN);
    t7_alter_takt = SystemCoreClock;
    TIM7->CR1 = 0;
    TIM7->ARR = SystemCoreClock / 200000u - 1u;  // 5 us
    TIM7->DIER = TIM_DIER_UIE;
    NVIC_SetPriority(TIM7_IRQn, PRIO_REARM);
    NVIC_EnableIRQ(TIM7_IRQn);
    takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN);
    set_pin(GPIOA, PIN_ARM, 0);
    setze_pin_feld(GPIOA->OSPEEDR, PIN_ARM, 2, GPIO_SPEED_VERY_HIGH);
    setze_pin_feld(GPIOA->MODER, PIN_ARM, 2, GPIO_MODE_OUTPUT);
  }
  TIM7->CR1 = TIM_CR1_ARPE | TIM_CR1_CEN;
}

// ---------------------------------------------------------------------------
// PLL stepping: the clock for the next window, N - 2, N or N + 1.

uint32_t F1_pll_m = 0;
uint32_t F1_pll_n_mid = 0;
uint32_t F1_pll_n_low = 0;
uint32_t F1_pll_n_high = 0;
double F1_ref_low = 0.0;
double F1_ref_mid = 0.0;
double F1_ref_high = 0.0;
double F1_ref_akt = 0.0;
double F_temp = 0.0;
uint32_t F1_pll_n_temp = 0;
uint32_t F1_rest_low = 0;
uint32_t F1_rest_mid = 0;
uint32_t F1_rest_high = 0;
uint32_t F1_opt_hys = 0;

constexpr double AUTO_SCHWELLE = 10000.0;  // Hz: below it the high clock, no choice
constexpr uint32_t AUTO_HYSTERESE = 2000;  // Hz: once choosing, down to 8000 Hz

void berechne_F1_pll_stufen(uint32_t hse, uint32_t f_soll) {
  berechne_pllm_plln(&F1_pll_m, &F1_pll_n_mid, hse, f_soll);
  F1_pll_n_low = F1_pll_n_mid - 2u;
  F1_pll_n_high = F1_pll_n_mid + 1u;
  F1_ref_low = nenntakt(F1_pll_n_low, hse, F1_pll_m);
  F1_ref_mid = nenntakt(F1_pll_n_mid, hse, F1_pll_m);
  F1_ref_high = nenntakt(F1_pll_n_high, hse, F1_pll_m);
}

// Cut toward zero to a signed 32-bit integer. NaN and values outside the range,
// which the conversion leaves undefined, give 0 (the figure is then 500).
static int32_t ganzzahl(double x) {
  if (!(x > -2147483648.0 && x < 2147483648.0)) {
    return 0;
  }
  return (int32_t)x;
}

uint32_t berechne_F1_rest(double takt, double ergebnis) {
  const double q = takt / ergebnis;
  if (!(q >= 0.0)) {
    return 500;  // NaN or negative: no fraction to aim at (a fraction of -0.4 would give 900)
  }
  const int32_t abstand = ganzzahl(1000.0 * (q - (double)ganzzahl(q))) - 500;
  return (uint32_t)(abstand < 0 ? -abstand : abstand);
}

static F1_Stufe waehle_F1_auto(double ergebnis) {
  if (ergebnis < (double)(AUTO_SCHWELLE - F1_opt_hys)) {
    F1_opt_hys = 0;
    return F1_STUFE_HIGH;
  }
  F1_opt_hys = AUTO_HYSTERESE;
  F1_rest_low = berechne_F1_rest(F1_ref_low, ergebnis);
  F1_rest_mid = berechne_F1_rest(F1_ref_mid, ergebnis);
  F1_rest_high = berechne_F1_rest(F1_ref_high, ergebnis);
  if (F1_rest_low < F1_rest_high && F1_rest_low < F1_rest_mid) {
    return F1_STUFE_LOW;
  }
  if (F1_rest_high <= F1_rest_low && F1_rest_high < F1_rest_mid) {
    return F1_STUFE_HIGH;
  }
  return F1_STUFE_MID;
}

F1_Stufe waehle_F1_stufe(double ergebnis, uint8_t modus) {
  switch (modus) {
    case 1:
      return F1_STUFE_LOW;
    case 3:
      return F1_STUFE_HIGH;
    case 4:
      return waehle_F1_auto(ergebnis);
    default:
      return F1_STUFE_MID;
  }
}

static double stufe_takt(F1_Stufe stufe) {
  if (stufe == F1_STUFE_LOW) return F1_ref_low;
  if (stufe == F1_STUFE_HIGH) return F1_ref_high;
  return F1_ref_mid;
}

static uint32_t stufe_n(F1_Stufe stufe) {
  if (stufe == F1_STUFE_LOW) return F1_pll_n_low;
  if (stufe == F1_STUFE_HIGH) return F1_pll_n_high;
  return F1_pll_n_mid;
}

// Every set-up starts on N - 2; the first shown result moves the clock.
static void stelle_F1_takt_ein(void) {
  berechne_F1_pll_stufen(hse_value, soll_frequenz);
  aktiviere_HSE_pll(F1_pll_m, F1_pll_n_low, hse_value);
  F1_ref_akt = F1_ref_low;
  berechne_F1_takt();
  // The baud divider was set for N before the set-up; the port must follow N - 2,
  // or the mode 1 clock would send 2 % slow for ever.
  setze_baudrate_aus_index();
}

// Runs the PLL on `pll_n` while measuring and re-times what hangs on the clock.
static void wechsle_F1_takt(uint32_t pll_n) {
  // Bytes still queued go out before the switch at the rate they were queued
  // for: set_baudrate2 waits for them, the divider stays. Sent across the switch
  // (and the few microseconds on HSI16) they would arrive garbled.
  setze_baudrate_aus_index();
  aktiviere_HSE_pll(F1_pll_m, pll_n, hse_value);
  berechne_F1_takt();
  TIM6->PSC = SystemCoreClock / 1000000u - 1u;
  TIM7->ARR = SystemCoreClock / 200000u - 1u;
  // Remembered, so that the next set-up on N - 2 times both timers afresh instead
  // of keeping these dividers for a clock that no longer runs.
  t6_alter_takt = SystemCoreClock;
  t7_alter_takt = SystemCoreClock;
  F1_messwert_vorhanden = 0;
  uint32_t messzeit = F1_messzeit;
  F1_mess_dauer = (messzeit > 3u) ? messzeit - 3u : 0u;  // the spanning window ends in 3 ms
  F2_messwert_vorhanden = 0;
  // The first F2 edge on the new clock is the start point: an edge taken before
  // the switch and not yet handed over is dropped, so no interval counted on
  // both clocks is judged against the new one (it would stop the 1-PPS
  // calibration and empty its filter).
  if (F2_mess_status == F2_ENDE) {
    F2_mess_status = F2_OFFEN;
  }
  setze_baudrate_aus_index();
  F1_mess_status = STATUS_OFFEN;
}

// Choice and change step; true if the clock changed (the window is handed back then).
static bool waehle_F1_takt(double ergebnis) {
  const F1_Stufe stufe = waehle_F1_stufe(ergebnis, F1_reg_modus);
  F_temp = stufe_takt(stufe);
  F1_pll_n_temp = stufe_n(stufe);
  if (F_temp == F1_ref_akt) {
    return false;
  }
  F1_ref_akt = F_temp;
  wechsle_F1_takt(F1_pll_n_temp);
  return true;
}

// ---------------------------------------------------------------------------
// F1 foreground step: restart, headers, timeout, result output.

constexpr uint8_t ZEIGE_FREQUENZ = 0;
constexpr uint8_t ZEIGE_PERIODE = 1;
constexpr uint8_t ZEIGE_UPM = 2;

double berechne_upm(double frequenz, uint32_t divisor) {
  if (divisor == 0) {
    divisor = 1;
  }
  return 60.0 * frequenz / (double)divisor;
}

struct F1_Kopf {
  const char* zeile1;
  const char* zeile2;
};

static const F1_Kopf F1_koepfe[] = {
    {"   Signal F1?   ", "   Signal P1?   "},
    {"  Frequenz F1   ", "    Signal?     "},
    {"   Periode F1   ", "    Signal?     "},
    {"  Drehzahl F1   ", "    Signal?     "},
};
constexpr uint8_t F1_KOPF_ANZAHL = sizeof(F1_koepfe) / sizeof(F1_koepfe[0]);

static void starte_F1_neu(void) {
  F1_mess_status = STATUS_OFFEN;
  F1_mess_dauer = F1_messzeit;  // the next capture closes a window: the start point
  F1_messwert_vorhanden = 0;
  update_header = 1;
  F1_opt_hys = 0;
}

static void zeichne_F1_kopf(uint8_t* alte_funktion) {
  if (ausgabe_sperre != 0) {
    return;
  }
  if (lcd_neu_eingerichtet() != 0) {
    update_header = 1;  // the display was set up again: the heading is gone
  }
  if (anzeige_funktion == *alte_funktion && update_header == 0) {
    return;
  }
  update_header = 0;
  *alte_funktion = anzeige_funktion;
  loesche_lcd_zeile12();
  if (anzeige_funktion < F1_KOPF_ANZAHL) {
    lcd_zeile1(F1_koepfe[anzeige_funktion].zeile1);
    lcd_zeile2(F1_koepfe[anzeige_funktion].zeile2);
  }
}

static void sende_F1_zeile(double ergebnis, uint8_t stellen, char* s) {
  switch (ser_ausgabe_kanal) {
    case 1:
      wandel_Fx("", ergebnis, ZEIGE_FREQUENZ, s, stellen);
      break;
    case 2:
      wandel_Fx("", ergebnis, ZEIGE_PERIODE, s, stellen);
      break;
    case 3:
      wandel_Fx("", berechne_upm(ergebnis, F1_upm_divisor), ZEIGE_UPM, s, stellen);
      break;
    default:
      return;
  }
  sende_str(s);
}

static void zeige_F1_werte(double ergebnis, uint8_t stellen, char* s) {
  switch (anzeige_funktion) {
    case 0:
      Fx_str_mittig("", ergebnis, ZEIGE_FREQUENZ, p_str, stellen);
      if (ausgabe_sperre == 0) {
        lcd_messwert_zeile1(p_str);
      }
      Fx_str_mittig("", ergebnis, ZEIGE_PERIODE, p_str, stellen);
      messwert_lcd2(p_str);
      break;
    case 1:
      Fx_str_mittig("", ergebnis, ZEIGE_FREQUENZ, p_str, stellen);
      messwert_lcd2(p_str);
      break;
    case 2:
      Fx_str_mittig("", ergebnis, ZEIGE_PERIODE, p_str, stellen);
      messwert_lcd2(p_str);
      break;
    case 3:
      Fx_str_mittig("", berechne_upm(ergebnis, F1_upm_divisor), ZEIGE_UPM, s, stellen);
      messwert_lcd2(s);
      break;
    default:
      break;
  }
}

// Digits, prescaler factor, LED, serial line and display lines of one result.
static void gib_F1_aus(double ergebnis, double zeit, uint32_t ereignisse) {
  static char s[MESSWERT_TEXT_GROESSE];
  uint8_t stellen = (uint8_t)(F1_stellen & 0xFFu);
  if (stellen == 0) {
    stellen = berechne_stellen1(zeit, ereignisse);
  }
  if (F1_vorteiler_aktiv != 0) {
    ergebnis = (double)F1_faktor * ergebnis;
  }
  led_cnt = led_ein_zeit;
  sende_F1_zeile(ergebnis, stellen, s);
  zeige_F1_werte(ergebnis, stellen, s);
}

void F1_messung(uint8_t init_timer) {
  static uint8_t init = 0;
  static uint8_t alte_funktion = 0xFF;

  if (init_timer != 0) {
    stelle_F1_takt_ein();
    init = 0;
    init_t6();
    init_t7();
    init_t2();
    init_t17();
    // PA12 low: the next 5 us tick arms the strobe afresh with both timers ready,
    // so a strobe that fired while the time base was not capturing (the reference
    // test borrows TIM17, the re-arm tick runs on before init_t17) cannot leave it
    // high until the timeout.
    set_pin(GPIOA, PIN_ARM, 0);
  }
  if (init == 0) {
    starte_F1_neu();
    init = 1;
  }
  zeichne_F1_kopf(&alte_funktion);
  if (F1_mess_dauer >= berechne_wirksamen_timeout(F1_messzeit, F1_timeout)) {
    set_pin(GPIOA, PIN_ARM, 0);
    init = 0;
  }
  if (F1_mess_status != STATUS_ERGEBNIS) {
    return;
  }
  if (F1_messwert_vorhanden == 0) {
    F1_messwert_vorhanden = 1;  // a start point only: spans a restart or a clock change
    F1_mess_status = STATUS_OFFEN;
    return;
  }
  // Copied while the status holds the interrupt off them: a clock change hands the
  // window back at once, and the next close would overwrite them during the output.
  const double ergebnis = F1_ergebnis;
  const double zeit = eff_zeit1;
  const uint32_t ereignisse = reg_ereignisse;
  const bool gewechselt = waehle_F1_takt(ergebnis);
  gib_F1_aus(ergebnis, zeit, ereignisse);
  // After a change the window was handed back already; a result that has come
  // since (the one to be discarded) waits for the next step.
  if (!gewechselt) {
    F1_mess_status = STATUS_OFFEN;
  }
}

// ---------------------------------------------------------------------------
// F2: edge-to-edge intervals on PA15 against the TIM8 time base, and the 1-PPS
// calibration of the time base from them.

volatile uint64_t F2_zeit_ueberlauf = 0;
volatile uint32_t F2_anzahl = 0;
volatile uint64_t F2_end_zeit = 0;
volatile uint32_t F2_end_ereignis = 0;
uint64_t F2_start_zeit = 0;
uint32_t F2_start_ereignis = 0;
uint64_t F2_mess_zeit = 0;
uint32_t F2_mess_ereignisse = 0;
double F2_ref_frequenz = 0.0;
double eff_zeit2 = 0.0;
double F2_ergebnis = 0.0;

double gps_fil[GPS_FIL_GROESSE];
double gps_fil_sum = 0.0;
uint16_t gps_fil_index = 0;
uint16_t gps_fil_cnt = 0;
uint16_t gps_totzeit = 0;
uint16_t ee_schreib_intervall = 0;
double ref_frequenz = 0.0;
int32_t frequenz_offset = 0;

constexpr uint8_t PIN_F2 = 15;  // PA15, TIM8_CH1
constexpr uint32_t PRIO_F2_CAPTURE = 5;
constexpr uint32_t TIM8_PERIODE = ZEITBASIS_PERIODE;
constexpr uint16_t GPS_TOTZEIT = 5;             // plausible intervals skipped after emptying
constexpr uint16_t GPS_LED_VOLL = 1300;         // ms: longer than a pulse interval
constexpr uint16_t GPS_LED_STUFEN = 30;         // steps of the LED on-time while filling
constexpr double GPS_FENSTER_UNTEN = 0.999995;  // +-5 ppm around the nominal clock
constexpr double GPS_FENSTER_OBEN = 1.000005;

static const char F2_kopf[] = "  1-pps Signal  ";
static const char F2_kein_signal[] = "    Signal?     ";

bool ist_gps_intervall(uint32_t ereignisse, uint64_t ticks, double f_ref) {
  const double t = (double)ticks;
  return ereignisse == 1 && t > GPS_FENSTER_UNTEN * f_ref && t < GPS_FENSTER_OBEN * f_ref;
}

uint16_t gps_led_zeit(uint16_t cnt, uint16_t laenge) {
  if (laenge == 0) {
    return 0;
  }
  uint32_t q = cnt;
  if (laenge >= GPS_LED_STUFEN) {
    const uint32_t schritt = laenge / GPS_LED_STUFEN;
    q = (cnt / schritt) * schritt;
    if (q <= schritt / 2u) {
      q = schritt / 2u + 1u;
    }
  }
  return (uint16_t)(q * 1000u / laenge);
}

int32_t berechne_frequenz_offset(double ref, double f_ref) {
  return ganzzahl(((ref - f_ref) / 1e-11) / f_ref);
}

void init_t8(void) {
  takt_ein(RCC->APB2ENR, RCC_APB2ENR_TIM8EN);
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN);
  NVIC_SetPriority(TIM8_CC_IRQn, PRIO_F2_CAPTURE);
  NVIC_EnableIRQ(TIM8_CC_IRQn);
  TIM8->CR1 = 0;
  pin_alternativ(GPIOA, PIN_F2, GPIO_AF2_TIM8, GPIO_PULL_NONE);
  TIM8->CCMR1 = 1u << TIM_CCMR1_CC1S_Pos;  // IC1 on TI1, no filter, no prescaler
  TIM8->CCER = TIM_CCER_CC1E;              // rising edge
  // Channel 4 stays a frozen compare at CCR4 = 0: CC4IF marks every wrap.
  TIM8->DIER |= TIM_DIER_CC1IE | TIM_DIER_CC4IE;
  TIM8->CR1 = TIM_CR1_CEN;
}

void TIM8_CC_IRQHandler(void) {
  uint32_t sr = TIM8->SR;
  if ((sr & TIM_SR_CC1IF) != 0) {
    uint32_t c = TIM8->CCR1;        // the read clears CC1IF
    TIM8->DIER &= ~TIM_DIER_CC1IE;  // no further edge before the next wrap
    F2_anzahl = F2_anzahl + 1u;
    // Written only while armed, read by the foreground only once ended: the
    // foreground never sees half of the 64-bit stamp.
    if (F2_mess_status == F2_SCHARF) {
      F2_end_ereignis = F2_anzahl;
      F2_end_zeit = berechne_zeitstempel(F2_zeit_ueberlauf, c, (sr & TIM_SR_CC4IF) != 0);
      F2_mess_status = F2_ENDE;
    }
  }
  sr = TIM8->SR;
  if ((sr & TIM_SR_CC4IF) != 0) {
    TIM8->SR = ~TIM_SR_CC4IF;
    F2_zeit_ueberlauf = F2_zeit_ueberlauf + TIM8_PERIODE;
    TIM8->DIER |= TIM_DIER_CC1IE;
  }
}

// Every path that sets gps_fil_laenge empties the filter right after, so the
// bound of the ring is held here once more: nothing can index past gps_fil.
void loesche_gps_filter(void) {
  gps_fil_laenge = begrenze_abgleich_zeit(gps_fil_laenge);
  for (uint16_t i = 0; i < gps_fil_laenge; i++) {
    gps_fil[i] = 0.0;
  }
  gps_fil_index = 0;
  gps_fil_cnt = 0;
  gps_fil_sum = 0.0;
  gps_led_cnt = 0;
  ee_schreib_intervall = gps_fil_laenge;  // the first full result is stored at once
  gps_totzeit = GPS_TOTZEIT;
}

void bewerte_gps_signal(double frequenz, double f_ref) {
  const double r = frequenz / f_ref;
  gps_fil_sum = (gps_fil_sum - gps_fil[gps_fil_index]) + r;
  gps_fil[gps_fil_index] = r;
  gps_fil_index = (uint16_t)(gps_fil_index + 1u);
  if (gps_fil_index >= gps_fil_laenge) {
    gps_fil_index = 0;
  }
  gps_fil_cnt = (uint16_t)(gps_fil_cnt + 1u);
  if (gps_fil_cnt < gps_fil_laenge) {
    gps_led_cnt = gps_led_zeit(gps_fil_cnt, gps_fil_laenge);
    return;
  }
  gps_fil_cnt = gps_fil_laenge;
  ref_frequenz = (gps_fil_sum / gps_fil_laenge) * f_ref;
  gps_led_cnt = GPS_LED_VOLL;
  setze_F1_taktfrequenz(ref_frequenz);
  ee_schreib_intervall = (uint16_t)(ee_schreib_intervall + 1u);
  if (ee_schreib_intervall >= gps_fil_laenge) {
    ee_schreib_intervall = 0;
    frequenz_offset = berechne_frequenz_offset(ref_frequenz, f_ref);
    speicher_akt_offset(frequenz_offset);
  }
}

static void starte_F2_neu(void) {
  F2_mess_status = F2_OFFEN;
  F2_mess_dauer = F2_messzeit;  // arms at once
  F2_messwert_vorhanden = 0;
  lcd_zeile3(F2_kopf);
  lcd_zeile4(F2_kein_signal);
}

// Takes the interval that the capture handler ended; false for a start point.
static bool nimm_F2_intervall(void) {
  const uint64_t ende = F2_end_zeit;
  const uint32_t ereignis = F2_end_ereignis;
  F2_mess_zeit = ende - F2_start_zeit;
  F2_start_zeit = ende;
  F2_mess_ereignisse = ereignis - F2_start_ereignis;
  F2_start_ereignis = ereignis;
  F2_mess_status = F2_OFFEN;
  F2_mess_dauer = 0;
  if (F2_messwert_vorhanden == 0) {
    F2_messwert_vorhanden = 1;
    return false;
  }
  return true;
}

// A plausible 1-PPS interval feeds the filter (after the dead time); any other
// interval stops the calibration, and the next plausible one starts it afresh.
static void pruefe_gps_intervall(uint8_t* gps_laeuft) {
  // The check and the sample take one F_ref: a clock failure between two reads
  // would put an interval checked on one clock into the filter over the other.
  const double f_ref = lese_F_ref();
  if (gps_aktiv == 0 || !ist_gps_intervall(F2_mess_ereignisse, F2_mess_zeit, f_ref)) {
    *gps_laeuft = 0;
    return;
  }
  if (*gps_laeuft == 0) {
    loesche_gps_filter();
    *gps_laeuft = 1;
  }
  if (gps_totzeit != 0) {
    gps_totzeit = (uint16_t)(gps_totzeit - 1u);
  } else {
    bewerte_gps_signal((double)F2_mess_zeit, f_ref);
  }
}

// F2 is always shown and sent as a frequency: its prescaler factor and pulses
// per revolution are kept as settings but not applied.
static void gib_F2_aus(char* s) {
  F2_ref_frequenz = F1_taktfrequenz;
  eff_zeit2 = (double)F2_mess_zeit / F2_ref_frequenz;
  F2_ergebnis = (double)F2_mess_ereignisse / eff_zeit2;
  uint8_t stellen = (uint8_t)(F2_stellen & 0xFFu);
  if (stellen == 0) {
    stellen = berechne_stellen2(eff_zeit2);
  }
  Fx_str_mittig("", F2_ergebnis, ZEIGE_FREQUENZ, s, stellen);
  lcd_zeile3(F2_kopf);
  lcd_messwert_zeile4(s);
  wandel_Fx("", F2_ergebnis, ZEIGE_FREQUENZ, s, stellen);
  if (ser_ausgabe_kanal == 4) {
    sende_str(s);
  }
}

void F2_messung(uint8_t init_timer) {
  static uint8_t init = 0;
  static uint8_t gps_laeuft = 0;
  static char s[MESSWERT_TEXT_GROESSE];

  if (init_timer != 0) {
    init = 0;
    init_t6();
    init_t8();
  }
  if (init == 0) {
    starte_F2_neu();
    init = 1;
  }
  if (F2_mess_dauer >= berechne_wirksamen_timeout(F2_messzeit, F2_timeout)) {
    F2_mess_status = F2_OFFEN;
    init = 0;
  }
  if (F2_mess_status == F2_OFFEN && F2_mess_dauer >= F2_messzeit) {
    F2_mess_status = F2_SCHARF;
  }
  if (F2_mess_status != F2_ENDE) {
    return;
  }
  if (!nimm_F2_intervall()) {
    return;
  }
  pruefe_gps_intervall(&gps_laeuft);
  gib_F2_aus(s);
}
