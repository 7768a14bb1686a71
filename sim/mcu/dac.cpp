// DAC1's register map: one handler per register, the data views decoded in
// one place, and the faults for what the model does not honour.
#include "dac.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "g431_facts.h"

namespace sim {
namespace {

using chip_facts::field;
using chip_facts::FieldFact;

constexpr uint32_t offset_of(const char* reg) {
  return chip_facts::reg("DAC1", reg).offset;
}
constexpr uint32_t bits(const char* reg, const char* name) {
  return field("DAC1", reg, name).mask();
}
constexpr uint32_t mode(const char* name) {
  return chip_facts::selection("DAC1", "MCR", "MODE1", name);
}

constexpr uint32_t kCr = offset_of("CR"), kSwtrgr = offset_of("SWTRGR"),
                   kDhr12r1 = offset_of("DHR12R1"), kDhr8rd = offset_of("DHR8RD"),
                   kDor1 = offset_of("DOR1"), kDor2 = offset_of("DOR2"), kSr = offset_of("SR"),
                   kCcr = offset_of("CCR"), kMcr = offset_of("MCR");

// Channel 2's bits in CR, SR, MCR and SWTRGR sit where channel 1's do, shifted.
constexpr unsigned kChannelShift =
    field("DAC1", "CR", "EN2").offset - field("DAC1", "CR", "EN1").offset;
// With EN1 at bit 0 and EN2 at bit 16 the shift is 16 and this mask 0xFFFF: one channel's half of
// a register once it has been shifted down.
constexpr uint32_t kChannelBits = (1u << kChannelShift) - 1;
// The handlers reach channel 2 by shifting channel 1's masks, so the build stops here if the
// register facts ever disagree with that.
static_assert(bits("CR", "CEN2") == bits("CR", "CEN1") << kChannelShift);
static_assert(bits("SR", "DAC2RDY") == bits("SR", "DAC1RDY") << kChannelShift);
static_assert(bits("MCR", "MODE2") == bits("MCR", "MODE1") << kChannelShift);
static_assert(bits("MCR", "SINFORMAT2") == bits("MCR", "SINFORMAT1") << kChannelShift);
// SWTRGR has the two trigger bits side by side: one place per channel, not kChannelShift.
// write_swtrgr depends on it when it shifts by the channel number.
static_assert(bits("SWTRGR", "SWTRIG2") == bits("SWTRGR", "SWTRIG1") << 1);

// Per channel, in its part of CR.
constexpr uint32_t kCrEn = bits("CR", "EN1"), kCrTen = bits("CR", "TEN1"),
                   kCrTsel = bits("CR", "TSEL1");
// write_cr masks with this, so bits that belong to no field read back as 0.
constexpr uint32_t kCrStored = chip_facts::field_bits("DAC1", "CR");
// Wave generation, DMA and its underrun interrupt, calibration.
constexpr uint32_t kCrUnmodelled =
    bits("CR", "WAVE1") | bits("CR", "DMAEN1") | bits("CR", "DMAUDRIE1") | bits("CR", "CEN1");

// MCR: MODEx, DMADOUBLEx, SINFORMATx per channel, HFSEL shared.
constexpr FieldFact kMcrMode = field("DAC1", "MCR", "MODE1");
constexpr FieldFact kMcrHfsel = field("DAC1", "MCR", "HFSEL");
constexpr uint32_t kMcrSinformat = bits("MCR", "SINFORMAT1");
constexpr uint32_t kMcrStored = chip_facts::field_bits("DAC1", "MCR");
// The modes from SAMPLE_HOLD_PIN_BUFFERED on are the normal ones with sample and
// hold; the internal-only connection of either has no path to the pin.
constexpr uint32_t kModeInternalOnly = mode("INTERNAL_UNBUFFERED"),
                   kModeSampleHold = mode("SAMPLE_HOLD_PIN_BUFFERED");
// update_output clears the sample-and-hold bit and compares the rest with the internal-only mode,
// which works only if the two share no bit. With 3 and 4, mode 7 reduces to 3 and is recognised as
// internal-only too.
static_assert(kModeInternalOnly < kModeSampleHold && (kModeInternalOnly & kModeSampleHold) == 0);
constexpr uint32_t kHfselHighest = chip_facts::selection("DAC1", "MCR", "HFSEL", "ABOVE_160MHZ");

constexpr uint32_t kSrDacRdy = bits("SR", "DAC1RDY");
constexpr uint32_t kSwtrgrSwtrig = bits("SWTRGR", "SWTRIG1");
constexpr uint32_t kSwtrgrSawtooth = bits("SWTRGR", "SWTRIGB1") | bits("SWTRGR", "SWTRIGB2");
constexpr uint32_t kCcrStored = chip_facts::field_bits("DAC1", "CCR");

// Kept as written, acting on nothing: sample-and-hold timing and sawtooth generation.
constexpr const char* kStoredNames[] = {"SHSR1", "SHSR2", "SHHR", "SHRR", "STR1", "STR2", "STMODR"};
// The position of a name here is also its index in stored_, in reset, read and write alike, so the
// two sizes must agree.
static_assert(std::size(kStoredNames) == Dac::kStoredRegisters);

// Returns the index into stored_, or -1 for a register with behaviour of its own, which read and
// write then look up in their switch.
int stored_index(uint32_t offset) {
  for (size_t i = 0; i < std::size(kStoredNames); ++i) {
    if (offset_of(kStoredNames[i]) == offset) return static_cast<int>(i);
  }
  return -1;
}

// The data holding registers DHR12R1 to DHR8RD, each two values in one of three
// layouts: 12-bit right or left aligned, or 8-bit right aligned, where the 8
// bits are the top of the 12-bit value. A channel's own registers pair its value
// with the double-data value; the dual registers pair channel 1 with channel 2.
struct DataView {
  uint32_t offset;
  int channel;  // -1: both channels
  // For a channel's own register, low goes to its dhr and high to its dhrb; for a dual register,
  // low is channel 1's dhr and high channel 2's.
  FieldFact low, high;
};

constexpr DataView view(const char* reg, int channel, const char* low, const char* high) {
  return {offset_of(reg), channel, field("DAC1", reg, low), field("DAC1", reg, high)};
}

// Entries must stay in address order, one per 32-bit register without a gap, because data_view
// computes the index from the offset instead of searching.
constexpr DataView kDataViews[] = {
    view("DHR12R1", 0, "DACC1DHR", "DACC1DHRB"), view("DHR12L1", 0, "DACC1DHR", "DACC1DHRB"),
    view("DHR8R1", 0, "DACC1DHR", "DACC1DHRB"),  view("DHR12R2", 1, "DACC2DHR", "DACC2DHRB"),
    view("DHR12L2", 1, "DACC2DHR", "DACC2DHRB"), view("DHR8R2", 1, "DACC2DHR", "DACC2DHRB"),
    view("DHR12RD", -1, "DACC1DHR", "DACC2DHR"), view("DHR12LD", -1, "DACC1DHR", "DACC2DHR"),
    view("DHR8RD", -1, "DACC1DHR", "DACC2DHR"),
};
constexpr unsigned kValueBits = field("DAC1", "DHR12R1", "DACC1DHR").width;
static_assert(kDataViews[0].offset == kDhr12r1 &&
              std::size(kDataViews) == (kDhr8rd - kDhr12r1) / 4 + 1);

// Offset 0x0C with DHR12R1 at 0x08 gives index 1, DHR12L1. The division also maps an offset inside
// a word to its register, and the upper bound takes in all four bytes of DHR8RD.
const DataView* data_view(uint32_t offset) {
  if (offset < kDhr12r1 || offset >= kDhr8rd + 4) return nullptr;
  return &kDataViews[(offset - kDhr12r1) / 4];
}

// Scales a field up to the 12-bit value: the 8-bit 0xAB is shifted by 12 - 8 and becomes 0xAB0,
// while a 12-bit field is shifted by 0.
uint32_t take(const FieldFact& f, uint32_t v) {
  return ((v & f.mask()) >> f.offset) << (kValueBits - f.width);
}
// The reverse of take. The low bits that a narrow field cannot hold are dropped, so a value of
// 0xABC reads as 0xAB through an 8-bit view.
uint32_t put(const FieldFact& f, uint32_t value) {
  return f.place(value >> (kValueBits - f.width));
}

std::pair<uint32_t, uint32_t> decode(const DataView& view, uint32_t v) {
  return {take(view.low, v), take(view.high, v)};
}

uint32_t encode(const DataView& view, uint32_t low, uint32_t high) {
  return put(view.low, low) | put(view.high, high);
}

}  // namespace

// The supply must be set before reset(), which already computes the output voltage from it. No
// listener can be registered yet, so none is called.
Dac::Dac(const SimContext& context, double vdda_volts) : context_(context), vdda_(vdda_volts) {
  reset();
}

// Supply and listeners belong to the board and survive a reset. If the pin had a voltage that the
// reset takes away, update_output tells the listeners.
void Dac::reset() {
  cr_ = chip_facts::reg("DAC1", "CR").reset;
  ccr_ = chip_facts::reg("DAC1", "CCR").reset;
  mcr_ = chip_facts::reg("DAC1", "MCR").reset;
  channels_ = {};
  for (size_t i = 0; i < stored_.size(); ++i)
    stored_[i] = chip_facts::reg("DAC1", kStoredNames[i]).reset;
  update_output();
}

// Moving the channel's half down lets kCrEn, kCrTen and kCrTsel serve both channels: with only EN2
// set, channel 0 yields 0 and channel 1 yields the EN1 bit.
uint32_t Dac::channel_cr(int channel) const {
  return (cr_ >> (kChannelShift * channel)) & kChannelBits;
}

uint32_t Dac::channel_mode(int channel) const {
  return ((mcr_ >> (kChannelShift * channel)) & kMcrMode.mask()) >> kMcrMode.offset;
}

void Dac::set_vdda(double volts) {
  vdda_ = volts;
  update_output();
}

// The access width is ignored: the whole register value is returned whatever the size of the
// access.
uint32_t Dac::read(uint32_t offset, unsigned) {
  if (const DataView* view = data_view(offset)) {
    if (view->channel < 0) return encode(*view, channels_[0].dhr, channels_[1].dhr);
    const Channel& c = channels_[view->channel];
    return encode(*view, c.dhr, c.dhrb);
  }
  if (const int stored = stored_index(offset); stored >= 0) return stored_[stored];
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

// Every accepted write ends in update_output, so the pin voltage is computed once, after all state
// has changed. The rejected ones return early, having changed nothing.
void Dac::write(uint32_t offset, uint32_t value, unsigned) {
  if (const DataView* view = data_view(offset)) {
    const auto [low, high] = decode(*view, value);
    // A dual register loads both holding values before either output follows.
    if (view->channel < 0) {
      channels_[0].dhr = low;
      channels_[1].dhr = high;
      follow_data(0);
      follow_data(1);
    } else {
      channels_[view->channel].dhr = low;
      channels_[view->channel].dhrb = high;
      follow_data(view->channel);
    }
  } else if (const int stored = stored_index(offset); stored >= 0) {
    stored_[stored] = value;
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
    const uint32_t bits = (value >> (kChannelShift * channel)) & kChannelBits;
    // TSEL = 0 selects the software trigger, so any other selection with TEN set means a hardware
    // source.
    const bool hardware_trigger = (bits & kCrTen) && (bits & kCrTsel);
    if ((bits & kCrUnmodelled) || hardware_trigger || (channel == 1 && (bits & kCrEn))) {
      context_.fault("unmodelled-feature", name() + " CR " + hex_text(value));
    }
  }
  // CR must be stored before follow_data, which reads TEN from it. Clearing TEN thus passes a
  // holding value still waiting for its trigger to the output at once.
  cr_ = value;
  follow_data(0);
  follow_data(1);
}

void Dac::write_mcr(uint32_t value) {
  value &= kMcrStored;
  for (int channel = 0; channel < 2; ++channel) {
    const unsigned shift = kChannelShift * channel;
    const uint32_t mode_bits = kMcrMode.mask() << shift;
    const uint32_t mode = (value & mode_bits) >> (kMcrMode.offset + shift);
    // Compared with the mode in force, so rewriting the same mode on an enabled channel is no
    // fault.
    if ((channel_cr(channel) & kCrEn) && mode != channel_mode(channel)) {
      context_.fault("locked-field", name() + " MCR mode changed while the channel is enabled");
      // Only this channel's mode bits go back to their old value; the other fields of the same
      // write still take effect.
      value = (value & ~mode_bits) | (mcr_ & mode_bits);
    }
    if (mode >= kModeSampleHold || (value & (kMcrSinformat << shift))) {
      context_.fault("unmodelled-feature", name() + " MCR " + hex_text(value));
    }
  }
  if (((value & kMcrHfsel.mask()) >> kMcrHfsel.offset) > kHfselHighest) {
    context_.fault("reserved-value", name() + " MCR.HFSEL = 11; kept");
    // The old HFSEL is put back in place of the reserved value, and the rest of the write stands.
    value = (value & ~kMcrHfsel.mask()) | (mcr_ & kMcrHfsel.mask());
  }
  mcr_ = value;
}

// Nothing is stored, as the trigger acts within the write. A channel without TEN ignores its bit,
// since its output follows the data already. Writing 3 loads both channels if both wait for the
// software trigger.
void Dac::write_swtrgr(uint32_t value) {
  if (value & kSwtrgrSawtooth)
    context_.fault("unmodelled-feature", name() + " SWTRGR " + hex_text(value));
  for (int channel = 0; channel < 2; ++channel) {
    const uint32_t bits = channel_cr(channel);
    const bool software_trigger = (bits & kCrTen) && (bits & kCrTsel) == 0;
    if (software_trigger && (value & (kSwtrgrSwtrig << channel))) {
      channels_[channel].dor = channels_[channel].dhr;
    }
  }
}

// Has to run after each change of a holding value or of CR. With TEN set, the output value stays
// as it is until write_swtrgr loads it. The pin voltage is left to the caller.
void Dac::follow_data(int channel) {
  if ((channel_cr(channel) & kCrTen) == 0) channels_[channel].dor = channels_[channel].dhr;
}

// Derived from the enable bits at each read, so there is no status to keep in step with CR.
uint32_t Dac::read_sr() const {
  uint32_t sr = 0;
  for (int channel = 0; channel < 2; ++channel) {
    if (channel_cr(channel) & kCrEn) sr |= kSrDacRdy << (kChannelShift * channel);
  }
  return sr;
}

// DOR1 = 2048 at 3.3 V gives 2048 / 4096 x 3.3 = 1.65 V; the highest code, 4095, stays one step
// below the supply.
void Dac::update_output() {
  const bool to_pin =
      (channel_cr(0) & kCrEn) && (channel_mode(0) & ~kModeSampleHold) != kModeInternalOnly;
  const double full_scale = static_cast<double>(1u << kValueBits);
  const double volts = to_pin ? static_cast<double>(channels_[0].dor) / full_scale * vdda_ : 0.0;
  // An exact comparison is enough: the same code and supply give the same double, so writes that
  // leave the voltage alone notify nobody.
  if (volts == output_volts_) return;
  // Stored before the calls, so a listener that asks output_volts() gets the new voltage. A
  // listener must not add another one from here, as that could reallocate the vector being walked.
  output_volts_ = volts;
  for (auto& listener : listeners_) listener(volts);
}

}  // namespace sim
