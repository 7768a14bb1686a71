// Character display driver and contrast voltage.
//
// The busy wait between bytes is bounded, and between two status reads it leaves
// the data lines to the key sampling of the tick (see warte_bis_bereit).
#include "G431_lcd.h"

#include "G431_f_limit.h"
#include "G431_gpio_timer.h"
#include "board.h"

uint8_t lcd_breite = 16;
uint8_t lcd_kontrast = 20;
uint8_t lcd_vorhanden = 1;
volatile uint8_t lcd_busy = 0;
uint8_t zeilen_tab[5] = {0x00, 0x7F, 0xBF, 0x7F, 0xBF};
uint8_t lcd_zeile_start[5] = {0, 0, 0, 0, 0};

// ---------------------------------------------------------------- constants
constexpr uint8_t LCD_RS = 5;
constexpr uint8_t LCD_RW = 6;
constexpr uint8_t LCD_E = 7;
constexpr uint8_t LCD_BUSY_FLAG = 0x80;
constexpr uint8_t LCD_ZEILEN = 4;
constexpr uint8_t KONTRAST_DEFAULT = 20;

// PA5-PA11 as general-purpose outputs; pull-ups on PA8-PA10, pull-down on PA11.
constexpr uint32_t LCD_MODER_MASKE = 0x3FFFu << 10;
constexpr uint32_t LCD_MODER_AUSGANG = 0x1555u << 10;
constexpr uint32_t LCD_PUPDR_MASKE = 0xFFu << 16;
constexpr uint32_t LCD_PUPDR_WERT = 0x95u << 16;

// Busy wait. One status read holds seven 1 us waits, the pause after a busy
// answer five more: a poll lasts at least 12 us. The wait is bounded, so that a
// display stuck busy cannot hang the counter: 1250 polls give at least 15 ms,
// well above clear and home (1.52 ms; up to about 6 ms on controllers of the
// OLED kind).
constexpr uint32_t LCD_WARTE_MAX = 1250;
// Once a wait has run out, the next ones give up after 20 polls (240 us, far
// above the 37 us of an ordinary instruction), until a read shows the flag clear
// again: a display stuck busy then costs one long wait, not one per character.
constexpr uint32_t LCD_WARTE_KURZ = 20;
// Pause between two status reads with lcd_busy = 0: E is low and the data lines
// are outputs, so the tick may sample the keys. Holding lcd_busy through the
// whole wait would keep the keys unread for as long as the display is written
// without pause, because almost all of that time is spent waiting here.
constexpr uint32_t LCD_LUECKE_US = 5;

// The DDRAM lines of the controller: 40 addresses each, the second from 0x40.
constexpr uint8_t LCD_ZEILE_LAENGE = 40;
constexpr uint8_t LCD_ZWEITE_ZEILE = 0x40;
constexpr uint8_t LCD_ADRESSE_MASKE = 0x7F;
// Set-ups in a row after which a counter that still reads other than counted is
// no longer compared: a controller whose counter does not count like ours.
constexpr uint8_t LCD_NEU_EINRICHTEN_MAX = 3;

static uint8_t lcd_haengt = 0;  // 1 = the last busy wait ran out
// 1 = a busy wait of the set-up ran out: the display may have lost its set-up
// and still be on the 8-bit bus of its power-on.
static uint8_t lcd_einrichtung_offen = 0;

// A display plugged in again while the counter runs is set up again: it comes
// back as a freshly powered one (8-bit bus, display off), and an absent display
// reads as never busy (D7 pulled down), so no busy wait notices it. The driver
// counts the address counter through its own transfers and compares it with
// each status read that shows the flag clear: a difference
// (read twice, a controller updates its counter a moment after the flag drops)
// means the display lost its set-up or is gone. It is set up again once it has
// shown a busy flag since, which only a display that is there can do: an absent
// one, or the keys on the data lines, never drive D7. A controller whose counter
// still reads otherwise after LCD_NEU_EINRICHTEN_MAX set-ups is no longer compared.
static uint8_t lcd_adresse = 0;          // the address counter as counted
static uint8_t lcd_adresse_bekannt = 0;  // 0 after a shift, CGRAM or a decrementing entry mode
static uint8_t lcd_einrichtung_weg = 0;  // 1 = a status read showed another counter
static uint8_t lcd_busy_gesehen = 0;     // 1 = a status read showed the flag set since
static uint8_t lcd_neu_versuche = 0;     // set-ups since the counter last read as counted
static uint8_t lcd_richtet_ein = 0;      // 1 while lcd_init runs
static uint8_t lcd_neu = 0;              // 1 = set up again while running; see lcd_neu_eingerichtet

