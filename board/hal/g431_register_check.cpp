// The register map checked against the chip fact table at compile time, on both
// build sides: every claim of g431_register_claims.h must hold, and every slot of
// the vector list that holds a handler of the part must be one of its interrupts.
// A failing claim stops the build with its index in the claim list
// (ClaimFails<index>); the host test chip_facts_test names it and both values.
// The claims are judged in chunks, each its own constant evaluation, so that no
// compiler's step limit for one evaluation is reached.
#include "../facts/g431_chip_facts.h"
#include "../facts/g431_register_claims.h"

namespace {

using chip_facts::kRegisterClaimCount;

template <size_t failing>
struct ClaimFails;  // left incomplete: using it names the failing claim's index
template <>
struct ClaimFails<kRegisterClaimCount> {};

constexpr size_t kClaimsPerCheck = 32;

template <size_t first, bool past_end = (first >= kRegisterClaimCount)>
struct ClaimsFrom {
  static constexpr size_t kEnd =
      first + kClaimsPerCheck < kRegisterClaimCount ? first + kClaimsPerCheck : kRegisterClaimCount;
  static constexpr size_t kFailing =
      first + chip_facts::first_failing(chip_facts::kTable, chip_facts::kRegisterClaims + first,
                                        kEnd - first);
  static_assert(sizeof(ClaimFails < kFailing == kEnd ? kRegisterClaimCount : kFailing >) > 0,
                "a register map fact differs from the table");
  static constexpr bool kHold = ClaimsFrom<kEnd>::kHold;
};

template <size_t first>
struct ClaimsFrom<first, true> {
  static constexpr bool kHold = true;
};

static_assert(ClaimsFrom<0>::kHold, "a register map fact differs from the table");
static_assert(chip_facts::first_unknown_slot(chip_facts::kTable) == -1,
              "the vector list fills a slot that is no interrupt of the part");

}  // namespace
