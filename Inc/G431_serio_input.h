// Serial command interpreter and the text output of the serial port.
#pragma once

#include <stdint.h>

// One step: takes at most one received byte.
void handle_ser_input(void);

// CR LF.
void sende_cr_lf(void);
// The bytes of the NUL-terminated `s`, then CR LF.
void sende_str(const char* s);
// Decimal text of `l` into `s` (at least 12 bytes), NUL-terminated; `mit0` not 0
// writes at least eight digits with leading zeros.
void long2a(int32_t l, char* s, char mit0);
// The decimal number, then CR LF.
void sende_integer(int32_t l);