// ---------------------------------------------------------------- pins
static void daten_als_eingang(void) {
  uint32_t moder = GPIOA->MODER;
  GPIOA->MODER = moder & ~LCD_DATEN_MODER_MASKE;
}

static void daten_als_ausgang(void) {
  uint32_t moder = GPIOA->MODER;
  GPIOA->MODER = (moder & ~LCD_DATEN_MODER_MASKE) | LCD_DATEN_MODER_AUSGANG;
}

static uint8_t lese_daten(void) {
  uint32_t idr = GPIOA->IDR;
  return (uint8_t)((idr >> LCD_DATEN_PIN) & 0xFu);
}

// ---------------------------------------------------------------- bus level
uint8_t lcd_lesen(void) {
  daten_als_eingang();
  set_pin(GPIOA, LCD_RW, 1);
  delay_us(1);
  set_pin(GPIOA, LCD_E, 1);
  delay_us(1);
  uint8_t oben = lese_daten();
  set_pin(GPIOA, LCD_E, 0);
  delay_us(1);
  set_pin(GPIOA, LCD_E, 1);
  delay_us(1);
  uint8_t unten = lese_daten();
  set_pin(GPIOA, LCD_E, 0);
  set_pin(GPIOA, LCD_RW, 0);
  delay_us(1);
  daten_als_ausgang();
  delay_us(1);
  return (uint8_t)(oben * 16u + unten);
}

uint8_t lcd_status(void) {
  set_pin(GPIOA, LCD_RS, 0);
  delay_us(1);
  return lcd_lesen();
}

void lcd_impuls(void) {
  delay_us(1);
  set_pin(GPIOA, LCD_E, 1);
  delay_us(1);
  set_pin(GPIOA, LCD_E, 0);
  delay_us(1);
}

void lcd_nibble(int8_t c) {
  uint32_t n = ((uint8_t)c >> 4) & 0xFu;
  GPIOA->BSRR = (~n & 0xFu) << (LCD_DATEN_PIN + 16u);
  GPIOA->BSRR = n << LCD_DATEN_PIN;
  lcd_impuls();
}

// ---------------------------------------------------------------- set-up kept
static uint8_t naechste_adresse(uint8_t adresse) {
  if ((adresse & 0x3Fu) == LCD_ZEILE_LAENGE - 1) {
    return ((adresse & LCD_ZWEITE_ZEILE) != 0) ? 0x00 : LCD_ZWEITE_ZEILE;
  }
  return (uint8_t)(adresse + 1u);
}

// The address counter after a transfer, in the increment mode of the set-up.
static void zaehle_adresse(uint8_t byte, int8_t mode) {
  if (mode != 0) {
    lcd_adresse = naechste_adresse(lcd_adresse);
  } else if ((byte & 0x80) != 0) {
    lcd_adresse = byte & LCD_ADRESSE_MASKE;
    lcd_adresse_bekannt = ((lcd_adresse & 0x3Fu) < LCD_ZEILE_LAENGE) ? 1 : 0;
  } else if ((byte & 0x40) != 0 || (byte & 0xF0) == 0x10) {
    lcd_adresse_bekannt = 0;  // CGRAM address, cursor or display shift
  } else if ((byte & 0xFC) == 0x04 && (byte & 0x02) == 0) {
    lcd_adresse_bekannt = 0;  // decrementing entry mode
  } else if (byte == 0x01 || (byte & 0xFE) == 0x02) {
    lcd_adresse = 0;  // clear, home
    lcd_adresse_bekannt = 1;
  }
}

// 1 = a status read with the flag clear shows another counter than the one
// counted, and a second read a few microseconds later too.
static uint8_t adresse_falsch(uint8_t status) {
  if (lcd_adresse_bekannt == 0 || lcd_neu_versuche >= LCD_NEU_EINRICHTEN_MAX) {
    return 0;
  }
  if ((status & LCD_ADRESSE_MASKE) == lcd_adresse) {
    lcd_neu_versuche = 0;
    return 0;
  }
  delay_us(LCD_LUECKE_US);
  return ((lcd_status() & LCD_ADRESSE_MASKE) != lcd_adresse) ? 1 : 0;
}

