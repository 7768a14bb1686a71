// USART2 driver: 8N1 on PA2 (TX) and PA3 (RX), a receive and a transmit ring of
// 256 bytes filled and emptied by the USART2 interrupt, and the baud-rate table.
//
// Each ring holds at most 255 bytes (full when write + 1 == read). Each index has
// one writer, the interrupt or the foreground, and the data byte is stored before
// its index advances, so no lock is needed. The divider is written only while the
// USART is disabled, which the controller requires.
//
// Received bytes that are lost (ring full, or an overrun of the receive register)
// leave a gap mark on the next byte stored, so that the reader knows where in the
// stream bytes are missing (read_rx2_luecke).
#include "G431_usart2.h"

#include "board.h"

uint8_t baudraten_index = BAUDRATEN_INDEX_START;
const uint32_t baud_tab[BAUD_ANZAHL] = {9600, 19200, 38400, 57600, 115200, 230400, 256000};
const char* const baud_string[BAUD_ANZAHL] = {"9600 ", "19200", "38400", "57600",
                                              "115k2", "230k4", "256k0"};

constexpr uint32_t RING_GROESSE = 256;
constexpr uint32_t RING_MASKE = RING_GROESSE - 1u;
constexpr uint32_t BAUD_START = 115200;
constexpr uint32_t USART2_PRIORITAET = 10;  // 0xA0 in the priority byte
constexpr uint32_t PIN_TX = 2;              // PA2
constexpr uint32_t PIN_RX = 3;              // PA3

static volatile uint8_t usart2_rx_puffer[RING_GROESSE];
static volatile uint8_t usart2_tx_puffer[RING_GROESSE];
static volatile uint32_t usart2_rx_schreib_zeiger = 0;  // written by the interrupt
static volatile uint32_t usart2_rx_lese_zeiger = 0;     // written by the foreground
static volatile uint32_t usart2_tx_schreib_zeiger = 0;  // written by the foreground
static volatile uint32_t usart2_tx_lese_zeiger = 0;     // written by the interrupt
static uint8_t ser_status = 0;                          // 1 once init_usart2 has run
// Gap marks of the receive ring: bit (i % 32) of word (i / 32) is set when bytes
// were lost just before the byte in slot i. Written by the interrupt together
// with the slot, before the write index passes it, so the foreground reads a
// slot's mark as safely as its byte.
static volatile uint32_t usart2_rx_luecken[RING_GROESSE / 32];
// Gaps still to be marked, on the next 0, 1 or 2 bytes taken from the receive
// register (2: a gap before the next byte and one after it). The interrupt's own.
static uint8_t usart2_rx_luecken_offen = 0;

uint8_t begrenze_baudraten_index(uint8_t index) {
  return (index < BAUD_ANZAHL) ? index : BAUDRATEN_INDEX_START;
}

void setze_baudrate_aus_index(void) {
  set_baudrate2((int)baud_tab[begrenze_baudraten_index(baudraten_index)]);
}

static uint32_t naechster(uint32_t zeiger) {
  return (zeiger + 1u) & RING_MASKE;
}

// ---------------------------------------------------------------- set-up
static void pins_auf_usart2(void) {
  uint32_t moder = GPIOA->MODER;
  moder &= ~(3u << (2u * PIN_TX) | 3u << (2u * PIN_RX));
  moder |= GPIO_MODE_AF << (2u * PIN_TX) | GPIO_MODE_AF << (2u * PIN_RX);
  GPIOA->MODER = moder;
  uint32_t afrl = GPIOA->AFR[0];
  afrl &= ~(0xFu << (4u * PIN_TX) | 0xFu << (4u * PIN_RX));
  afrl |= GPIO_AF7_USART2 << (4u * PIN_TX) | GPIO_AF7_USART2 << (4u * PIN_RX);
  GPIOA->AFR[0] = afrl;
}

void init_usart2(void) {
  RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN;
  RCC->APB1ENR1 |= RCC_APB1ENR1_USART2EN;
  __ISB();
  pins_auf_usart2();
  // A repeated set-up finds the USART enabled; the divider needs it disabled.
  USART2->CR1 &= ~USART_CR1_UE;
  USART2->BRR = SystemCoreClock / BAUD_START;
  NVIC_SetPriority(USART2_IRQn, USART2_PRIORITAET);
  NVIC_EnableIRQ(USART2_IRQn);
  clr_rx2_buf();
  clr_tx2_buf();
  USART2->CR1 |= USART_CR1_UE | USART_CR1_RE | USART_CR1_TE | USART_CR1_RXNEIE;
  ser_status = 1;
}

// Until the transmit ring is empty and the last frame has left the shift
// register (TC). The ring is tested before the flag: once it is empty, its last
// byte has been written to TDR, which cleared TC. Needs the USART2 interrupt,
// so the foreground calls this only. Each pass reads the status register.
static void warte_bis_gesendet(void) {
  while (true) {
    bool ring_leer = usart2_tx_schreib_zeiger == usart2_tx_lese_zeiger;
    uint32_t isr = USART2->ISR;
    if (ring_leer && (isr & USART_ISR_TC) != 0) {
      return;
    }
  }
}

