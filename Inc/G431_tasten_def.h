// Key codes as the key decoder delivers them; 0 = no key.
#pragma once

#include <stdint.h>

constexpr uint8_t TASTE_KEINE = 0;
constexpr uint8_t TASTE_A = 'A';      // up / next
constexpr uint8_t TASTE_B = 'B';      // down / previous
constexpr uint8_t TASTE_C = 'C';      // cancel
constexpr uint8_t TASTE_D = 'D';      // enter / accept (on release)
constexpr uint8_t TASTE_X = 'X';      // long press of the D key, or clock failure
constexpr uint8_t TASTE_A_REP = 'a';  // auto-repeat of A
constexpr uint8_t TASTE_B_REP = 'b';  // auto-repeat of B
