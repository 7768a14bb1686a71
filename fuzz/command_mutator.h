// A mutation that knows the shape of a serial command: it inserts one whole
// command (start character, maybe a minus, maybe a number, a letter) at a
// random place of the input. Mostly the letter is that of a setting and the
// number one of the setting's bounds or their neighbours, where range checks go
// wrong; else any 32-bit value. Byte-level mutations are libFuzzer's own; a
// harness that links this file gets LLVMFuzzerCustomMutator from it, which
// mixes both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace fuzz {

size_t insert_command(uint8_t* data, size_t size, size_t max_size, std::minstd_rand& random);

}  // namespace fuzz
