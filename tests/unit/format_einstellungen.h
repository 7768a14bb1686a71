// The settings the result formatting reads, kept by a test and put back after it.
#pragma once

#include <stdint.h>

#include "G431_lcd.h"
#include "Quarlo_G431.h"

// Settings the formatting reads, put back after each test.
class FormatEinstellungen {
 public:
  FormatEinstellungen() : format_(anzeige_format), mhz_(nur_MHz), breite_(lcd_breite) {}
  ~FormatEinstellungen() {
    anzeige_format = format_;
    nur_MHz = mhz_;
    lcd_breite = breite_;
  }

 private:
  uint8_t format_;
  uint8_t mhz_;
  uint8_t breite_;
};
