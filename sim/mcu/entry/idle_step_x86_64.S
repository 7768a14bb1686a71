// The hook on the firmware's idle step: the firmware's calls of lese_taste_x are
// linked to __wrap__Z12lese_taste_xv (ld --wrap), which passes the firmware's
// frame to sim::idle_step_from(frame); that runs the real lese_taste_x.
#include "callee_saved_x86_64.inc"

FRAME_ENTRY __wrap__Z12lese_taste_xv, _ZN3sim14idle_step_fromEPKv, %rdi

.section .note.GNU-stack, "", @progbits
