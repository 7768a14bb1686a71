// Memory for the C library. The firmware allocates nothing, but newlib's float
// formatting (sprintf "%f") keeps its big-number buffers on the heap; it gets a
// fixed pool from the linker script, and a request beyond it fails with ENOMEM.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>

extern uint8_t _sheap;
extern uint8_t _eheap;

extern "C" void* _sbrk(ptrdiff_t zuwachs) {
  static uint8_t* ende = &_sheap;
  ptrdiff_t frei = &_eheap - ende;
  ptrdiff_t belegt = ende - &_sheap;
  if (zuwachs > frei || -zuwachs > belegt) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  uint8_t* alt = ende;
  ende += zuwachs;
  return alt;
}
