// Exception entry and return on the emulated core, as its hardware does them,
// and faults. The registers go in and out of the emulator in batches.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "image_core.h"

namespace sim {
namespace {

constexpr int kHardFault = 3;
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kStackAligned = 1u << 9;  // in the stacked xPSR: 4 bytes of padding
constexpr uint32_t kItState = 0x0600FC00u;   // the IT block's condition state in the xPSR
constexpr uint32_t kBasicFrame = 8;          // words
constexpr uint32_t kFpFrame = 26;
constexpr size_t kFpWords = 17;  // S0-S15 and FPSCR, at word 8 of the frame

// Registers by emulator id, read or written in one call each way.
class RegisterBatch {
 public:
  void add(int id, uint32_t value = 0) {
    ids_[size_] = id;
    values_[size_] = value;
    places_[size_] = &values_[size_];
    ++size_;
  }
  void add_fp_registers(const uint32_t* values = nullptr) {
    for (int i = 0; i < 16; ++i) add(UC_ARM_REG_S0 + i, values ? values[i] : 0);
    add(UC_ARM_REG_FPSCR, values ? values[16] : 0);
  }
  void read(uc_struct* uc) { uc_reg_read_batch(uc, ids_, places_, size_); }
  void write(uc_struct* uc) { uc_reg_write_batch(uc, ids_, places_, size_); }
  uint32_t operator[](size_t i) const { return values_[i]; }

 private:
  static constexpr size_t kMost = 40;
  int ids_[kMost] = {};
  uint32_t values_[kMost] = {};
  void* places_[kMost] = {};
  int size_ = 0;
};

}  // namespace

bool ImageCore::push_words(uint32_t address, const uint32_t* words, size_t count) {
  uint8_t* frame = ram_at(address, count * 4);
  if (frame == nullptr) return false;
  writes_.before_store(address - kRamBase, static_cast<unsigned>(count * 4));
  std::memcpy(frame, words, count * 4);
  return true;
}

void ImageCore::enter_exception(int exception) {
  ++skip_context_.disturbances;
  RegisterBatch now;
  for (int id : {UC_ARM_REG_CONTROL, UC_ARM_REG_MSP, UC_ARM_REG_PSP, UC_ARM_REG_R0, UC_ARM_REG_R1,
                 UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC,
                 UC_ARM_REG_XPSR})
    now.add(id);
  now.read(uc_);
  const uint32_t control = now[0];
  const bool thread = !in_handler_mode();
  const bool process_stack = thread && (control & kControlSpsel) != 0;
  const bool fp = (control & kControlFpca) != 0;
  const uint32_t sp = process_stack ? now[2] : now[1];
  const uint32_t words = fp ? kFpFrame : kBasicFrame;
  const bool pad = (sp & 4u) != 0;
  const uint32_t frame = (sp - words * 4) & ~7u;

  uint32_t stacked[kFpFrame] = {};
  for (size_t i = 0; i < kBasicFrame; ++i) stacked[i] = now[3 + i];
  stacked[7] = (stacked[7] & ~kStackAligned) | (pad ? kStackAligned : 0u) | (1u << 24);
  if (fp) {
    RegisterBatch fp_registers;
    fp_registers.add_fp_registers();
    fp_registers.read(uc_);
    for (size_t i = 0; i < kFpWords; ++i) stacked[8 + i] = fp_registers[i];
  }
  if (!push_words(frame, stacked, words)) {
    // The stacking fails: HardFault, and a core that cannot stack for it locks up.
    const std::string detail = "exception frame outside the RAM at " + hex(frame);
    if (exception == kHardFault || (!active_.empty() && active_.back().exception == kHardFault)) {
      controller_.log().fault(controller_.now(), "image-stack", detail);
      halted_ = true;
      return;
    }
    fault("image-stack", detail);
    return;
  }

  const uint32_t exc_return =
      (fp ? 0xFFFFFFE1u : 0xFFFFFFF1u) | (thread ? 0x8u : 0u) | (process_stack ? 0x4u : 0u);
  const uint32_t vector =
      image_.word_at(kFlashBase + 4u * static_cast<uint32_t>(exception)).value_or(0);
  RegisterBatch handler;
  handler.add(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
  handler.add(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));
  handler.add(UC_ARM_REG_LR, exc_return);
  // A frame taken inside an IT block keeps its state for the return, and the
  // handler starts outside any block.
  handler.add(UC_ARM_REG_XPSR, stacked[7] & ~(kItState | kStackAligned));
  handler.add(UC_ARM_REG_IPSR, static_cast<uint32_t>(exception));
  handler.add(UC_ARM_REG_PC, vector | 1u);
  handler.write(uc_);
  controller_.nvic().activate(exception);
  active_.push_back({exception, executed_, 0, it_});
  it_.clear();
  controller_.cpu().run_cycles(controller_.cpu().costs().exception_entry);
}

void ImageCore::return_from_exception(uint32_t exc_return) {
  if (active_.empty()) {
    fault("image-exception-return", "EXC_RETURN " + hex(exc_return) + " in thread mode");
    return;
  }
  ++skip_context_.disturbances;
  const bool process_stack = (exc_return & 0x4u) != 0;
  const bool fp = (exc_return & 0x10u) == 0;
  RegisterBatch now;
  now.add(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
  now.add(UC_ARM_REG_CONTROL);
  now.read(uc_);
  const uint32_t sp = now[0];
  const uint32_t words = fp ? kFpFrame : kBasicFrame;
  uint32_t stacked[kFpFrame] = {};
  const uint8_t* frame = ram_at(sp, words * 4);
  if (frame == nullptr) {
    fault("image-stack", "exception frame outside the RAM at " + hex(sp));
    return;
  }
  std::memcpy(stacked, frame, words * 4);
  const uint32_t xpsr = stacked[7];
  const uint32_t new_sp = sp + words * 4 + ((xpsr & kStackAligned) != 0 ? 4u : 0u);
  const Active done = active_.back();
  active_.pop_back();
  controller_.nvic().deactivate(done.exception);
  const uint64_t spent = executed_ - done.entered_at;
  HandlerLoad& load = load_[static_cast<size_t>(done.exception)];
  ++load.entries;
  load.instructions += spent - done.nested;
  load.most_instructions = std::max(load.most_instructions, spent - done.nested);
  if (!active_.empty()) active_.back().nested += spent;
  it_ = done.it;

  uint32_t control = now[1] & ~(kControlSpsel | kControlFpca);
  if (process_stack) control |= kControlSpsel;
  if (fp) control |= kControlFpca;
  RegisterBatch thread;
  const int basic[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                       UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (size_t i = 0; i < 6; ++i) thread.add(basic[i], stacked[i]);
  if (fp) thread.add_fp_registers(stacked + 8);
  thread.add(UC_ARM_REG_IPSR, xpsr & 0x1FFu);
  thread.add(UC_ARM_REG_CONTROL, control);
  thread.add(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, new_sp);
  thread.add(UC_ARM_REG_XPSR, xpsr & ~kStackAligned);
  thread.add(UC_ARM_REG_PC, stacked[6] | 1u);
  thread.write(uc_);
  controller_.cpu().run_cycles(controller_.cpu().costs().exception_return);
}

void ImageCore::fault(const std::string& code, const std::string& detail) {
  ++skip_context_.disturbances;
  controller_.log().fault(controller_.now(), code, detail);
  if (!active_.empty() && active_.back().exception == kHardFault) {
    halted_ = true;  // a fault in the fault handler: the core locks up
    return;
  }
  enter_exception(kHardFault);
}

}  // namespace sim
