// DAC1 of the controller, channel 1 on PA4 (the display's contrast voltage).
//
// The three data holding registers of a channel (12-bit right, 12-bit left,
// 8-bit right aligned) are views of one 12-bit value; an 8-bit value v loads
// v << 4. Without a trigger (TEN1 = 0) the output register DOR1 follows the
// data holding value (on the chip one bus clock later; here at once); with
// TEN1 = 1 and the software trigger selected, SWTRGR.SWTRIG1 loads it and
// clears itself. The channel's pin voltage is DOR1 / 4096 x VDDA while EN1 is
// set and MODE1 connects the channel to its pin, else 0 V; listeners are told
// of every change. SR.DAC1RDY reads 1 while EN1 is set.
//
// Channel 2 (PA5, the display's RS line) is stored only: its registers keep
// what is written and DOR2 follows DHR2 the same way, but it drives no pin.
//
// Faults: "read-only-register" for DOR1/DOR2, "unmodelled-register" for the
// gap before STR1 and offsets past STMODR, "locked-field" for MODE1/MODE2
// changed while the channel is enabled (the old mode stays), "reserved-value"
// for HFSEL = 11, "unmodelled-feature" for enabling channel 2, hardware
// triggers, wave generation, DMA, calibration and the sample-and-hold modes.
//
// Not modelled: the wake-up and settling times, the output buffer's limits
// and offset trimming (CCR is stored only), whether HFSEL suits the AHB clock
// (the DAC has no view of the bus clock here), the sample-and-hold timing and
// sawtooth registers (stored).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "peripheral.h"
#include "sim_context.h"

namespace sim {

class Dac : public Peripheral {
 public:
  using Listener = std::function<void(double volts)>;
  static constexpr double kDefaultVdda = 3.3;
  // Sample-and-hold timing and sawtooth registers, kept as written.
  static constexpr size_t kStoredRegisters = 7;

  explicit Dac(const SimContext& context, double vdda_volts = kDefaultVdda);

  std::string name() const override { return "DAC1"; }
  uint32_t read(uint32_t offset, unsigned width) override;
  void write(uint32_t offset, uint32_t value, unsigned width) override;
  void reset() override;

  // Board side: the analog supply and the voltage channel 1 puts on PA4.
  void set_vdda(double volts);
  double vdda() const { return vdda_; }
  double output_volts() const { return output_volts_; }
  void add_listener(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  struct Channel {
    uint32_t dhr = 0;   // 12-bit data holding value
    uint32_t dhrb = 0;  // second value of the double-data format, stored only
    uint32_t dor = 0;   // 12-bit output value
  };

  void write_cr(uint32_t value);
  void write_mcr(uint32_t value);
  void write_swtrgr(uint32_t value);
  void follow_data(int channel);
  uint32_t channel_cr(int channel) const;    // the channel's part of CR, at channel 1's bits
  uint32_t channel_mode(int channel) const;  // its MCR.MODE
  uint32_t read_sr() const;
  void update_output();

  const SimContext& context_;
  double vdda_;
  uint32_t cr_ = 0, ccr_ = 0, mcr_ = 0;
  std::array<Channel, 2> channels_{};
  std::array<uint32_t, kStoredRegisters> stored_{};  // SHSR1 .. SHRR, STR1 .. STMODR
  double output_volts_ = 0.0;
  std::vector<Listener> listeners_;
};

}  // namespace sim