// After a clear flag: whether the display must be set up again.
static uint8_t einrichtung_faellig(uint8_t status) {
  if (lcd_richtet_ein != 0) {
    return 0;
  }
  if (lcd_einrichtung_offen != 0) {
    return 1;
  }
  if (lcd_einrichtung_weg == 0 && adresse_falsch(status) != 0) {
    lcd_einrichtung_weg = 1;
    lcd_busy_gesehen = 0;  // a flag from before does not say it is there now
  }
  return (lcd_einrichtung_weg != 0 && lcd_busy_gesehen != 0) ? 1 : 0;
}

uint8_t lcd_neu_eingerichtet(void) {
  uint8_t neu = lcd_neu;
  lcd_neu = 0;
  return neu;
}

// Called with lcd_busy = 1; returns with lcd_busy = 1 once the flag is clear or
// the bound has run out. Then the transfer goes on regardless: on a display that
// has recovered it lands, on one that has not it is lost. lcd_vorhanden stays as
// it is; the short bound keeps a stuck display from slowing the counter down.
// A display that was stuck busy through lcd_init, or lost its set-up, is set up
// again at its first clear flag (see lcd_einrichtung_weg): it never stays on
// half bytes taken for whole ones.
static void warte_bis_bereit(void) {
  uint32_t max = (lcd_haengt != 0) ? LCD_WARTE_KURZ : LCD_WARTE_MAX;
  for (uint32_t n = 0; n < max; n++) {
    uint8_t status = lcd_status();
    if ((status & LCD_BUSY_FLAG) == 0) {
      lcd_haengt = 0;
      if (einrichtung_faellig(status) != 0) {
        if (lcd_einrichtung_weg != 0) {
          lcd_neu_versuche++;
        }
        lcd_init();
        lcd_neu = 1;
        lcd_busy = 1;
      }
      return;
    }
    lcd_busy_gesehen = 1;
    lcd_busy = 0;
    delay_us(LCD_LUECKE_US);
    lcd_busy = 1;
  }
  lcd_haengt = 1;
}

void lcd_out(int8_t z, int8_t mode) {
  uint8_t byte = (uint8_t)z;
  lcd_busy = 1;
  warte_bis_bereit();
  set_pin(GPIOA, LCD_RS, (mode != 0) ? 1 : 0);
  lcd_nibble((int8_t)byte);
  lcd_nibble((int8_t)(uint8_t)(byte << 4));
  zaehle_adresse(byte, mode);
  lcd_busy = 0;
}

void lcd_cmd(uint8_t z) {
  lcd_out((int8_t)z, 0);
}

void lcd_zeichen(char z) {
  lcd_out((int8_t)z, 1);
}

void lcd_init_nibble(int8_t c) {
  lcd_busy = 1;
  set_pin(GPIOA, LCD_RS, 0);
  lcd_nibble(c);
  lcd_busy = 0;
  delay_ms(10);
}

// ---------------------------------------------------------------- text level
void lcd_string(const char* s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  while (*s != '\0') {
    lcd_zeichen(*s);
    s++;
  }
}

static void schreibe_ab(uint8_t befehl, const char* s) {
  if (lcd_vorhanden == 0) {
    return;
  }
  lcd_cmd(befehl);
  lcd_string(s);
}

void lcd_zeile1(const char* s) {
  schreibe_ab(lcd_zeile_start[1], s);
}

void lcd_zeile2(const char* s) {
  schreibe_ab(lcd_zeile_start[2], s);
}

void lcd_zeile3(const char* s) {
  schreibe_ab(lcd_zeile_start[3], s);
}

void lcd_zeile4(const char* s) {
  schreibe_ab(lcd_zeile_start[4], s);
}

// Column 0: the start of a 16-character text, two columns back on 20 columns.
static uint8_t messwert_start(uint8_t zeile) {
  uint8_t start = lcd_zeile_start[zeile];
  return (lcd_breite != LCD_BREITE_16) ? (uint8_t)(start - 2u) : start;
}

void lcd_messwert_zeile1(const char* s) {
  schreibe_ab(messwert_start(1), s);
}

void lcd_messwert_zeile2(const char* s) {
  schreibe_ab(messwert_start(2), s);
}

void lcd_messwert_zeile4(const char* s) {
  schreibe_ab(messwert_start(4), s);
}

