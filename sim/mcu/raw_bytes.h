// Comparing and copying memory that the address sanitizer must not check: the
// firmware's RAM section and its stack hold the sanitizer's red zones between
// the firmware's variables (the library's memcmp and memcpy would be checked).
// Fast: vectors of 32 bytes where the host has AVX2, of 16 bytes otherwise.
#pragma once

#include <cstddef>

namespace sim {

bool equal_bytes(const std::byte* a, const std::byte* b, size_t n);
void copy_bytes(std::byte* to, const std::byte* from, size_t n);

}  // namespace sim
