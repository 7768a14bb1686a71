// F1 and F2 measurement, 1-PPS calibration and result formatting: the settings
// and shared state of the module and the operations the other modules call.
#pragma once

#include <stdint.h>

#include "G431_f_limit.h"

// F1 settings
extern volatile uint32_t F1_messzeit;  // gate time in ms; read by the F1 capture interrupt
extern uint32_t F1_timeout;            // ms
extern uint32_t F1_stellen;            // significant digits, 0 = automatic
extern uint32_t F1_faktor;             // factor of the external prescaler
extern uint32_t F1_upm_divisor;        // pulses per revolution
extern uint8_t F1_vorteiler_aktiv;

// F2 settings
extern uint32_t F2_messzeit;
extern uint32_t F2_timeout;
extern uint32_t F2_stellen;
extern uint32_t F2_faktor;
extern uint32_t F2_upm_divisor;
extern uint8_t F2_vorteiler_aktiv;
extern volatile double F2_taktfrequenz;

// 1-PPS calibration
extern uint8_t gps_aktiv;
extern uint16_t gps_fil_laenge;  // entries of the averaging filter, at most 1800

// Calibrated time-base frequency in Hz; read by the F1 capture interrupt.
extern volatile double F1_taktfrequenz;

// On-time of the measurement LED per F1 result, in ms.
extern uint16_t led_ein_zeit;

// 1 while the menu is open: the F1 measurement leaves display lines 1 and 2 alone.
extern uint8_t ausgabe_sperre;
// 1 = the F1 measurement redraws its header lines at its next step.
extern uint8_t update_header;

// Writes F1_taktfrequenz so that the capture interrupt never sees half of it.
void setze_F1_taktfrequenz(double frequenz);

// One step of the F1 measurement; 1 sets up clock and timers and restarts it.
void F1_messung(uint8_t init_timer);
// One step of the F2 measurement; 1 also sets up TIM6 and TIM8 and restarts it.
void F2_messung(uint8_t init_timer);

// Timers of the F1 measurement: TIM2 event counter, TIM17 time base with the
// capture interrupt, TIM6 1 ms duration tick (also for F2), TIM7 5 us re-arm tick.
void init_t2(void);
void init_t17(void);
void init_t6(void);
void init_t7(void);
// TIM8 time base of F2 with the capture interrupt on PA15.
void init_t8(void);

// ---------------------------------------------------------------- F1 window hand-over
extern volatile uint32_t F1_mess_dauer;         // ms since the last window end
extern volatile uint8_t F1_mess_status;         // 0 a window may close, 3 result ready
extern volatile uint8_t F1_messwert_vorhanden;  // 0 = the next result is discarded
extern volatile double F1_ergebnis;             // Hz, before the prescaler factor
extern volatile double eff_zeit1;               // real window length in s
extern volatile double F1_ref_frequenz;         // time base used for that result

// Capture state of the capture interrupt. The time count is held in 64 bits, so
// that no gap between two captures aliases (32 bits span 17.9 s at 240 MHz).
extern uint64_t F1_zeit_ueberlauf;  // counted TIM17 wraps, 65536 each
extern uint64_t F1_end_zeit;        // ticks at the latest capture
extern uint64_t F1_start_zeit;      // ticks at the previous accepted capture
extern uint32_t F1_end_ereignis;    // events at the latest accepted capture, mod 2^32
extern uint32_t F1_start_ereignis;
extern uint64_t F1_mess_zeit;        // ticks between the last two accepted captures
extern uint32_t F1_mess_ereignisse;  // events between them
extern uint32_t capt_err_cnt;        // time captures without an event capture, skipped

// Shared with the F2 measurement: its duration count (TIM6), its start-point flag
// and its hand-over status (0 idle, 1 armed, 2 ended).
extern volatile uint32_t F2_mess_dauer;
extern volatile uint8_t F2_messwert_vorhanden;
extern volatile uint8_t F2_mess_status;

// Counts per wrap of the 16-bit time bases, TIM17 of F1 and TIM8 of F2.
constexpr uint32_t ZEITBASIS_PERIODE = 0x10000;
constexpr uint32_t TIM17_PERIODE = ZEITBASIS_PERIODE;

