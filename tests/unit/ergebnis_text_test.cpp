// Texts of measured values: units, exponent and comma formats, rounding, the MHz
// form, periods and speeds, values outside the measuring range, and centring on
// the display width.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include <string>

#include "G431_F1_messung_reg.h"
#include "G431_lcd.h"
#include "Quarlo_G431.h"
#include "format_einstellungen.h"

namespace {

constexpr char FREQUENZ = 0;
constexpr char PERIODE = 1;
constexpr char DREHZAHL = 2;
constexpr uint8_t LINKS = 0;  // wandel_Fx; any other width: Fx_str_mittig on that many columns

struct TextFall {
  double x;
  char zeige_periode;
  uint8_t stellen;
  uint8_t format;  // anzeige_format
  uint8_t mhz;     // nur_MHz
  uint8_t breite;
  const char* header;
  const char* erwartet;
};

class WertText : public ::testing::TestWithParam<TextFall> {
 protected:
  FormatEinstellungen einstellungen_;
};

TEST_P(WertText, IstDerErwarteteText) {
  const TextFall& f = GetParam();
  anzeige_format = f.format;
  nur_MHz = f.mhz;
  char s[MESSWERT_TEXT_GROESSE];
  if (f.breite == LINKS) {
    wandel_Fx(f.header, f.x, f.zeige_periode, s, f.stellen);
  } else {
    lcd_breite = f.breite;
    Fx_str_mittig(f.header, f.x, f.zeige_periode, s, f.stellen);
  }
  EXPECT_EQ(std::string(s), f.erwartet)
      << "x " << f.x << " mode " << int(f.zeige_periode) << " digits " << int(f.stellen)
      << " format " << int(f.format) << " MHz " << int(f.mhz) << " width " << int(f.breite);
}

const TextFall text_faelle[] = {
    // Frequencies in their units
    {10e6, FREQUENZ, 8, 0, 0, LINKS, "", "10.000000 MHz"},
    {1234.5, FREQUENZ, 8, 0, 0, LINKS, "", "1.2345000 kHz"},
    {1.5e9, FREQUENZ, 8, 0, 0, LINKS, "", "1.5000000 GHz"},
    {50.0, FREQUENZ, 8, 0, 0, LINKS, "", "50.000000 Hz "},
    {0.25, FREQUENZ, 8, 0, 0, LINKS, "", "250.00000 mHz"},
    {0.001, FREQUENZ, 8, 0, 0, LINKS, "", "1.0000000 mHz"},
    {10e6, FREQUENZ, 10, 0, 0, LINKS, "", "10.00000000 MHz"},  // reference screen
    {1234.56, FREQUENZ, 5, 0, 0, LINKS, "", "1.2346 kHz"},
    {1.23456789012e9, FREQUENZ, 12, 0, 0, LINKS, "", "1.23456789012 GHz"},
    {10e6, FREQUENZ, 8, 0, 0, LINKS, "F1: ", "F1: 10.000000 MHz"},
    // Periods
    {50.0, PERIODE, 8, 0, 0, LINKS, "", "20.000000 ms "},
    {0.5, PERIODE, 8, 0, 0, LINKS, "", "2.0000000 sek"},
    {250e3, PERIODE, 8, 0, 0, LINKS, "", "4.0000000 us "},
    {1e8, PERIODE, 8, 0, 0, LINKS, "", "10.000000 ns "},
    {2e11, PERIODE, 8, 0, 0, LINKS, "", "5.0000000 ps "},
    {0.0010000001, PERIODE, 8, 0, 0, LINKS, "", "999.99990 sek"},
    // Rotational speeds
    {3000.0, DREHZAHL, 8, 0, 0, LINKS, "", "3.0000000 krpm"},
    {60.0, DREHZAHL, 8, 0, 0, LINKS, "", "60.000000 rpm"},
    {5e9, DREHZAHL, 8, 0, 0, LINKS, "", "5.0000000 Grpm"},
    {2.5e6, DREHZAHL, 8, 0, 0, LINKS, "", "2.5000000 Mrpm"},
    {0.5, DREHZAHL, 8, 0, 0, LINKS, "", "500.00000 mrpm"},
    // Exponent suffix and decimal comma change only suffix and separator
    {10e6, FREQUENZ, 8, 3, 0, LINKS, "", "10,000000E+6"},
    {1234.5, FREQUENZ, 8, 2, 0, LINKS, "", "1,2345000 kHz"},
    {1234.5, FREQUENZ, 8, 1, 0, LINKS, "", "1.2345000E+3"},
    {250e3, PERIODE, 8, 1, 0, LINKS, "", "4.0000000E-6"},
    {2e11, PERIODE, 8, 1, 0, LINKS, "", "5.0000000E-12"},
    {0.5, PERIODE, 8, 1, 0, LINKS, "", "2.0000000E+0"},
    {3000.0, DREHZAHL, 8, 1, 0, LINKS, "", "3.0000000E+3"},
    {10e6, FREQUENZ, 8, 0xFD, 0, LINKS, "", "10.000000E+6"},  // other bits ignored
    // Rounding that makes 10 moves the point, from the third place into the next unit
    {9.99999999, FREQUENZ, 8, 0, 0, LINKS, "", "10.000000 Hz "},
    {99.9999999, FREQUENZ, 8, 0, 0, LINKS, "", "100.00000 Hz "},
    {999999.96, FREQUENZ, 7, 0, 0, LINKS, "", "1.000000 MHz"},
    {999.99999996e6, FREQUENZ, 8, 0, 0, LINKS, "", "1.0000000 GHz"},
    {1.0 / 999.99999996e-6, PERIODE, 8, 0, 0, LINKS, "", "1.0000000 ms "},
    {999.999999996e6, DREHZAHL, 8, 0, 0, LINKS, "", "1.0000000 Grpm"},
    // The double just below 1000, whose tenths round up to 10 before any rounding
    // of the digits: the next unit too, and the point is written at 3 digits
    {nextafter(1000.0, 0.0), FREQUENZ, 3, 0, 0, LINKS, "", "1.00 kHz"},
    {nextafter(1000.0, 0.0), FREQUENZ, 8, 1, 0, LINKS, "", "1.0000000E+3"},
    {nextafter(1000.0, 0.0), DREHZAHL, 5, 0, 0, LINKS, "", "1.0000 krpm"},
    // Frequencies in MHz only
    {0.5e6, FREQUENZ, 8, 0, 1, LINKS, "", " .50000000 MHz"},
    {1234.5678e6, FREQUENZ, 8, 0, 1, LINKS, "", "1234.5678 MHz"},
    {10e6, FREQUENZ, 8, 0, 1, LINKS, "", "10.000000 MHz"},
    {10e6, FREQUENZ, 10, 0, 1, LINKS, "", "10.00000000 MHz"},
    {1e6, FREQUENZ, 8, 0, 1, LINKS, "", "1.0000000 MHz"},
    {1234.5, FREQUENZ, 8, 0, 1, LINKS, "", " .00123450 MHz"},
    {10e6, FREQUENZ, 8, 3, 1, LINKS, "", "10.000000 MHz"},      // no format
    {10e6, FREQUENZ, 8, 0, 1, LINKS, "F1: ", "10.000000 MHz"},  // no header
    {50.0, PERIODE, 8, 0, 1, LINKS, "", "20.000000 ms "},       // periods unchanged
    {3000.0, DREHZAHL, 8, 0, 1, LINKS, "", "3.0000000 krpm"},   // speeds unchanged
    {0.0, FREQUENZ, 8, 0, 1, LINKS, "", " .00000000 MHz"},
    {-0.0, FREQUENZ, 8, 0, 1, LINKS, "", " .00000000 MHz"},  // no "-0"
    {-5e6, FREQUENZ, 8, 0, 1, LINKS, "", " .00000000 MHz"},
    {NAN, FREQUENZ, 8, 0, 1, LINKS, "", " .00000000 MHz"},  // no "nan"
    {INFINITY, FREQUENZ, 8, 0, 1, LINKS, "", "Ueberlauf"},
    {1e300, FREQUENZ, 8, 0, 1, LINKS, "", "Ueberlauf"},
    {999.9e9, FREQUENZ, 8, 0, 1, LINKS, "", "999900.0000 MHz"},
    {5e9, FREQUENZ, 3, 0, 1, LINKS, "", "5000 MHz"},  // no negative decimal count
    // Zero, below 0.001 Hz, negative and not a number: zeros in Hz
    {0.0, FREQUENZ, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {0.0, PERIODE, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {0.0, DREHZAHL, 8, 0, 0, LINKS, "", "0.0000000 rpm"},
    {0.0, FREQUENZ, 8, 1, 0, LINKS, "", "0.0000000E+0"},
    {0.0, PERIODE, 8, 3, 0, LINKS, "", "0,0000000E+0"},
    {0.0009, FREQUENZ, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {1e-300, PERIODE, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {-5.0, FREQUENZ, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {-0.0, PERIODE, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {-INFINITY, FREQUENZ, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {NAN, FREQUENZ, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {NAN, PERIODE, 8, 0, 0, LINKS, "", "0.0000000 Hz "},
    {NAN, DREHZAHL, 8, 0, 0, LINKS, "", "0.0000000 rpm"},
    // Beyond the units: +inf, 10^12 Hz or rpm, periods from 1000 s or below 1 ps
    {INFINITY, FREQUENZ, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {INFINITY, PERIODE, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {INFINITY, DREHZAHL, 8, 1, 0, LINKS, "", "Ueberlauf"},
    {1e12, FREQUENZ, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {999999999999.0, FREQUENZ, 8, 0, 0, LINKS, "", "Ueberlauf"},  // carry out of GHz
    {1e12, DREHZAHL, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {1e300, FREQUENZ, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {1e300, PERIODE, 8, 0, 0, LINKS, "", "Ueberlauf"},
    {2e12, PERIODE, 8, 0, 0, LINKS, "", "Ueberlauf"},              // 0.5 ps
    {0.001, PERIODE, 8, 0, 0, LINKS, "", "Ueberlauf"},             // 1000 s
    {0.00100000000001, PERIODE, 8, 0, 0, LINKS, "", "Ueberlauf"},  // carry to 1000 s
    {1e300, FREQUENZ, 8, 0, 0, LINKS, "F1: ", "F1: Ueberlauf"},
    // Digit counts outside the settings are moved to 3 and 15
    {123.0, FREQUENZ, 1, 0, 0, LINKS, "", "123. Hz "},
    {10e6, FREQUENZ, 0, 0, 0, LINKS, "", "10.0 MHz"},
    {10e6, FREQUENZ, 13, 0, 0, LINKS, "", "10.00000000000 MHz"},
    {10e6, FREQUENZ, 16, 0, 0, LINKS, "", "10.0000000000000 MHz"},
    {10e6, FREQUENZ, 255, 0, 0, LINKS, "", "10.0000000000000 MHz"},
    // Centred: one blank more on the right when the difference is odd
    {10e6, FREQUENZ, 8, 0, 0, 16, "", " 10.000000 MHz  "},
    {10e6, FREQUENZ, 8, 0, 0, 20, "", "   10.000000 MHz    "},
    {50.0, PERIODE, 8, 0, 0, 16, "", " 20.000000 ms   "},
    {3000.0, DREHZAHL, 8, 0, 0, 16, "", " 3.0000000 krpm "},
    {3000.0, DREHZAHL, 8, 0, 0, 20, "", "   3.0000000 krpm   "},
    {10e6, FREQUENZ, 8, 3, 0, 16, "", "  10,000000E+6  "},
    {0.5e6, FREQUENZ, 8, 0, 1, 16, "", "  .50000000 MHz "},
    {0.0, FREQUENZ, 8, 0, 0, 20, "", "   0.0000000 Hz     "},
    {INFINITY, FREQUENZ, 8, 0, 0, 16, "", "   Ueberlauf    "},
    {1.23456789012e9, FREQUENZ, 12, 0, 0, 16, "", "1.23456789012 GH"},  // cut at its end
    {10e6, FREQUENZ, 8, 0, 0, 16, "F1: ", "F1: 10.000000 MH"},
};

INSTANTIATE_TEST_SUITE_P(Beispiele, WertText, ::testing::ValuesIn(text_faelle));

}  // namespace
