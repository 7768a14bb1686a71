// EEPROM of the 24Cxx family on a two-wire bus driven by software: SDA on PB6,
// SCL on PB7, both open-drain with pull-ups. Block read and write with page
// splitting and acknowledge polling, and typed accessors. Values are stored
// least significant byte first, a double as its IEEE 754 binary64 bits.
//
// Status results of the block and typed functions: 0 success, 1 no answer (or,
// for a read, nothing asked). A read without an answer leaves the destination as
// it was; the typed reads change their variable only with the whole value read.
#pragma once

#include <stdint.h>

extern uint8_t ee_base_adr;  // device address byte of block 0, write direction
extern uint8_t multi_byte;   // page size in bytes, a power of two

// ---------------------------------------------------------------- bus level
void kurz_warten(void);
uint8_t read_sda(void);
void scl_0(void);
// Releases SCL and waits for it to read high, a bounded time; a clock line held
// low marks the current access as failed.
void scl_1(void);
void sda_0(void);
void sda_1(void);
void iic_start(void);
void iic_stop(void);
void set_ack(void);
// 1 = the receiver acknowledged.
uint8_t get_ack(void);
uint8_t iic_write(uint8_t wert);
uint8_t iic_read_ack(uint8_t* wert);
uint8_t iic_read_nack(uint8_t* wert);
uint8_t iic_adr_write(uint8_t adr);
void form_page_adr(uint16_t adr, uint8_t* page, uint8_t* rest);
// Acknowledge polling: 0 = the device answered, 1 = no answer.
uint8_t iic_test(uint8_t iic_adr);

// ---------------------------------------------------------------- block access
uint8_t ee_write_n(uint16_t adr, void* ptr, uint16_t anzahl);
uint8_t ee_read_n(uint16_t adr, void* ptr, uint16_t anzahl);

// ---------------------------------------------------------------- typed access
uint8_t ee_write_uint8(uint16_t adr, uint8_t wert);
uint8_t ee_write_uint16(uint16_t adr, uint16_t wert);
uint8_t ee_write_uint32(uint16_t adr, uint32_t wert);
uint8_t ee_write_double(uint16_t adr, double wert);
uint8_t ee_read_uint8(uint16_t adr, uint8_t* wert);
uint8_t ee_read_uint16(uint16_t adr, uint16_t* wert);
uint8_t ee_read_uint32(uint16_t adr, uint32_t* wert);
uint8_t ee_read_double(uint16_t adr, double* wert);
