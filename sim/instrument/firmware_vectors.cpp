#include "firmware_vectors.h"

#include "g431_vector_list.h"

// Weak references to every handler of the vector list: one the firmware does not
// define resolves to null.
#define HOST_WEAK_START(name)
#define HOST_WEAK_OWN(name) void name(void) __attribute__((weak));
#define HOST_WEAK_SPARE(name) void name(void) __attribute__((weak));
#define HOST_WEAK_ABSENT(name)
#define HOST_WEAK_RESERVED(name)
#define HOST_WEAK(slot, name, kind) HOST_WEAK_##kind(name)
extern "C" {
G431_CORE_VECTORS(HOST_WEAK)
G431_IRQ_VECTORS(HOST_WEAK)
}

namespace sim {
namespace {

struct Vector {
  int exception;
  Cpu::Handler handler;
};

// Reset is no exception the core takes; absent and reserved slots have no handler.
#define HOST_ENTRY_START(exception, name)
#define HOST_ENTRY_OWN(exception, name) {exception, name},
#define HOST_ENTRY_SPARE(exception, name) {exception, name},
#define HOST_ENTRY_ABSENT(exception, name)
#define HOST_ENTRY_RESERVED(exception, name)
#define HOST_CORE_ENTRY(slot, name, kind) HOST_ENTRY_##kind(slot, name)
#define HOST_IRQ_ENTRY(slot, name, kind) HOST_ENTRY_##kind(kFirstIrqException + slot, name)

const Vector kVectors[] = {G431_CORE_VECTORS(HOST_CORE_ENTRY) G431_IRQ_VECTORS(HOST_IRQ_ENTRY)};

}  // namespace

void install_firmware_vectors(Stm32g431& controller) {
  for (const Vector& vector : kVectors) controller.set_vector(vector.exception, vector.handler);
}

}  // namespace sim
