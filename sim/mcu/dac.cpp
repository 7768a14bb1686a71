// DAC1's register map: one handler per register, the data views decoded in
// one place, and the faults for what the model does not honour.
#include "dac.h"

#include <cstdio>
#include <utility>

namespace sim {
namespace {

// Data register offsets run in steps of 4 from kDhr12r1 to kDhr8rd, and the helpers below compute
// channel and layout from that spacing, so only the first of each group is named.
constexpr uint32_t kCr = 0x00, kSwtrgr = 0x04, kDhr12r1 = 0x08, kDhr12r2 = 0x14, kDhr12rd = 0x20,
                   kDhr8rd = 0x28, kDor1 = 0x2C, kDor2 = 0x30, kSr = 0x34, kCcr = 0x38, kMcr = 0x3C,
                   kStr1 = 0x40, kStmodr = 0x48;

// Per channel, in its half of CR (channel 2 sits 16 bits higher).
constexpr uint32_t kCrEn = 1u << 0, kCrTen = 1u << 1, kCrTsel = 0xFu << 2, kCrWave = 3u << 6,
                   kCrDmaen = 1u << 12, kCrDmaudrie = 1u << 13, kCrCen = 1u << 14;
// Bits 15 and 31 are left out, so a write never sets them in cr_.
constexpr uint32_t kCrStored = 0x7FFF7FFFu;
// Setting one of these raises a fault, but the bit is stored all the same and reads back.
constexpr uint32_t kCrUnmodelled = kCrWave | kCrDmaen | kCrDmaudrie | kCrCen;

// MCR: MODEx, DMADOUBLEx, SINFORMATx per channel, HFSEL shared.
constexpr uint32_t kMcrMode = 7u, kMcrSinformat = 1u << 9, kMcrHfsel = 3u << 14;
// Bits 0 to 2, 8 and 9 for channel 1, the same 16 higher for channel 2, and HFSEL in bits 14 and
// 15; the rest of a write is dropped.
constexpr uint32_t kMcrStored = 0x0307C307u;
constexpr uint32_t kModeInternalOnly = 3u, kModeSampleHold = 4u;

constexpr uint32_t kSrDacRdy = 1u << 11;
constexpr uint32_t kSwtrgrSawtooth = 3u << 16;
constexpr uint32_t kCcrStored = 0x001F001Fu;

// The three layouts a pair of 12-bit values is written in: 12-bit right
// aligned at bits 0 and 16, 12-bit left aligned at bits 4 and 20, 8-bit right
// aligned at bits 0 and 8 (the 8 bits are the top of the 12-bit value).
// A channel's own registers pair its value with the double-data value; the
// dual registers pair channel 1 with channel 2.
enum class Layout { Right12, Left12, Right8 };

// Returns the value from the low bits first. An 8-bit value is widened with four zero bits: 0xAB
// becomes 0xAB0.
std::pair<uint32_t, uint32_t> decode(Layout layout, uint32_t v) {
  switch (layout) {
    case Layout::Right12:
      return {v & 0xFFFu, (v >> 16) & 0xFFFu};
    case Layout::Left12:
      return {(v >> 4) & 0xFFFu, (v >> 20) & 0xFFFu};
    case Layout::Right8:
      return {(v & 0xFFu) << 4, ((v >> 8) & 0xFFu) << 4};
  }
  return {};
}

// Reverses decode, except that Right8 loses the low four bits: a stored 0xABC reads back as 0xAB.
// Both values must fit in 12 bits, or they would run out of their fields.
uint32_t encode(Layout layout, uint32_t low, uint32_t high) {
  switch (layout) {
    case Layout::Right12:
      return low | high << 16;
    case Layout::Left12:
      return low << 4 | high << 20;
    case Layout::Right8:
      return low >> 4 | (high >> 4) << 8;
  }
  return 0;
}

// Offsets DHR12R1 to DHR8R2: channel and layout.
int data_channel(uint32_t offset) {
  return offset < kDhr12r2 ? 0 : 1;
}
// The registers repeat the order of the enumerators, so the position modulo 3 gives the layout:
// 0x18 yields 16 / 4 % 3 = 1, Left12. The dual registers start six places on, so the same formula
// fits them.
Layout data_layout(uint32_t offset) {
  return static_cast<Layout>((offset - kDhr12r1) / 4 % 3);
}
bool is_channel_data(uint32_t offset) {
  return offset >= kDhr12r1 && offset < kDhr12rd;
}
bool is_dual_data(uint32_t offset) {
  return offset >= kDhr12rd && offset <= kDhr8rd;
}
// These bounds keep the index (offset - kStr1) / 4 within the three entries of sawtooth_.
bool is_sawtooth(uint32_t offset) {
  return offset >= kStr1 && offset <= kStmodr;
}

}  // namespace

Dac::Dac(const SimContext& context, double vdda_volts) : context_(context), vdda_(vdda_volts) {
  reset();
}

// Listeners and the supply voltage survive a reset. With CR cleared the output falls to 0 V, and
// listeners hear of it if it was not there already.
void Dac::reset() {
  cr_ = ccr_ = mcr_ = 0;
  channels_ = {};
  sawtooth_ = {};
  update_output();
}

void Dac::set_vdda(double volts) {
  vdda_ = volts;
  update_output();
}

uint32_t Dac::read(uint32_t offset, unsigned) {
  if (is_channel_data(offset)) {
    const Channel& c = channels_[data_channel(offset)];
    return encode(data_layout(offset), c.dhr, c.dhrb);
  }
  if (is_dual_data(offset)) {
    return encode(data_layout(offset), channels_[0].dhr, channels_[1].dhr);
  }
  if (is_sawtooth(offset)) return sawtooth_[(offset - kStr1) / 4];
  switch (offset) {
    case kCr:
      return cr_;
    case kSwtrgr:
      return 0;  // the trigger bits clear as soon as they act
    case kDor1:
      return channels_[0].dor;
    case kDor2:
      return channels_[1].dor;
    case kSr:
      return read_sr();
    case kCcr:
      return ccr_;
    case kMcr:
      return mcr_;
    default:
      context_.fault("unmodelled-register", name() + " read offset " + hex_text(offset));
      return 0;
  }
}

// Accepted writes all end in update_output, which works out whether the voltage moved; the refused
// ones return early because they changed nothing.
void Dac::write(uint32_t offset, uint32_t value, unsigned) {
  if (is_channel_data(offset)) {
    const int channel = data_channel(offset);
    // A write to a channel's own register replaces dhrb too, with 0 if the upper field is clear; a
    // dual write leaves dhrb alone.
    const auto [dhr, dhrb] = decode(data_layout(offset), value);
    channels_[channel].dhr = dhr;
    channels_[channel].dhrb = dhrb;
    follow_data(channel);
  } else if (is_dual_data(offset)) {
    const auto [dhr1, dhr2] = decode(data_layout(offset), value);
    channels_[0].dhr = dhr1;
    channels_[1].dhr = dhr2;
    follow_data(0);
    follow_data(1);
  } else if (is_sawtooth(offset)) {
    sawtooth_[(offset - kStr1) / 4] = value;
  } else {
    switch (offset) {
      case kCr:
        write_cr(value);
        break;
      case kSwtrgr:
        write_swtrgr(value);
        break;
      case kDor1:
      case kDor2:
        context_.fault("read-only-register", name() + " DOR written");
        return;
      case kSr:
        break;  // only the DMA underrun flags clear by writing 1; they never rise here
      case kCcr:
        ccr_ = value & kCcrStored;
        break;
      case kMcr:
        write_mcr(value);
        break;
      default:
        context_.fault("unmodelled-register", name() + " write offset " + hex_text(offset));
        return;
    }
  }
  update_output();
}

void Dac::write_cr(uint32_t value) {
  value &= kCrStored;
  for (int channel = 0; channel < 2; ++channel) {
    const uint32_t bits = (value >> (16 * channel)) & 0xFFFFu;
    // The trigger selection counts only while TEN is set; a selection of 0 is the software
    // trigger.
    const bool hardware_trigger = (bits & kCrTen) && (bits & kCrTsel);
    if ((bits & kCrUnmodelled) || hardware_trigger || (channel == 1 && (bits & kCrEn))) {
      context_.fault("unmodelled-feature", name() + " CR " + hex_text(value));
    }
  }
  // cr_ must be set before follow_data, which reads the new TEN bits: clearing TEN lets DOR take
  // up a value that was waiting in DHR.
  cr_ = value;
  follow_data(0);
  follow_data(1);
}

void Dac::write_mcr(uint32_t value) {
  value &= kMcrStored;
  for (int channel = 0; channel < 2; ++channel) {
    const unsigned shift = 16 * channel;
    const uint32_t mode = (value >> shift) & kMcrMode;
    if ((channel_cr(channel) & kCrEn) && mode != channel_mode(channel)) {
      context_.fault("locked-field", name() + " MCR mode changed while the channel is enabled");
      // Only the mode bits go back to their old value; the other fields of the same write still
      // take effect.
      value = (value & ~(kMcrMode << shift)) | (mcr_ & (kMcrMode << shift));
    }
    if (mode >= kModeSampleHold || (value & (kMcrSinformat << shift))) {
      context_.fault("unmodelled-feature", name() + " MCR " + hex_text(value));
    }
  }
  if ((value & kMcrHfsel) == kMcrHfsel) {
    context_.fault("reserved-value", name() + " MCR.HFSEL = 11; kept");
    value = (value & ~kMcrHfsel) | (mcr_ & kMcrHfsel);
  }
  mcr_ = value;
}

void Dac::write_swtrgr(uint32_t value) {
  if (value & kSwtrgrSawtooth)
    context_.fault("unmodelled-feature", name() + " SWTRGR " + hex_text(value));
  for (int channel = 0; channel < 2; ++channel) {
    const uint32_t bits = channel_cr(channel);
    const bool software_trigger = (bits & kCrTen) && (bits & kCrTsel) == 0;
    // Bit 0 triggers channel 1 and bit 1 channel 2, so writing 3 loads both if both have TEN set
    // and TSEL 0. Otherwise the bit has no effect.
    if (software_trigger && (value & (1u << channel))) {
      channels_[channel].dor = channels_[channel].dhr;
    }
  }
}

// With TEN set the new data stays in DHR until write_swtrgr loads it.
void Dac::follow_data(int channel) {
  if ((channel_cr(channel) & kCrTen) == 0) channels_[channel].dor = channels_[channel].dhr;
}

uint32_t Dac::read_sr() const {
  uint32_t sr = 0;
  for (int channel = 0; channel < 2; ++channel) {
    // Channel 1 reports in bit 11, channel 2 in bit 27.
    if (channel_cr(channel) & kCrEn) sr |= kSrDacRdy << (16 * channel);
  }
  return sr;
}

void Dac::update_output() {
  // Masking with 3 ignores the sample-and-hold bit, so mode 7 is cut off from the pin just like
  // mode 3.
  const bool to_pin = (channel_cr(0) & kCrEn) && (channel_mode(0) & 3u) != kModeInternalOnly;
  // With a 3.3 V supply, DOR = 2048 gives 1.65 V; the largest code, 4095, stays one step below the
  // supply.
  const double volts = to_pin ? static_cast<double>(channels_[0].dor) / 4096.0 * vdda_ : 0.0;
  if (volts == output_volts_) return;
  // Stored before the calls, so a listener that asks output_volts() gets the new voltage.
  output_volts_ = volts;
  for (auto& listener : listeners_) listener(volts);
}

}  // namespace sim