char set_baudrate2(int baud) {
  if (baud <= 0) {
    return 0;  // no divider for it; the rate stays
  }
  uint32_t brr = SystemCoreClock / (uint32_t)baud;
  uint32_t cr1 = USART2->CR1;
  if ((cr1 & USART_CR1_UE) == 0) {
    USART2->BRR = brr;
    return 0;
  }
  // Bytes queued before the change still go out at the old rate; the rings stay.
  warte_bis_gesendet();
  USART2->CR1 &= ~USART_CR1_UE;
  USART2->BRR = brr;
  USART2->CR1 |= USART_CR1_UE;
  return 0;
}

// ---------------------------------------------------------------- interrupt
static void sende_naechstes_byte(void) {
  uint32_t lese = usart2_tx_lese_zeiger;
  if (lese != usart2_tx_schreib_zeiger) {
    USART2->TDR = usart2_tx_puffer[lese];
    usart2_tx_lese_zeiger = naechster(lese);
  } else {
    USART2->CR1 &= ~USART_CR1_TXEIE;
    __ISB();
  }
}

static void setze_luecken_bit(uint32_t slot, bool luecke) {
  uint32_t bit = 1u << (slot % 32u);
  uint32_t wort = usart2_rx_luecken[slot / 32u];
  usart2_rx_luecken[slot / 32u] = luecke ? (wort | bit) : (wort & ~bit);
}

// An overrun lost bytes after the byte last taken from RDR, and the loss may
// still grow until ORECF is written. RXNE read after that write tells whether
// another byte reached RDR meanwhile: then bytes lost before the write may also
// lie after that byte, so it is marked on both sides. An overrun after the write
// rises again and is seen when that byte is taken.
static void quittiere_ueberlauf(void) {
  USART2->ICR = USART_ICR_ORECF;
  if ((USART2->ISR & USART_ISR_RXNE) != 0) {
    usart2_rx_luecken_offen = 2;
  } else if (usart2_rx_luecken_offen == 0) {
    usart2_rx_luecken_offen = 1;
  }
}

static void empfange_byte(void) {
  uint32_t rdr = USART2->RDR;
  // ORE read after RDR: set, bytes were lost after this one (ORE rises only
  // while RXNE is set, and this driver clears it at each byte it takes).
  uint32_t isr = USART2->ISR;
  uint32_t schreib = usart2_rx_schreib_zeiger;
  uint32_t weiter = naechster(schreib);
  if (weiter != usart2_rx_lese_zeiger) {  // a full ring drops the byte, keeps the older ones
    setze_luecken_bit(schreib, usart2_rx_luecken_offen != 0);
    usart2_rx_puffer[schreib] = (uint8_t)rdr;
    usart2_rx_schreib_zeiger = weiter;
    if (usart2_rx_luecken_offen != 0) {
      usart2_rx_luecken_offen--;
    }
  } else {
    usart2_rx_luecken_offen = 1;  // one gap, this byte included, before the next stored
  }
  if ((isr & USART_ISR_ORE) != 0) {
    quittiere_ueberlauf();
  }
}

void USART2_IRQHandler(void) {
  uint32_t isr = USART2->ISR;  // one reading for all three steps
  if ((isr & USART_ISR_TXE) != 0) {
    sende_naechstes_byte();
  }
  if ((isr & USART_ISR_RXNE) != 0) {
    empfange_byte();  // clears an overrun itself, once it knows where the gap lies
  } else if ((isr & USART_ISR_ORE) != 0) {
    quittiere_ueberlauf();
  }
}

// ---------------------------------------------------------------- foreground
void write_tx2_buf(char c) {
  if (ser_status == 0) {
    init_usart2();
  }
  uint32_t schreib = usart2_tx_schreib_zeiger;
  uint32_t weiter = naechster(schreib);
  // Full: the interrupt makes room. The wait reads RAM alone, so each pass
  // calls __NOP().
  while (weiter == usart2_tx_lese_zeiger) {
    __NOP();
  }
  usart2_tx_puffer[schreib] = (uint8_t)c;
  usart2_tx_schreib_zeiger = weiter;
  // Enabled only after the index has advanced, so the interrupt finds the byte.
  USART2->CR1 |= USART_CR1_TXEIE;
}

char read_rx2_buf(void) {
  if (ser_status == 0) {
    init_usart2();
  }
  uint32_t lese = usart2_rx_lese_zeiger;
  if (lese == usart2_rx_schreib_zeiger) {
    return 0;
  }
  char c = (char)usart2_rx_puffer[lese];
  usart2_rx_lese_zeiger = naechster(lese);
  return c;
}

uint32_t read_rx2_buf_count(void) {
  return (usart2_rx_schreib_zeiger - usart2_rx_lese_zeiger) & RING_MASKE;
}

uint8_t read_rx2_luecke(void) {
  uint32_t lese = usart2_rx_lese_zeiger;
  if (lese == usart2_rx_schreib_zeiger) {
    return 0;
  }
  return (uint8_t)((usart2_rx_luecken[lese / 32u] >> (lese % 32u)) & 1u);
}

// The interrupt source goes off first, so the handler moves no index meanwhile.
void clr_tx2_buf(void) {
  USART2->CR1 &= ~USART_CR1_TXEIE;
  __ISB();
  usart2_tx_schreib_zeiger = 0;
  usart2_tx_lese_zeiger = 0;
}

void clr_rx2_buf(void) {
  USART2->CR1 &= ~USART_CR1_RXNEIE;
  __ISB();
  usart2_rx_schreib_zeiger = 0;
  usart2_rx_lese_zeiger = 0;
  USART2->CR1 |= USART_CR1_RXNEIE;
}
