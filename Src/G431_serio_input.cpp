// Serial command interpreter.
#include "G431_serio_input.h"

// Placeholder until the serial command interpreter is built.
void handle_ser_input(void) {}
