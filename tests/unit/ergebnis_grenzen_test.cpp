// Value texts stay inside their buffer of MESSWERT_TEXT_GROESSE bytes whatever the
// value, digit count, mode, format, header and display width are, and a centred
// text is exactly as wide as the line.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "G431_F1_messung_reg.h"
#include "G431_lcd.h"
#include "Quarlo_G431.h"
#include "format_einstellungen.h"

namespace {

constexpr char FUELLUNG = '~';  // what the buffer held before; no text contains it
constexpr uint32_t PUFFER_GROESSE = MESSWERT_TEXT_GROESSE + 16;  // a guard behind the buffer

const double werte[] = {1e300,
                        -1e300,
                        1e-300,
                        -1e-300,
                        0.0,
                        -0.0,
                        INFINITY,
                        -INFINITY,
                        NAN,
                        5e-324,
                        1.7976931348623157e308,
                        1e12,
                        999999999999.0,
                        2e12,
                        0.001,
                        0.00099999,
                        1234.5678e6};
const char modi[] = {0, 1, 2, 3, static_cast<char>(0xFF)};
const uint8_t stellen_werte[] = {0, 1, 2, 13, 15, 16, 255};
const uint8_t formate[] = {0, 1, 2, 3, 0xFF};
const uint8_t breiten[] = {0, 1, 8, 16, 20, 21, 30, 49, 50, 255};

std::string langer_header() {
  return std::string(3 * MESSWERT_TEXT_GROESSE, 'H');
}

class Puffer {
 public:
  Puffer() { memset(daten_, FUELLUNG, sizeof(daten_)); }
  char* s() { return daten_; }
  // Length of the text, or MESSWERT_TEXT_GROESSE when no NUL ends it inside the buffer.
  size_t laenge() const { return strnlen(daten_, MESSWERT_TEXT_GROESSE); }
  bool schutz_unberuehrt() const {
    for (uint32_t i = MESSWERT_TEXT_GROESSE; i < PUFFER_GROESSE; i++) {
      if (daten_[i] != FUELLUNG) return false;
    }
    return true;
  }
  // Only printable characters that the formatting wrote itself.
  bool nur_geschriebene_zeichen() const {
    for (size_t i = 0; i < laenge(); i++) {
      if (daten_[i] < ' ' || daten_[i] >= FUELLUNG) return false;
    }
    return true;
  }

 private:
  char daten_[PUFFER_GROESSE];
};

class TextGrenzen : public ::testing::Test {
 private:
  FormatEinstellungen einstellungen_;
};

// Calls `schreibe(header, x, mode, s, digits)` for every combination and checks the text.
template <typename Pruefung>
void fuer_alle_faelle(Pruefung pruefe) {
  const std::string headers[] = {"", langer_header()};
  for (const std::string& header : headers) {
    for (uint8_t mhz = 0; mhz <= 1; mhz++) {
      for (uint8_t format : formate) {
        for (char modus : modi) {
          for (uint8_t stellen : stellen_werte) {
            for (double x : werte) {
              nur_MHz = mhz;
              anzeige_format = format;
              pruefe(header.c_str(), x, modus, stellen);
            }
          }
        }
      }
    }
  }
}

TEST_F(TextGrenzen, WandelFxBleibtImPuffer) {
  fuer_alle_faelle([](const char* header, double x, char modus, uint8_t stellen) {
    Puffer p;
    wandel_Fx(header, x, modus, p.s(), stellen);
    ASSERT_LT(p.laenge(), MESSWERT_TEXT_GROESSE)
        << "x " << x << " mode " << int(modus) << " digits " << int(stellen);
    ASSERT_TRUE(p.schutz_unberuehrt()) << "x " << x << " digits " << int(stellen);
    ASSERT_TRUE(p.nur_geschriebene_zeichen()) << p.s();
  });
}

TEST_F(TextGrenzen, MittigIstGenauSoBreitWieDieZeile) {
  for (uint8_t breite : breiten) {
    lcd_breite = breite;
    const size_t erwartet = breite < MESSWERT_TEXT_GROESSE ? breite : MESSWERT_TEXT_GROESSE - 1;
    fuer_alle_faelle([&](const char* header, double x, char modus, uint8_t stellen) {
      Puffer p;
      Fx_str_mittig(header, x, modus, p.s(), stellen);
      ASSERT_EQ(p.laenge(), erwartet)
          << "width " << int(breite) << " x " << x << " digits " << int(stellen);
      ASSERT_TRUE(p.schutz_unberuehrt()) << "width " << int(breite);
      ASSERT_TRUE(p.nur_geschriebene_zeichen()) << "width " << int(breite) << ": " << p.s();
    });
  }
}

TEST_F(TextGrenzen, BreiteZeileHatDenWertInDerMitte) {
  anzeige_format = 0;
  nur_MHz = 0;
  lcd_breite = 30;
  Puffer p;
  Fx_str_mittig("", 10e6, 0, p.s(), 8);
  EXPECT_EQ(std::string(p.s()), "        10.000000 MHz         ");
}

TEST_F(TextGrenzen, LangerHeaderLaesstDemWertPlatz) {
  anzeige_format = 0;
  nur_MHz = 0;
  Puffer p;
  wandel_Fx(langer_header().c_str(), 10e6, 0, p.s(), 15);
  const std::string text(p.s());
  const std::string wert = "10.0000000000000 MHz";
  ASSERT_LT(text.size(), MESSWERT_TEXT_GROESSE);
  ASSERT_GT(text.size(), wert.size());
  EXPECT_EQ(text.substr(text.size() - wert.size()), wert);
  EXPECT_EQ(text.find_first_not_of('H'), text.size() - wert.size());  // the header is cut
}

}  // namespace
