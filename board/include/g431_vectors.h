// Exception and interrupt handlers by their vector names, declared from the one
// vector list. They have C linkage so that the vector table (and the simulated
// core) reaches them by name.
#pragma once

#include "g431_vector_list.h"

#define G431_DECLARE_START(name) void name(void);
#define G431_DECLARE_OWN(name) void name(void);
#define G431_DECLARE_SPARE(name) void name(void);
#define G431_DECLARE_ABSENT(name)
#define G431_DECLARE_RESERVED(name)
#define G431_DECLARE_HANDLER(slot, name, kind) G431_DECLARE_##kind(name)

extern "C" {
G431_CORE_VECTORS(G431_DECLARE_HANDLER)
G431_IRQ_VECTORS(G431_DECLARE_HANDLER)
}
