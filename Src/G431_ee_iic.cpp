// EEPROM access over a two-wire bus driven by software on PB6 (SDA) and PB7
// (SCL). Lines are released by writing 1 (the pull-up lifts them) and pulled low
// by writing 0; every line change is followed by at least one bus delay. The
// system is the only master, and only foreground code uses the bus.
//
// A clock line held low by a fault would stall the bus for ever: scl_1 waits a
// bounded time, then marks the access as failed, the later waits of the same
// access are skipped and the access reports no answer.
#include "G431_ee_iic.h"

#include <string.h>

#include "G431_gpio_timer.h"
#include "board.h"

uint8_t ee_base_adr = 0xA0;
uint8_t multi_byte = 8;

constexpr uint8_t SDA_PIN = 6;
constexpr uint8_t SCL_PIN = 7;
constexpr uint16_t POLL_VERSUCHE = 500;   // about 24 ms of acknowledge polling
constexpr uint32_t SCL_WARTE_MAX = 1000;  // about 1 ms for a slave to release SCL
constexpr uint8_t IIC_LESEN = 0x01;       // direction bit of the device address

// 1 once SCL stayed low past SCL_WARTE_MAX in the current access; cleared when
// the next access starts its acknowledge polling.
static uint8_t scl_haengt = 0;

// ---------------------------------------------------------------- lines
void kurz_warten(void) {
  delay_us(1);
}

uint8_t read_sda(void) {
  kurz_warten();
  uint32_t idr = GPIOB->IDR;
  return (uint8_t)((idr >> SDA_PIN) & 1u);
}

static uint8_t lese_scl(void) {
  uint32_t idr = GPIOB->IDR;
  return (uint8_t)((idr >> SCL_PIN) & 1u);
}

void scl_0(void) {
  set_pin(GPIOB, SCL_PIN, 0);
  kurz_warten();
}

void scl_1(void) {
  set_pin(GPIOB, SCL_PIN, 1);
  // A slave may stretch the clock, a faulty one may hold it low for good.
  uint32_t n = 0;
  do {
    kurz_warten();
    n++;
  } while (scl_haengt == 0 && lese_scl() == 0 && n < SCL_WARTE_MAX);
  if (lese_scl() == 0) {
    scl_haengt = 1;
  }
  kurz_warten();
}

void sda_0(void) {
  set_pin(GPIOB, SDA_PIN, 0);
  kurz_warten();
}

void sda_1(void) {
  set_pin(GPIOB, SDA_PIN, 1);
  kurz_warten();
}

// PB6 and PB7 as open-drain outputs with pull-ups, high speed. The outputs are
// released before the pins turn into outputs, so the set-up puts no low pulse on
// the bus.
static void init_iic_leitungen(void) {
  takt_ein(RCC->AHB2ENR, RCC_AHB2ENR_GPIOBEN);
  const uint32_t pins = (1u << SDA_PIN) | (1u << SCL_PIN);
  const uint32_t felder = (3u << (2u * SDA_PIN)) | (3u << (2u * SCL_PIN));
  GPIOB->OTYPER |= pins;  // open-drain
  GPIOB->PUPDR |= (GPIO_PULL_UP << (2u * SDA_PIN)) | (GPIO_PULL_UP << (2u * SCL_PIN));
  GPIOB->OSPEEDR |= (GPIO_SPEED_HIGH << (2u * SDA_PIN)) | (GPIO_SPEED_HIGH << (2u * SCL_PIN));
  set_pin(GPIOB, SDA_PIN, 1);
  set_pin(GPIOB, SCL_PIN, 1);
  uint32_t moder = GPIOB->MODER;
  GPIOB->MODER = (moder & ~felder) | (GPIO_MODE_OUTPUT << (2u * SDA_PIN)) |
                 (GPIO_MODE_OUTPUT << (2u * SCL_PIN));
}

// ---------------------------------------------------------------- conditions and bits
void iic_start(void) {
  static uint8_t init = 0;
  if (init == 0) {
    init_iic_leitungen();
    init = 1;
  }
  scl_0();
  sda_1();
  scl_1();
  sda_0();  // SDA falls while SCL is high; SCL stays high
}

void iic_stop(void) {
  sda_0();
  scl_1();
  sda_1();  // SDA rises while SCL is high
}

void set_ack(void) {
  scl_0();
  sda_0();
  scl_1();
  scl_0();
  sda_1();
}

uint8_t get_ack(void) {
  scl_0();
  sda_1();
  scl_1();
  uint8_t sda = read_sda();
  scl_0();
  return (sda == 0) ? 1 : 0;
}

uint8_t iic_write(uint8_t wert) {
  for (uint8_t maske = 0x80; maske != 0; maske >>= 1) {
    scl_0();
    if ((wert & maske) != 0) {
      sda_1();
    } else {
      sda_0();
    }
    scl_1();
  }
  return get_ack();
}

static uint8_t lese_byte(void) {
  uint8_t wert = 0;
  scl_0();
  sda_1();
  for (uint8_t i = 0; i < 8; i++) {
    scl_1();
    wert = (uint8_t)((wert << 1) | read_sda());
    scl_0();
  }
  return wert;
}

uint8_t iic_read_ack(uint8_t* wert) {
  *wert = lese_byte();
  set_ack();
  return 0;
}

uint8_t iic_read_nack(uint8_t* wert) {
  *wert = lese_byte();
  scl_0();
  sda_1();
  scl_1();
  scl_0();
  return 0;
}

uint8_t iic_adr_write(uint8_t adr) {
  iic_start();
  return iic_write((uint8_t)(adr & ~IIC_LESEN));
}

