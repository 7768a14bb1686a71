// Reset and vector table of the STM32G431. Reset_Handler sets up the C++ run-time
// (FPU, .data, .bss, constructors) and calls main. Every handler the counter does
// not define falls back to Default_Handler through a weak alias; the firmware's own
// definitions replace the aliases at link time.
#include <stdint.h>

#include "g431_core.h"
#include "g431_vectors.h"

// Symbols of the linker script.
extern uint32_t _estack;
extern uint32_t _sidata;
extern uint32_t _sdata;
extern uint32_t _edata;
extern uint32_t _sbss;
extern uint32_t _ebss;

typedef void (*Vektor)(void);
extern Vektor __preinit_array_start[];
extern Vektor __preinit_array_end[];
extern Vektor __init_array_start[];
extern Vektor __init_array_end[];

// C++ forbids calling main from within the program; start-up reaches it by its symbol.
int firmware_main(void) __asm__("main");

extern "C" {

void Default_Handler(void) {
  for (;;) {
    __NOP();
  }
}

static void rufe_auf(Vektor* anfang, Vektor* ende) {
  for (Vektor* f = anfang; f < ende; ++f) {
    (*f)();
  }
}

// The FPU goes on first: constructors and the library may already use it.
void Reset_Handler(void) {
  SCB->CPACR |= SCB_CPACR_CP10_CP11;
  __DSB();
  __ISB();
  const uint32_t* quelle = &_sidata;
  for (uint32_t* ziel = &_sdata; ziel < &_edata; ++ziel, ++quelle) {
    *ziel = *quelle;
  }
  for (uint32_t* ziel = &_sbss; ziel < &_ebss; ++ziel) {
    *ziel = 0u;
  }
  rufe_auf(__preinit_array_start, __preinit_array_end);
  rufe_auf(__init_array_start, __init_array_end);
  firmware_main();
  Default_Handler();
}

// Every handler but Reset_Handler falls back to Default_Handler.
#define WEAK_DEFAULT __attribute__((weak, alias("Default_Handler")))
#define SCHWACH_START(name)
#define SCHWACH_OWN(name) void name(void) WEAK_DEFAULT;
#define SCHWACH_SPARE(name) void name(void) WEAK_DEFAULT;
#define SCHWACH_ABSENT(name)
#define SCHWACH_RESERVED(name)
#define SCHWACH(slot, name, kind) SCHWACH_##kind(name)
G431_CORE_VECTORS(SCHWACH)
G431_IRQ_VECTORS(SCHWACH)

}  // extern "C"

// Initial stack pointer, then the 15 core exceptions and IRQ 0..101, expanded
// from the vector list in slot order. Slots of peripherals the G431 lacks (larger
// G4 parts have them) go to Default_Handler, reserved core slots hold 0.
#define EINTRAG_START(name) name,
#define EINTRAG_OWN(name) name,
#define EINTRAG_SPARE(name) name,
#define EINTRAG_ABSENT(name) Default_Handler,
#define EINTRAG_RESERVED(name) nullptr,
#define EINTRAG(slot, name, kind) EINTRAG_##kind(name)
#define PLATZ(slot, name, kind) slot,
#define ZAEHLE(slot, name, kind) +1

// The list is in slot order without gaps, so position and slot agree.
constexpr uint32_t kern_plaetze[] = {G431_CORE_VECTORS(PLATZ)};
constexpr uint32_t irq_plaetze[] = {G431_IRQ_VECTORS(PLATZ)};
constexpr bool lueckenlos(const uint32_t* plaetze, uint32_t anzahl, uint32_t erster) {
  for (uint32_t i = 0; i < anzahl; ++i) {
    if (plaetze[i] != erster + i) return false;
  }
  return true;
}
static_assert(lueckenlos(kern_plaetze, 0 G431_CORE_VECTORS(ZAEHLE), 1) &&
                  (0 G431_CORE_VECTORS(ZAEHLE)) == 15,
              "core vectors: slots 1..15 in order");
static_assert(lueckenlos(irq_plaetze, 0 G431_IRQ_VECTORS(ZAEHLE), 0) &&
                  (0 G431_IRQ_VECTORS(ZAEHLE)) == BOARD_IRQ_COUNT,
              "interrupt vectors: IRQ 0..101 in order");

struct VektorTabelle {
  uint32_t* stapel;
  Vektor kern[15];
  Vektor irq[BOARD_IRQ_COUNT];
};

__attribute__((section(".isr_vector"), used)) extern const VektorTabelle vektortabelle = {
    &_estack,
    {G431_CORE_VECTORS(EINTRAG)},
    {G431_IRQ_VECTORS(EINTRAG)},
};
