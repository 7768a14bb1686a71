// The report printed at the end of a run: one record per line, key=value.
#pragma once

#include <cstdio>

#include "instrument.h"

namespace quarlo_sim {

void print_report(sim::Instrument& instrument, std::FILE* out);

}  // namespace quarlo_sim
