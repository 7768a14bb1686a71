// Result lines and value texts of the counter read back (the instrument's line
// reader and value parser), and how close a shown value is to the truth.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument.h"
#include "serial_lines.h"
#include "shown_value.h"

namespace f1_system {

using sim::Quantity;
using sim::read_shown_value;
using sim::serial_lines;
using sim::SerialLine;

using sim::trimmed;

// The text shows `truth` within one unit of its last digit, plus `resolution`
// (relative) where the measuring method itself resolves no finer.
inline ::testing::AssertionResult shows(std::string_view text, Quantity quantity, double truth,
                                        double resolution = 0.0) {
  const std::optional<sim::ShownValue> reading = read_shown_value(text);
  if (!reading || reading->quantity != quantity)
    return ::testing::AssertionFailure() << "«" << text << "» is no value of the wanted kind";
  // The decimal text parsed back is exact to a few parts in 1e16 only.
  const double tolerance = reading->last_digit * (1.0 + 1e-9) + resolution * truth;
  if (std::abs(reading->value - truth) > tolerance)
    return ::testing::AssertionFailure()
           << "«" << text << "» is not " << truth << " within " << tolerance;
  return ::testing::AssertionSuccess();
}

}  // namespace f1_system