// Time stamp in ticks, held in 64 bits, of the 16-bit capture `capture` of a time
// base from the wraps `ueberlauf` counted so far. `ueberlauf_offen`: the wrap flag
// was still set, read with the capture; that wrap counts when the capture lies in
// the lower half of the count (it came after the wrap). F1 and F2 both use it.
uint64_t berechne_zeitstempel(uint64_t ueberlauf, uint32_t capture, bool ueberlauf_offen);

// The time-out in ms that a measurement with gate time `messzeit` and stored
// time-out `timeout` waits from its last end: the larger of the time-out and the
// gate time plus the smaller of gate time and time-out, at most 2^32 - 1. A window
// closes at the first edge once the gate time has passed, so every signal whose
// edges come less than the time-out apart ends it within that time.
uint32_t berechne_wirksamen_timeout(uint32_t messzeit, uint32_t timeout);

// ---------------------------------------------------------------- window evaluation
// Points of the window: x events and y ticks since the window start.
extern uint32_t reg_n;
extern uint64_t reg_xi;
extern uint64_t reg_yi;
extern uint64_t reg_sum_xi;
extern uint64_t reg_sum_yi;
extern double reg_sum_xiyi;
extern double reg_sum_xi2;
extern double reg_xq;
extern double reg_yq;
extern volatile uint32_t reg_ereignisse;  // points of the last closed window

void loesche_regression(void);
// Adds the point of one accepted capture: events and ticks since the previous one.
void addiere_regression(uint32_t ereignisse, uint64_t zeit);
// Closes the window: F1_ergebnis (two points in mode 0, else the fitted slope),
// eff_zeit1 and reg_ereignisse, for a time base of `ref_frequenz` Hz; empties it.
void berechne_regression(double ref_frequenz, uint8_t modus);

// ---------------------------------------------------------------- PLL stepping
// The three multipliers N - 2, N, N + 1 around N of the target clock.
enum F1_Stufe : uint8_t { F1_STUFE_LOW = 0, F1_STUFE_MID = 1, F1_STUFE_HIGH = 2 };

extern uint32_t F1_pll_m;
extern uint32_t F1_pll_n_mid;
extern uint32_t F1_pll_n_low;
extern uint32_t F1_pll_n_high;
extern double F1_ref_low;  // nominal system clock of each multiplier, Hz
extern double F1_ref_mid;
extern double F1_ref_high;
extern double F1_ref_akt;  // nominal clock in use
extern double F_temp;      // nominal clock of the last choice
extern uint32_t F1_pll_n_temp;
extern uint32_t F1_rest_low;  // distance figures 0..500 of the last automatic choice
extern uint32_t F1_rest_mid;
extern uint32_t F1_rest_high;
extern uint32_t F1_opt_hys;  // 0, or 2000 Hz while the automatic choice is active

// M, the three multipliers and their nominal clocks for reference `hse` and target
// `f_soll` (Hz); touches no hardware.
void berechne_F1_pll_stufen(uint32_t hse, uint32_t f_soll);
// How far the fraction of ticks per event, takt / ergebnis, lies from one half:
// 0 at one half, 500 at a whole number, and 500 for a ratio that is not a number,
// negative or beyond 32 bits.
uint32_t berechne_F1_rest(double takt, double ergebnis);
// The multiplier for the next window by the mode; mode 4 chooses from `ergebnis`
// (Hz, before the prescaler factor) and updates F1_opt_hys and the figures.
F1_Stufe waehle_F1_stufe(double ergebnis, uint8_t modus);

// Revolutions per minute of `frequenz` with `divisor` pulses per revolution; a
// divisor of 0 (only a damaged EEPROM holds one) counts as 1.
double berechne_upm(double frequenz, uint32_t divisor);

