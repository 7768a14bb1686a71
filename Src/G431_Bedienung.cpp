// Key decoder, key reader and settings menu.
#include "G431_Bedienung.h"

#include "G431_tasten_def.h"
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

// Placeholder until the settings menu is built.
void G431_hauptmenue(void) {}