// Only positions on the display send a cursor instruction: a line above 4 (past
// zeilen_tab) or a column past the width (whose sum could carry over 0xFF into
// another instruction) send nothing, like line 0 and column 0.
void lcd_zeile_spalte(uint8_t zeile, uint8_t spalte) {
  if (zeile == 0 || zeile > LCD_ZEILEN || spalte == 0 || spalte > lcd_breite) {
    return;
  }
  lcd_cmd((uint8_t)(zeilen_tab[zeile] + spalte));
}

// A line outside 1..4 has no column 0: nothing is sent, not even the blanks.
void loesche_lcd_zeile(uint8_t zeile, uint8_t n) {
  if (lcd_vorhanden == 0 || zeile == 0 || zeile > LCD_ZEILEN) {
    return;
  }
  lcd_zeile_spalte(zeile, 1);
  for (uint8_t i = 0; i < n; i++) {
    lcd_zeichen(' ');
  }
}

void loesche_lcd_zeile12(void) {
  loesche_lcd_zeile(1, lcd_breite);
  loesche_lcd_zeile(2, lcd_breite);
}

void loesche_lcd_zeile34(void) {
  loesche_lcd_zeile(3, lcd_breite);
  loesche_lcd_zeile(4, lcd_breite);
}

void lcd_clear(void) {
  lcd_cmd(0x0C);
  lcd_cmd(0x01);
}

// The width is 16 or 20 whatever the EEPROM holds: any other value is taken as
// 16, the default (as setze_kontrast takes 20 for a value above 100), so the
// line tables stay in the display's memory and lcd_breite within the 20
// characters the value texts are made for.
void init_zeilen_breite(uint8_t breite) {
  if (breite != LCD_BREITE_16 && breite != LCD_BREITE_20) {
    breite = LCD_BREITE_16;
  }
  lcd_breite = breite;
  zeilen_tab[3] = (uint8_t)(0x7Fu + breite);
  zeilen_tab[4] = (uint8_t)(0xBFu + breite);
  uint8_t offset = (breite == LCD_BREITE_16) ? 1u : (uint8_t)((breite - LCD_BREITE_16) / 2 + 1);
  for (uint8_t i = 0; i <= LCD_ZEILEN; i++) {
    lcd_zeile_start[i] = (uint8_t)(zeilen_tab[i] + offset);
  }
}

// ---------------------------------------------------------------- contrast
// The DAC's mode register is written before the channel is enabled: its mode
// bits take writes only while the channel is off.
void setze_kontrast(uint8_t wert) {
  static uint8_t init = 0;
  if (init == 0) {
    init = 1;
    takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_DAC1EN);
    DAC1->MCR = DAC_MCR_HFSEL_ABOVE_160MHZ;
    DAC1->CR = DAC_CR_EN1;
  }
  if (wert > LCD_KONTRAST_MAX) {
    wert = KONTRAST_DEFAULT;
  }
  DAC1->DHR8R1 = wert;
}

// ---------------------------------------------------------------- set-up
// RS, R/W and E are low before the pins become outputs: after a positive turbo
// test R/W (PA6) is still latched high, and the set-up nibbles must go out as
// writes.
static void lcd_pins_einrichten(void) {
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOAEN);
  GPIOA->BSRR = (1u << (LCD_RS + 16u)) | (1u << (LCD_RW + 16u)) | (1u << (LCD_E + 16u));
  uint32_t moder = GPIOA->MODER;
  GPIOA->MODER = (moder & ~LCD_MODER_MASKE) | LCD_MODER_AUSGANG;
  uint32_t pupdr = GPIOA->PUPDR;
  GPIOA->PUPDR = (pupdr & ~LCD_PUPDR_MASKE) | LCD_PUPDR_WERT;
}

uint8_t lcd_init(void) {
  static const uint8_t befehle[] = {0x28, 0x28, 0x08, 0x06, 0x17, 0x01, 0x02, 0x0C, 0x01};

  lcd_richtet_ein = 1;
  lcd_adresse_bekannt = 0;
  lcd_pins_einrichten();
  init_zeilen_breite(lcd_breite);
  delay_ms(50);
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x30);
  lcd_init_nibble(0x20);  // 4-bit bus from here
  for (uint8_t befehl : befehle) {
    lcd_cmd(befehl);
  }
  lcd_einrichtung_offen = lcd_haengt;
  lcd_einrichtung_weg = 0;
  lcd_busy_gesehen = 0;
  lcd_richtet_ein = 0;
  setze_kontrast(lcd_kontrast);
  delay_ms(50);
  lcd_busy = 1;
  uint8_t status = lcd_status();
  lcd_busy = 0;
  return status;
}
