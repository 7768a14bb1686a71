// board_sim::bus_read(const void* cell, unsigned width) with the firmware's frame:
// board_sim::bus_read_from(cell, width, frame).
#include "callee_saved_x86_64.inc"

FRAME_ENTRY _ZN9board_sim8bus_readEPKvj, _ZN9board_sim13bus_read_fromEPKvjS1_, %rdx

.section .note.GNU-stack, "", @progbits
