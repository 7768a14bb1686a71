/*
 * Prints the final state of a run as key=value lines, taken from two sides: the instrument for
 * clock, notes, faults and LEDs, and a FirmwareView for the firmware's own variables. The
 * instrument is only read, at the simulated time it has reached, so the report belongs after the
 * last step.
 */
#include "quarlo_sim/report.h"

#include <cinttypes>

#include "firmware_view.h"
#include "quarlo_sim/actions.h"

namespace quarlo_sim {
namespace {

// Prints one line per record under the same key, so keys repeat in the report; an empty list
// prints nothing. A reader can check the number of fault lines against the count printed before
// them.
void print_records(const char* key, const std::vector<sim::HardwareRecord>& records,
                   std::FILE* out) {
  for (const auto& r : records) {
    std::fprintf(out, "%s=%.6f %s %s\n", key, sim::ps_to_seconds(r.time), r.code.c_str(),
                 r.detail.c_str());
  }
}

}  // namespace

void print_report(sim::Instrument& instrument, std::FILE* out) {
  // The display's rows come first, under the plain key "display" without a time.
  print_display(instrument, out, "display");
  const sim::ClockState clock = instrument.clock_state();
  std::fprintf(out, "time_s=%.6f\n", sim::ps_to_seconds(instrument.now()));
  std::fprintf(out, "sysclk_hz=%.0f\n", clock.sysclk_hz);
  std::fprintf(out, "sysclk_source=%s\n", clock.source);
  std::fprintf(out, "pll_m=%" PRIu32 "\n", clock.pll_m);
  std::fprintf(out, "pll_n=%" PRIu32 "\n", clock.pll_n);
  std::fprintf(out, "flash_latency=%" PRIu32 "\n", clock.flash_latency);
  const sim::FirmwareView firmware(instrument);
  std::fprintf(out, "ex_ref_aktiv=%u\n", static_cast<unsigned>(firmware.ex_ref_aktiv()));
  // The frequency the firmware assumes, to be compared with sysclk_hz and the source above, which
  // come from the simulated clock hardware.
  std::fprintf(out, "hse_value=%" PRIu32 "\n", firmware.hse_value());
  std::fprintf(out, "time_base_hz=%.4f\n", firmware.time_base_hz());
  std::fprintf(out, "offset=%" PRId32 "\n", firmware.offset());
  std::fprintf(out, "pps_samples=%u\n", static_cast<unsigned>(firmware.pps_samples()));
  std::fprintf(out, "pps_state=%s\n", firmware.pps_state());
  for (const auto& setting : firmware.settings())
    std::fprintf(out, "setting=%s %s\n", setting.name.c_str(), setting.text.c_str());
  // With a history limit the notes listed are the latest ones; the count is of all.
  std::fprintf(out, "notes=%" PRIu64 "\n", instrument.notes_taken());
  print_records("note", instrument.notes(), out);
  std::fprintf(out, "hardware_faults=%zu\n", instrument.hardware_faults().size());
  print_records("fault", instrument.hardware_faults(), out);
  // One time serves both LEDs, so their on-times refer to the same moment.
  const sim::Picoseconds now = instrument.now();
  // Seconds times 1e3, rounded to whole milliseconds: 0.2504 s prints as 250.
  std::fprintf(out, "led_pb4_on_ms=%.0f\n",
               sim::ps_to_seconds(instrument.led_measurement().on_time(now)) * 1e3);
  std::fprintf(out, "led_pf1_on_ms=%.0f\n",
               sim::ps_to_seconds(instrument.led_pps().on_time(now)) * 1e3);
}

}  // namespace quarlo_sim