// Bits 8..10 of the byte address are the block bits of the device address.
void form_page_adr(uint16_t adr, uint8_t* page, uint8_t* rest) {
  *page = (uint8_t)(ee_base_adr + 2u * (adr >> 8));
  *rest = (uint8_t)(adr & 0xFFu);
}

// The EEPROM does not acknowledge its address while a write cycle runs, so this
// both waits for the previous write and finds a missing device.
uint8_t iic_test(uint8_t iic_adr) {
  scl_haengt = 0;
  for (uint16_t versuch = 0; versuch < POLL_VERSUCHE; versuch++) {
    uint8_t ack = iic_adr_write(iic_adr);
    iic_stop();
    if (scl_haengt != 0) {
      return 1;  // a clock held low does not come free by polling
    }
    if (ack != 0) {
      return 0;
    }
  }
  return 1;
}

// ---------------------------------------------------------------- block access
// Page by page: a write transaction never crosses a multiple of multi_byte. The
// write cycle after the last page is awaited by the polling of the next access.
uint8_t ee_write_n(uint16_t adr, void* ptr, uint16_t anzahl) {
  const uint8_t* quelle = (const uint8_t*)ptr;
  while (anzahl > 0) {
    uint16_t n = (uint16_t)(multi_byte - (adr & (multi_byte - 1u)));
    uint8_t page;
    uint8_t rest;
    form_page_adr(adr, &page, &rest);
    if (anzahl < n) {
      n = anzahl;
    }
    anzahl = (uint16_t)(anzahl - n);
    adr = (uint16_t)(adr + n);
    if (iic_test(page) != 0) {
      return 1;  // this page and the later ones stay unwritten
    }
    iic_adr_write(page);
    iic_write(rest);
    for (uint16_t i = 0; i < n; i++) {
      iic_write(*quelle++);
    }
    iic_stop();
    if (scl_haengt != 0) {
      return 1;
    }
  }
  return 0;
}

// One transaction however long: the EEPROM advances its own address pointer.
uint8_t ee_read_n(uint16_t adr, void* ptr, uint16_t anzahl) {
  if (anzahl == 0) {
    return 1;
  }
  uint8_t* ziel = (uint8_t*)ptr;
  uint8_t page;
  uint8_t rest;
  form_page_adr(adr, &page, &rest);
  if (iic_test(page) != 0) {
    return 1;
  }
  iic_adr_write(page);
  iic_write(rest);
  iic_start();  // repeated START, now reading
  iic_write((uint8_t)(page | IIC_LESEN));
  for (uint16_t i = 1; i < anzahl; i++) {
    iic_read_ack(ziel++);
  }
  iic_read_nack(ziel);
  iic_stop();
  return (scl_haengt != 0) ? 1 : 0;  // a clock that hung mid-read left invalid bytes
}

// ---------------------------------------------------------------- typed access
// Bytes least significant first, whatever the byte order of the core.
static void zerlege(uint64_t wert, uint8_t* bytes, uint8_t anzahl) {
  for (uint8_t i = 0; i < anzahl; i++) {
    bytes[i] = (uint8_t)(wert >> (8u * i));
  }
}

static uint64_t setze_zusammen(const uint8_t* bytes, uint8_t anzahl) {
  uint64_t wert = 0;
  for (uint8_t i = anzahl; i > 0; i--) {
    wert = (wert << 8) | bytes[i - 1];
  }
  return wert;
}

static uint8_t schreibe_wert(uint16_t adr, uint64_t wert, uint8_t anzahl) {
  uint8_t bytes[8];
  zerlege(wert, bytes, anzahl);
  return ee_write_n(adr, bytes, anzahl);
}

// The caller's variable changes only once the whole value has been read.
static uint8_t lese_wert(uint16_t adr, uint64_t* wert, uint8_t anzahl) {
  uint8_t bytes[8];
  if (ee_read_n(adr, bytes, anzahl) != 0) {
    return 1;
  }
  *wert = setze_zusammen(bytes, anzahl);
  return 0;
}

uint8_t ee_write_uint8(uint16_t adr, uint8_t wert) {
  return schreibe_wert(adr, wert, 1);
}

uint8_t ee_write_uint16(uint16_t adr, uint16_t wert) {
  return schreibe_wert(adr, wert, 2);
}

uint8_t ee_write_uint32(uint16_t adr, uint32_t wert) {
  return schreibe_wert(adr, wert, 4);
}

uint8_t ee_write_double(uint16_t adr, double wert) {
  uint64_t bits;
  memcpy(&bits, &wert, sizeof bits);
  return schreibe_wert(adr, bits, 8);
}

uint8_t ee_read_uint8(uint16_t adr, uint8_t* wert) {
  uint64_t w;
  if (lese_wert(adr, &w, 1) != 0) {
    return 1;
  }
  *wert = (uint8_t)w;
  return 0;
}

uint8_t ee_read_uint16(uint16_t adr, uint16_t* wert) {
  uint64_t w;
  if (lese_wert(adr, &w, 2) != 0) {
    return 1;
  }
  *wert = (uint16_t)w;
  return 0;
}

uint8_t ee_read_uint32(uint16_t adr, uint32_t* wert) {
  uint64_t w;
  if (lese_wert(adr, &w, 4) != 0) {
    return 1;
  }
  *wert = (uint32_t)w;
  return 0;
}

uint8_t ee_read_double(uint16_t adr, double* wert) {
  uint64_t bits;
  if (lese_wert(adr, &bits, 8) != 0) {
    return 1;
  }
  memcpy(wert, &bits, sizeof bits);
  return 0;
}
