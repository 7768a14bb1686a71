// Serial command interpreter.
#pragma once

// One step: takes at most one received byte.
void handle_ser_input(void);