// Result formatting.
// Size of every buffer that receives a measured value, NUL included; no text that
// wandel_Fx or Fx_str_mittig makes is longer than MESSWERT_TEXT_GROESSE - 1.
constexpr uint32_t MESSWERT_TEXT_GROESSE = 50;
constexpr uint8_t RUNDUNG_ANZAHL = 16;  // digit counts 0..15
constexpr uint8_t EINHEIT_TEXT_GROESSE = 6;
constexpr uint8_t F_DIM_ANZAHL = 10;
constexpr uint8_t U_DIM_ANZAHL = 5;

// Rounding term 5 x 10^-k for k printed digits.
extern const double rundung[RUNDUNG_ANZAHL];
// Row 0 units, row 1 exponent suffixes; column = unit index (GHz..mHz, sek..ps).
extern const char f_dim[2][F_DIM_ANZAHL][EINHEIT_TEXT_GROESSE];
extern const char u_dim[2][U_DIM_ANZAHL][EINHEIT_TEXT_GROESSE];
// Text of the F1 frequency and period display.
extern char p_str[MESSWERT_TEXT_GROESSE];

// Automatic digit counts, with hysteresis from the class of the previous result.
uint8_t berechne_stellen1(double zeit, uint32_t ereignisse);
uint8_t berechne_stellen2(double zeit);
// zeige_periode: 0 frequency, 1 period 1/x, 2 rotational speed in rpm.
void wandel_Fx(const char* header, double x, char zeige_periode, char* s, uint8_t stellen);
// The same text centred in lcd_breite columns.
void Fx_str_mittig(const char* header, double x, char zeige_periode, char* s, uint8_t stellen);
// Value line 2 of the display, left alone while the menu is open.
void messwert_lcd2(const char* s);

// ---------------------------------------------------------------- F2 and 1-PPS calibration
// Capture state: edges counted since start-up. The time count is held in 64 bits,
// as for F1: an interval of more than 2^32 ticks (17.9 s at 240 MHz, shorter than
// the gate times the settings allow) must not wrap.
extern volatile uint64_t F2_zeit_ueberlauf;  // counted TIM8 wraps, 65536 each
extern volatile uint32_t F2_anzahl;          // edges taken by the capture handler
extern volatile uint64_t F2_end_zeit;        // ticks at the edge that ended the measurement
extern volatile uint32_t F2_end_ereignis;    // F2_anzahl at that edge
extern uint64_t F2_start_zeit;
extern uint32_t F2_start_ereignis;
extern uint64_t F2_mess_zeit;        // ticks between the last two measurement ends
extern uint32_t F2_mess_ereignisse;  // edges between them
extern double F2_ref_frequenz;       // time base of the last result, Hz
extern double eff_zeit2;             // length of the last measurement, s
extern double F2_ergebnis;           // last F2 result, Hz

// Calibration filter: samples are the ticks of one 1-PPS interval over F_ref.
extern double gps_fil[GPS_FIL_GROESSE];
extern double gps_fil_sum;
extern uint16_t gps_fil_index;         // slot of the next sample
extern uint16_t gps_fil_cnt;           // samples since emptied, held at gps_fil_laenge
extern uint16_t gps_totzeit;           // plausible intervals still to be skipped
extern uint16_t ee_schreib_intervall;  // full results since the offset was stored
extern double ref_frequenz;            // filtered time base, Hz
extern int32_t frequenz_offset;        // filtered deviation from nominal, 1e-11

// Empties the filter: LED off, five intervals of dead time, the first full result stored.
void loesche_gps_filter(void);
// Takes one plausible 1-PPS interval of `frequenz` ticks of the nominal clock
// `f_ref` (the F_ref its check used).
void bewerte_gps_signal(double frequenz, double f_ref);

// One edge in `ticks` strictly within +-5 ppm of the nominal clock `f_ref`.
bool ist_gps_intervall(uint32_t ereignisse, uint64_t ticks, double f_ref);
// On-time in ms of the 1-PPS LED at sample `cnt` of a filter of `laenge` filling.
uint16_t gps_led_zeit(uint16_t cnt, uint16_t laenge);
// Deviation of `ref` from `f_ref` in units of 1e-11, cut toward zero.
int32_t berechne_frequenz_offset(double ref, double f_ref);
