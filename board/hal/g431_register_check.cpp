// The register map checked against the chip fact table at compile time, on both
// build sides: every claim of g431_register_claims.h must hold, and every slot of
// the vector list that holds a handler of the part must be one of its interrupts.
// A failing claim stops the build with its index in the claim list
// (ClaimFails<index>); the host test chip_facts_test names it and both values.
#include "../facts/g431_chip_facts.h"
#include "../facts/g431_register_claims.h"

namespace {

template <size_t failing>
struct ClaimFails;  // left incomplete: using it names the failing claim's index
template <>
struct ClaimFails<chip_facts::kRegisterClaimCount> {};

constexpr size_t kFailing = chip_facts::first_failing(
    chip_facts::kTable, chip_facts::kRegisterClaims, chip_facts::kRegisterClaimCount);
static_assert(sizeof(ClaimFails<kFailing>) > 0, "a register map fact differs from the table");
static_assert(chip_facts::first_unknown_slot(chip_facts::kTable) == -1,
              "the vector list fills a slot that is no interrupt of the part");

}  // namespace
