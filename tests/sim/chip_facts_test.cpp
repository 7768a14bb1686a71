// The register map against the chip fact table taken from the chip maker's data:
// every claim holds, and the comparison does find a planted wrong entry, so it
// cannot pass by comparing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "g431_chip_facts.h"
#include "g431_register_claims.h"

namespace {

using chip_facts::Claim;
using chip_facts::FactTable;
using chip_facts::Verdict;

// The claims that do not hold against a table, by the register map's name.
std::vector<std::string> failing_claims(const FactTable& table) {
  // Names are collected in the order of kRegisterClaims, so a test can compare the result with an
  // ordered list. Every verdict other than kHolds counts: a claim whose table entry is gone is
  // listed just like one whose number differs.
  std::vector<std::string> failing;
  for (const Claim& claim : chip_facts::kRegisterClaims) {
    if (chip_facts::judge(table, claim) != Verdict::kHolds) failing.push_back(claim.text);
  }
  return failing;
}

TEST(ChipFacts, EveryClaimOfTheRegisterMapHolds) {
  for (const Claim& claim : chip_facts::kRegisterClaims) {
    int64_t table_value = 0;
    const bool known = chip_facts::expected(chip_facts::kTable, claim, table_value);
    // A vector claim does not use claim.value: its number is the interrupt that vector_irq() finds
    // for the handler named in claim.reg. The other kinds carry the claimed number in value.
    const int64_t claimed = claim.kind == chip_facts::ClaimKind::kVector
                                ? chip_facts::vector_irq(claim.reg)
                                : claim.value;
    // EXPECT and not ASSERT, so one bad claim does not hide those after it.
    EXPECT_TRUE(known) << claim.text << ": the table has no " << claim.peripheral << "."
                       << claim.reg << "." << claim.field << " " << claim.name;
    EXPECT_EQ(claimed, table_value) << claim.text << " (" << claim.peripheral << "." << claim.reg
                                    << "." << claim.field << " " << claim.name << ")";
  }
  // Puts the number of claims into the test report, where a shrinking list would show.
  RecordProperty("claims", static_cast<int>(chip_facts::kRegisterClaimCount));
}

TEST(ChipFacts, EveryFilledVectorSlotIsAnInterruptOfThePart) {
  // -1 means that no slot is unknown; otherwise the result is the number of the slot, as the last
  // test shows with 38.
  EXPECT_EQ(chip_facts::first_unknown_slot(chip_facts::kTable), -1);
}

// A copy of the table that a case may change.
struct PlantedTable {
  // Vectors instead of the constant arrays, so that a case can erase entries as well as change
  // them while the real table stays as it is.
  std::vector<chip_facts::PeripheralFact> peripherals{std::begin(chip_facts::kPeripherals),
                                                      std::end(chip_facts::kPeripherals)};
  std::vector<chip_facts::RegisterFact> registers{std::begin(chip_facts::kRegisters),
                                                  std::end(chip_facts::kRegisters)};
  std::vector<chip_facts::FieldFact> fields{std::begin(chip_facts::kFields),
                                            std::end(chip_facts::kFields)};
  std::vector<chip_facts::ValueFact> values{std::begin(chip_facts::kValues),
                                            std::end(chip_facts::kValues)};
  std::vector<chip_facts::InterruptFact> interrupts{std::begin(chip_facts::kInterrupts),
                                                    std::end(chip_facts::kInterrupts)};

  // The result points into this object's vectors. Take it after the planting, since an erase
  // changes the sizes, and use it only while the object lives. The order of pointers and counts
  // has to match FactTable's members.
  FactTable table() const {
    return {peripherals.data(), peripherals.size(), registers.data(), registers.size(),
            fields.data(),      fields.size(),      values.data(),    values.size(),
            interrupts.data(),  interrupts.size()};
  }
};

// Returns the first match, so the condition must be narrow enough to pick one entry. The throw
// matters: without it, a renamed entry would leave a case with nothing planted.
template <typename Fact, typename Match>
Fact& entry(std::vector<Fact>& facts, Match match) {
  auto it = std::find_if(facts.begin(), facts.end(), match);
  if (it == facts.end()) throw std::runtime_error("no such entry to plant a fault in");
  return *it;
}

struct PlantCase {
  const char* what;
  std::function<void(PlantedTable&)> plant;
  std::vector<std::string> failing;  // the claims that must then fail, and only they
};

TEST(ChipFacts, APlantedWrongEntryFailsExactlyItsClaims) {
  using chip_facts::same;
  const std::vector<PlantCase> cases = {
      {"TI1SEL HSE/32 as the register map once had it",
       [](PlantedTable& t) {
         // The fault goes into the table while the claim keeps its value, so the two must now
         // disagree.
         entry(t.values, [](auto& v) {
           return same(v.field, "TI1SEL") && same(v.name, "HSE32");
         }).value = 8;
       },
       {"TIM17_TISEL_TI1SEL_HSE32"}},
      {"TIM17 one block further",
       [](PlantedTable& t) {
         // Registers are recorded as offsets within their peripheral, so a moved base breaks the
         // base claim and no register claim.
         entry(t.peripherals, [](auto& p) { return same(p.name, "TIM17"); }).base += 0x400;
       },
       {"TIM17_BASE"}},
      {"PLLN one bit narrower",
       [](PlantedTable& t) {
         entry(t.fields, [](auto& f) {
           return same(f.reg, "PLLCFGR") && same(f.name, "PLLN");
         }).width = 6;
       },
       {"RCC_PLLCFGR_PLLN"}},
      {"USART2 ISR moved",
       [](PlantedTable& t) {
         // The peripheral is matched too, because a register name such as ISR is not unique to one
         // peripheral.
         entry(t.registers, [](auto& r) {
           return same(r.peripheral, "USART2") && same(r.name, "ISR");
         }).offset = 0x20;
       },
       {"USART_TypeDef.ISR"}},
      {"TIM8 capture interrupt missing",
       [](PlantedTable& t) {
         // One missing interrupt breaks two claims: the interrupt number and the vector slot of
         // its handler.
         std::erase_if(t.interrupts, [](auto& i) { return same(i.name, "TIM8_CC"); });
       },
       {"TIM8_CC_IRQn", "TIM8_CC_IRQHandler"}},
  };
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that planted faults do not add up.
    PlantedTable planted;
    c.plant(planted);
    EXPECT_EQ(failing_claims(planted.table()), c.failing);
  }
  // The control: an unchanged copy fails nothing, so the failures above come from the planting and
  // not from the copying.
  PlantedTable untouched;
  EXPECT_TRUE(failing_claims(untouched.table()).empty());
}

TEST(ChipFacts, AVectorSlotWithoutItsInterruptIsFound) {
  PlantedTable planted;
  // The vector table still fills slot 38, but the fact table no longer has an interrupt with that
  // number.
  std::erase_if(planted.interrupts, [](auto& i) { return i.number == 38; });
  EXPECT_EQ(chip_facts::first_unknown_slot(planted.table()), 38);
}

}  // namespace
