// Where the firmware's value lines reach the simulator: the firmware's calls of
// lcd_messwert_zeile1, 2 and 4, and those of sende_str from other modules than
// its own (the measurements' results), are wrapped (ld --wrap when the
// firmware is linked): the controller is told of the text as the firmware
// hands it over, then the firmware's own function writes the display or the
// transmit ring. The image core tells at the same instruction.
#include "board_port.h"
#include "stm32g431.h"

// The firmware's own value lines.
void lcd_messwert_zeile1(const char* s);
void lcd_messwert_zeile2(const char* s);
void lcd_messwert_zeile4(const char* s);
void sende_str(const char* s);

namespace {
void tell(int row, const char* s) {
  const sim::Stm32g431* controller = sim::BoardPort::bound();
  if (controller != nullptr) controller->value_shown(row, s);
}
}  // namespace

extern "C" {
void __wrap__Z19lcd_messwert_zeile1PKc(const char* s) {
  tell(1, s);
  lcd_messwert_zeile1(s);
}
void __wrap__Z19lcd_messwert_zeile2PKc(const char* s) {
  tell(2, s);
  lcd_messwert_zeile2(s);
}
void __wrap__Z19lcd_messwert_zeile4PKc(const char* s) {
  tell(4, s);
  lcd_messwert_zeile4(s);
}
void __wrap__Z9sende_strPKc(const char* s) {
  const sim::Stm32g431* controller = sim::BoardPort::bound();
  if (controller != nullptr) controller->text_sent(s);
  sende_str(s);
}
}
