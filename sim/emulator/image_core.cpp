/*
 * Runs a firmware image in Unicorn as the core of a simulated controller. Flash is mapped
 * directly, while RAM and register accesses go through callbacks and a code hook counts
 * instructions before they run. The counts become simulated time in charge_instructions(), which
 * has to run before anything looks at the clock or a register. run_until() starts the emulator
 * again and again; in between, at_instruction() decides whether a deadline, an exception or a skip
 * comes first. reset() loads the stack pointer and the PC from the vector table, so it belongs
 * before the first run.
 */
#include "image_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "double_loads.h"

namespace sim {
namespace {

constexpr uint32_t kPeripheralSize = 0x20000000;  // 0x40000000-0x5FFFFFFF
constexpr uint32_t kSystemSize = 0x00100000;      // 0xE0000000-0xE00FFFFF
constexpr uint32_t kExceptionExit = 8;  // the emulator's number for a branch to EXC_RETURN
constexpr uint64_t kMaxRun = 1u << 20;  // instructions between two looks at the time at most
// Stands for no limit: the instruction count does not get that far in practice.
constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();
constexpr uint8_t kStackPaint = 0xA5;
// The mangled name, as the symbol table holds it. An image without this symbol still runs, but no
// idle entry is marked in it.
constexpr char kIdleStep[] = "_Z12lese_taste_xv";
constexpr char kHeapEnd[] = "_eheap";  // the free stack begins above it

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// The registers the skips compare, in the order of CoreRegisterValues.
constexpr int kStateRegisterIds[kCoreStateRegisters] = {
    UC_ARM_REG_R0,      UC_ARM_REG_R1,        UC_ARM_REG_R2,      UC_ARM_REG_R3,
    UC_ARM_REG_R4,      UC_ARM_REG_R5,        UC_ARM_REG_R6,      UC_ARM_REG_R7,
    UC_ARM_REG_R8,      UC_ARM_REG_R9,        UC_ARM_REG_R10,     UC_ARM_REG_R11,
    UC_ARM_REG_R12,     UC_ARM_REG_SP,        UC_ARM_REG_LR,      UC_ARM_REG_PC,
    UC_ARM_REG_XPSR,    UC_ARM_REG_MSP,       UC_ARM_REG_PSP,     UC_ARM_REG_PRIMASK,
    UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL, UC_ARM_REG_FPSCR,
    UC_ARM_REG_S0,      UC_ARM_REG_S1,        UC_ARM_REG_S2,      UC_ARM_REG_S3,
    UC_ARM_REG_S4,      UC_ARM_REG_S5,        UC_ARM_REG_S6,      UC_ARM_REG_S7,
    UC_ARM_REG_S8,      UC_ARM_REG_S9,        UC_ARM_REG_S10,     UC_ARM_REG_S11,
    UC_ARM_REG_S12,     UC_ARM_REG_S13,       UC_ARM_REG_S14,     UC_ARM_REG_S15,
    UC_ARM_REG_S16,     UC_ARM_REG_S17,       UC_ARM_REG_S18,     UC_ARM_REG_S19,
    UC_ARM_REG_S20,     UC_ARM_REG_S21,       UC_ARM_REG_S22,     UC_ARM_REG_S23,
    UC_ARM_REG_S24,     UC_ARM_REG_S25,       UC_ARM_REG_S26,     UC_ARM_REG_S27,
    UC_ARM_REG_S28,     UC_ARM_REG_S29,       UC_ARM_REG_S30,     UC_ARM_REG_S31};

// What the hook looks at for an instruction with these two first halfwords:
// kWfi, kPrimask, kIt or nothing.
uint8_t kind_of(uint16_t first, uint16_t second) {
  // The results are the bits kWfi, kPrimask and kIt as plain numbers; the static_assert in the
  // constructor keeps them in step with the class.
  if (first == 0xBF30) return 4;                                            // WFI
  if (first == 0xB662) return 2;                                            // CPSIE i
  // The low digit of the first halfword is the source register and the low byte of the second the
  // special register, so F380 8810 (MSR PRIMASK, r0) matches. Writes to other special registers
  // match too, which costs only an extra look.
  if ((first & 0xFFF0) == 0xF380 && (second & 0xFF00) == 0x8800) return 2;  // MSR
  return ItBlock::length_of(first) != 0 ? 1 : 0;
}

uint32_t ram_offset_of_symbol(const ElfImage& image, const char* name, uint32_t ram_base,
                              uint32_t ram_size) {
  const auto symbol = image.symbol(name);
  // A symbol exactly at the end of the RAM is accepted, as an end marker may lie there. A missing
  // or outside one gives the same offset, ram_size, with no RAM above it.
  if (!symbol || symbol->address < ram_base || symbol->address - ram_base > ram_size)
    return ram_size;
  return symbol->address - ram_base;
}

}  // namespace

bool ImageCore::available() {
  return true;
}

std::string ImageCore::hex(uint64_t value) {
  // Room for 0x, the 16 digits of a full 64-bit value and the terminator; shorter values are
  // padded to eight digits.
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

ImageCore::ImageCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config)
    : controller_(controller),
      image_(std::move(image)),
      config_(config),
      flash_(kFlashSize, 0xFF),
      ram_(kRamSize, 0),
      kinds_(kFlashSize / 2, 0),
      writes_(ram_),
      skip_context_{controller_,
                    writes_,
                    ram_,
                    kRamBase,
                    [this](CoreRegisterValues& values) { read_state_registers(values); },
                    config.cycles_per_instruction},
      idle_skip_(skip_context_, ram_offset_of_symbol(image_, kHeapEnd, kRamBase, kRamSize)),
      polling_skip_(skip_context_) {
  static_assert(kIt == 1 && kPrimask == 2 && kWfi == 4, "kind_of() gives these bits");
  for (const ElfImage::Segment& segment : image_.segments()) {
    // Computed in 64 bits, so that offset plus size cannot wrap. A load address below the flash
    // does wrap here, which is why the condition tests it separately.
    const uint64_t offset = uint64_t{segment.load_address} - kFlashBase;
    if (segment.load_address < kFlashBase || offset + segment.bytes.size() > kFlashSize)
      throw std::runtime_error("the image has a segment outside the flash at " +
                               hex(segment.load_address));
    std::ranges::copy(segment.bytes, flash_.begin() + static_cast<ptrdiff_t>(offset));
  }
  mark_special_instructions(0, kFlashSize);
  find_idle_entry();
  idle_skip_.enable(config_.skips.idle_passes);
  polling_skip_.enable(config_.skips.polling);
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_),
        "cannot start the emulator");
  // The model has to be chosen before the first mapping: Unicorn 2 sets its engine up then and
  // takes no other model afterwards.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "no Cortex-M4 in the emulator");
  map_memory();
  // Comes last, so that a setup that throws leaves the controller's exception handling as it was.
  controller_.cpu().set_external_exceptions(true);
}

ImageCore::~ImageCore() {
  controller_.cpu().set_external_exceptions(false);
  if (uc_ != nullptr) uc_close(uc_);
}

void ImageCore::map_memory() {
  // The emulator works on the bytes of flash_ itself, so the vector must not be resized while the
  // mapping lasts. Without write permission, a store by the code into flash is an error.
  check(uc_mem_map_ptr(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
        "flash");
  // RAM as an I/O window on the same bytes: Unicorn 2.0.1 sends every store to
  // mapped RAM through its check for translated code, which costs more than
  // the call of a callback for each load and store.
  check(uc_mmio_map(uc_, kRamBase, kRamSize, on_ram_read, this, on_ram_write, this), "RAM");
  // The callbacks get only an offset into the window; the Window passed along supplies the base
  // address and the core.
  check(uc_mmio_map(uc_, peripherals_.base, kPeripheralSize, on_mmio_read, &peripherals_,
                    on_mmio_write, &peripherals_),
        "peripherals");
  check(
      uc_mmio_map(uc_, system_.base, kSystemSize, on_mmio_read, &system_, on_mmio_write, &system_),
      "system control space");
  uc_hook hook;
  // A begin above the end (1, 0) makes Unicorn call the hook for every address.
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0),
        "code hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0),
        "interrupt hook");
}

void ImageCore::mark_special_instructions(size_t from, size_t to) {
  // from and to are byte offsets, the index counts halfwords. The last halfword of the flash has
  // no successor to read and keeps the kind 0.
  for (size_t i = from / 2; i + 1 < kinds_.size() && i <= to / 2; ++i) {
    uint16_t first, second;
    std::memcpy(&first, flash_.data() + 2 * i, 2);
    std::memcpy(&second, flash_.data() + 2 * i + 2, 2);
    // Watches and the idle entry belong to the address, not to the code there, so they survive
    // reprogramming.
    kinds_[i] =
        static_cast<uint8_t>((kinds_[i] & (kWatched | kIdleEntry)) | kind_of(first, second));
  }
}

void ImageCore::find_idle_entry() {
  const auto entry = image_.symbol(kIdleStep);
  if (!entry) return;
  // The symbol of a Thumb function has bit 0 set, while the hook reports the even address.
  const uint32_t address = entry->address & ~1u;
  if (address < kFlashBase || address - kFlashBase >= kFlashSize) return;
  kinds_[(address - kFlashBase) / 2] |= kIdleEntry;
}

void ImageCore::reset() {
  std::ranges::fill(ram_, 0);
  // The first word of the vector table is the initial stack pointer; the second, used below for
  // the PC, is the reset handler.
  stack_top_ = image_.word_at(kFlashBase).value_or(kRamBase + kRamSize);
  const auto bss_end = image_.symbol("_ebss");
  // Without the symbol the painted range is empty, and deepest_stack() then gives 0.
  paint_from_ = bss_end ? bss_end->address : stack_top_;
  if (paint_from_ >= kRamBase && stack_top_ <= kRamBase + kRamSize && paint_from_ < stack_top_)
    std::fill(ram_.begin() + (paint_from_ - kRamBase), ram_.begin() + (stack_top_ - kRamBase),
              kStackPaint);
  active_.clear();
  load_.assign(kExceptionCount, {});
  counted_from_ = 0;
  executed_ = charged_ = 0;
  it_.clear();
  waiting_ = halted_ = false;
  emulator_exception_ = -1;
  writes_.mark({});
  idle_skip_.reset();
  polling_skip_.reset();
  ++skip_context_.disturbances;
  const uint32_t zero = 0;
  // A CONTROL of 0 also selects the main stack, so the MSP set below is the stack the code starts
  // on.
  for (int id : {UC_ARM_REG_CONTROL, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_PSP})
    set_reg(id, zero);
  set_reg(UC_ARM_REG_IPSR, 0);
  set_reg(UC_ARM_REG_MSP, stack_top_);
  set_reg(UC_ARM_REG_PC, image_.word_at(kFlashBase + 4).value_or(0) | 1u);
}

SkipCounts ImageCore::skip_counts() const {
  return {.passes = idle_skip_.passes(),
          .polls = polling_skip_.polls(),
          .idle_steps = idle_skip_.entries(),
          .blind_entries = 0};
}

void ImageCore::clear_load() {
  load_.assign(kExceptionCount, {});
  // Handlers still active are treated as entered just now with nothing nested, so the instructions
  // they ran before the clearing do not count in the new period.
  counted_from_ = executed_;
  for (Active& a : active_) {
    a.entered_at = executed_;
    a.nested = 0;
  }
}

uint32_t ImageCore::deepest_stack() const {
  // The stack grows down, so the lowest byte that lost its paint marks the deepest use. With a top
  // of 0x20008000 and the first changed byte at 0x20007F00, the result is 256.
  for (uint32_t at = paint_from_; at < stack_top_; ++at)
    if (ram_[at - kRamBase] != kStackPaint) return stack_top_ - at;
  return 0;
}

uint32_t ImageCore::reg(int id) const {
  uint32_t value = 0;
  uc_reg_read(uc_, id, &value);
  return value;
}

void ImageCore::set_reg(int id, uint32_t value) {
  uc_reg_write(uc_, id, &value);
}

void ImageCore::read_state_registers(CoreRegisterValues& values) const {
  void* places[kCoreStateRegisters];
  for (size_t i = 0; i < kCoreStateRegisters; ++i) places[i] = &values[i];
  // The cast only satisfies the signature of the C function, which reads the ids and does not
  // change them.
  uc_reg_read_batch(uc_, const_cast<int*>(kStateRegisterIds), places, kCoreStateRegisters);
}

bool ImageCore::read_memory(uint32_t address, void* out, size_t size) const {
  const auto copy = [&](const std::vector<uint8_t>& memory, uint32_t base) {
    // The sum is taken in 64 bits, so a huge size cannot wrap past the test. A range that runs out
    // of one memory fails as a whole; nothing is copied in part.
    if (address < base || address - base + uint64_t{size} > memory.size()) return false;
    std::memcpy(out, memory.data() + (address - base), size);
    return true;
  };
  return copy(ram_, kRamBase) || copy(flash_, kFlashBase);
}

bool ImageCore::write_memory(uint32_t address, const void* bytes, size_t size) {
  uint8_t* target = ram_at(address, size);
  if (target == nullptr) return false;
  // The tracker has to hear of the store before the bytes change, as in on_ram_write(). Data
  // watches are not called from here.
  writes_.before_store(address - kRamBase, static_cast<unsigned>(size));
  std::memcpy(target, bytes, size);
  ++skip_context_.disturbances;
  return true;
}

void ImageCore::watch_entry(uint32_t address, EntryWatch reached) {
  address &= ~1u;
  if (address < kFlashBase || address - kFlashBase >= kFlashSize)
    throw std::out_of_range("no flash at " + hex(address) + " to watch");
  kinds_[(address - kFlashBase) / 2] |= kWatched;
  // A second watch on the same address replaces the first.
  watches_[address] = std::move(reached);
}

bool ImageCore::program_flash(uint32_t address, const void* bytes, size_t size) {
  if (address < kFlashBase || address - kFlashBase + uint64_t{size} > flash_.size()) return false;
  std::memcpy(flash_.data() + (address - kFlashBase), bytes, size);
  mark_special_instructions(address - kFlashBase, address - kFlashBase + size);
  // What the skips learnt of the code holds no more.
  idle_skip_.reset();
  polling_skip_.reset();
  ++skip_context_.disturbances;
  // The emulator keeps translated code and would go on running the old instructions. If dropping
  // it fails, the result is false although the bytes have already been written.
  return uc_ctl_remove_cache(uc_, address, address + size) == UC_ERR_OK;
}

namespace {
int register_id(unsigned index) {
  if (index > 15) throw std::out_of_range("no core register r" + std::to_string(index));
  if (index <= 12) return UC_ARM_REG_R0 + static_cast<int>(index);
  return index == 13 ? UC_ARM_REG_SP : index == 14 ? UC_ARM_REG_LR : UC_ARM_REG_PC;
}
}  // namespace

uint32_t ImageCore::core_register(unsigned index) const {
  return reg(register_id(index));
}

void ImageCore::set_core_register(unsigned index, uint32_t value) {
  // Bit 0 of the PC selects Thumb state, the only one a Cortex-M has: 0x08000100 is written as
  // 0x08000101.
  set_reg(register_id(index), index == 15 ? value | 1u : value);
}

uint64_t ImageCore::run_instructions(uint64_t count) {
  // run_until() leaves taking_exceptions_ off, so no exception is taken and nothing is skipped
  // here, though time is still charged. The result falls short of count when a WFI or an error
  // ends the run, and can exceed it when the limit falls inside an IT block, where no stop is
  // made.
  const uint64_t before = executed_;
  run_end_at_ = executed_ + count;
  due_at_ = kNoEnd;
  attention_ = false;
  update_check();
  run_emulator();
  return executed_ - before;
}

void ImageCore::charge_instructions() {
  // Only what ran since the last charge is billed, so calling this again at once costs no time.
  // With 2 cycles per instruction, 100 new instructions advance the clock by 200 cycles.
  const uint64_t ran = executed_ - charged_;
  charged_ = executed_;
  if (ran != 0) controller_.cpu().run_cycles(ran * config_.cycles_per_instruction);
}

void ImageCore::take_skipped(uint64_t instructions) {
  executed_ += instructions;
  charged_ += instructions;  // the skip charged their time
}

// ---------------------------------------------------------------- the hooks

void ImageCore::on_code(uc_struct*, uint64_t address, uint32_t, void* self) {
  ImageCore& core = *static_cast<ImageCore*>(self);
  const uint64_t halfword = (address - kFlashBase) / 2;
  // The short path for ordinary instructions, taken before check_at_ and where no kind is marked.
  // An address below the flash wraps to a huge index and so fails the size test instead of reading
  // outside kinds_.
  if (core.executed_ < core.check_at_ && halfword < core.kinds_.size() &&
      core.kinds_[halfword] == 0) [[likely]] {
    ++core.executed_;
    return;
  }
  core.at_instruction(address);
}

void ImageCore::at_instruction(uint64_t address) {
  const uint64_t halfword = (address - kFlashBase) / 2;
  const uint8_t kind = halfword < kinds_.size() ? kinds_[halfword] : 0;
  const ItBlock::Step step = it_.reach(static_cast<uint32_t>(address));
  executed_ += step.passed;
  // Inside an IT block the run goes on regardless: deadline, exceptions and idle skip wait until
  // it is over. An instruction refused here is neither counted nor reported to its watch, as the
  // hook sees it again when the code comes back to it.
  if (!step.inside && !instruction_may_run(kind)) return;
  if ((kind & kWatched) != 0) {
    // Called before the instruction runs. The callback may change memory or registers, hence the
    // disturbance and the new look.
    watches_.at(static_cast<uint32_t>(address))();
    ++skip_context_.disturbances;
    look_before_next();
  }
  after_instruction(address, kind);
}

bool ImageCore::instruction_may_run(uint8_t kind) {
  if (taking_exceptions_ && (attention_ || executed_ >= due_at_)) {
    attention_ = false;
    // The clock lags behind the instruction count until this call; the deadline test needs it up
    // to date. The deadline goes first, so an exception that becomes due with it is left to the
    // next run.
    charge_instructions();
    if (controller_.now() >= deadline_) {
      stop_here();
      return false;
    }
    if (controller_.nvic().any_pending_enabled()) {
      const bool primask = (reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
      controller_.cpu().set_primask(primask);
      if (auto exception = controller_.nvic().next_to_take(primask)) {
        enter_exception(*exception);  // the emulator goes on at the handler
        look_before_next();
        if (halted_) stop_here();  // it could not stack: locked up
        return false;
      }
    }
    due_at_ = executed_ + instructions_until_due();
  }
  if (executed_ >= run_end_at_) {
    stop_here();
    return false;
  }
  // Only thread mode may skip an idle pass. The skip moves the clock itself, so the distance to
  // the next event has to be worked out again afterwards.
  if ((kind & kIdleEntry) != 0 && taking_exceptions_ && !in_handler_mode()) {
    charge_instructions();
    const uint64_t skipped = idle_skip_.at_entry(executed_);
    take_skipped(skipped);
    if (skipped != 0) due_at_ = executed_ + instructions_until_due();
  }
  return true;
}

void ImageCore::after_instruction(uint64_t address, uint8_t kind) {
  // The hook runs ahead of the instruction, so this counts one that is about to execute; a
  // register access it makes is therefore charged with its own cost included.
  ++executed_;
  ran_wfi_ = (kind & kWfi) != 0;
  if ((kind & (kPrimask | kWfi)) != 0) {
    // After CPSIE or MSR an interrupt may be due at once; after a WFI the
    // emulator halts by itself.
    if (ran_wfi_) ++skip_context_.disturbances;
    look_before_next();
  }
  if ((kind & kIt) != 0) {
    const size_t at = address - kFlashBase;
    uint16_t it = 0;
    // Eight halfwords hold the longest block, four instructions of four bytes each. Near the end
    // of the flash fewer are copied and the rest stays zero.
    uint16_t code[8] = {};
    std::memcpy(&it, flash_.data() + at, 2);
    std::memcpy(code, flash_.data() + at + 2, std::min(sizeof code, flash_.size() - at - 2));
    it_.start(static_cast<uint32_t>(address), ItBlock::length_of(it), code);
  }
  update_check();
}

void ImageCore::stop_here() {
  stopped_ = true;
  uc_emu_stop(uc_);  // the instruction hooked does not run
}

void ImageCore::on_interrupt(uc_struct* uc, uint32_t number, void* self) {
  ImageCore& core = *static_cast<ImageCore*>(self);
  if (number == kExceptionExit) {
    core.charge_instructions();
    // The PC has lost bit 0 of the EXC_RETURN value: a branch to 0xFFFFFFF9 shows up as
    // 0xFFFFFFF8, so the bit is put back.
    core.return_from_exception(core.reg(UC_ARM_REG_PC) | 1u);
    core.look_before_next();
    if (core.halted_) uc_emu_stop(uc);
  } else {
    // Only noted here; run_until() reports it once the emulator has returned.
    core.emulator_exception_ = static_cast<int>(number);
    uc_emu_stop(uc);
  }
}

uint64_t ImageCore::on_mmio_read(uc_struct*, uint64_t offset, unsigned size, void* window) {
  auto* w = static_cast<Window*>(window);
  ImageCore& core = *w->core;
  // The register must be read at the time the access happens, so the instructions up to and
  // including this one are charged first.
  core.charge_instructions();
  const uint32_t address = w->base + static_cast<uint32_t>(offset);
  const uint32_t value = core.controller_.read(address, size);
  ++core.skip_context_.accesses;
  core.idle_skip_.read(address, size, value);
  // A recognised polling loop may jump ahead in time here. The jump is added to the count before
  // after_access(), which measures the distance to the next event from the new time.
  if (core.taking_exceptions_ && !core.it_.active())
    core.take_skipped(core.polling_skip_.after_read(address, size, value, core.executed_));
  core.after_access();
  return value;
}

void ImageCore::on_mmio_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value,
                              void* window) {
  auto* w = static_cast<Window*>(window);
  ImageCore& core = *w->core;
  core.charge_instructions();
  core.controller_.write(w->base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value),
                         size);
  ++core.skip_context_.accesses;
  ++core.skip_context_.disturbances;
  core.after_access();
}

// After a register access: an interrupt it made pending, or the deadline its
// cost reached, is looked at before the next instruction; else the next look
// is where time reaches the next event, which the access may have moved.
void ImageCore::after_access() {
  // run_instructions() has no deadline, so its due_at_ has to stay at kNoEnd.
  if (!taking_exceptions_) return;
  if (controller_.nvic().any_pending_enabled() || controller_.now() >= deadline_) {
    look_before_next();
  } else {
    due_at_ = executed_ + instructions_until_due();
    update_check();
  }
}

uint64_t ImageCore::on_ram_read(uc_struct*, uint64_t offset, unsigned size, void* self) {
  auto* core = static_cast<ImageCore*>(self);
  uint64_t value = 0;
  std::memcpy(&value, core->ram_.data() + offset, size);
  // code_loads() decodes the instruction, which is slow, so it is asked only once the tracker says
  // the load touches the free stack.
  if (core->writes_.loads_free_stack(static_cast<uint32_t>(offset), size) &&
      core->code_loads(kRamBase + static_cast<uint32_t>(offset), size))
    core->writes_.before_free_stack_load(static_cast<uint32_t>(offset), size);
  if (!core->data_watches_.empty()) [[unlikely]]
    core->data_touched({kRamBase + static_cast<uint32_t>(offset), size, false, value});
  return value;
}

void ImageCore::on_ram_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value,
                             void* self) {
  auto* core = static_cast<ImageCore*>(self);
  // Before the copy, while the old bytes are still there; a data watch is called after it and
  // finds the new ones in RAM.
  core->writes_.before_store(static_cast<uint32_t>(offset), size);
  std::memcpy(core->ram_.data() + offset, &value, size);
  if (!core->data_watches_.empty()) [[unlikely]]
    core->data_touched({kRamBase + static_cast<uint32_t>(offset), size, true, value});
}

bool ImageCore::code_loads(uint32_t address, unsigned size) const {
  const uint32_t pc = reg(UC_ARM_REG_PC);  // the hook keeps it at the loading instruction
  uint16_t code[2] = {};
  // When in doubt the load counts as the code's own: unreadable code and anything but a load of
  // doubles give true. For a double at 0x20000104, four bytes asked for at 0x20000100 give false
  // and those at 0x20000108 true.
  if (!read_memory(pc, code, sizeof code)) return true;
  const auto base = doubles_load_base(code[0], code[1]);
  if (!base) return true;
  // A base of r15 reads as the instruction's address plus 4, rounded down to a word: at 0x08000102
  // it is 0x08000104.
  const uint32_t value = *base == 15 ? (pc + 4) & ~3u : reg(register_id(*base));
  return doubles_loaded(code[0], code[1], value).overlaps(address, size);
}

void ImageCore::watch_data(uint32_t address, uint32_t size, DataWatch touched) {
  if (size == 0 || ram_at(address, size) == nullptr)
    throw std::out_of_range("no RAM at " + hex(address) + " to watch");
  data_watches_.push_back({address, size, std::move(touched)});
}

void ImageCore::data_touched(const DataAccess& access) {
  // A callback must not call watch_data(): growing the vector would invalidate this loop.
  for (const WatchedData& watch : data_watches_) {
    // Both ranges exclude their end. For a watch of 4 bytes at 0x20000010, an access of 8 bytes at
    // 0x2000000C touches it and one of 4 bytes does not.
    if (access.address < watch.address + watch.size &&
        watch.address < access.address + access.size) {
      watch.touched(access);
      ++skip_context_.disturbances;
      look_before_next();
    }
  }
}

// ---------------------------------------------------------------- runs

uint64_t ImageCore::instructions_until_due() const {
  const Cpu& cpu = controller_.cpu();
  // Fine time is picoseconds with 32 fractional bits, so that the fraction in the length of a
  // cycle is not lost over many instructions.
  const Cpu::FineTime due = Cpu::FineTime(std::min(controller_.events().next_due(), deadline_))
                            << 32;
  const Cpu::FineTime per = Cpu::FineTime(cpu.cycle_q32()) * config_.cycles_per_instruction;
  const Cpu::FineTime now = cpu.fine_now();
  // With the event already due, or no cycle length to divide by, the next look comes after a
  // single instruction.
  if (per == 0 || due <= now) return 1;
  // Adding per - 1 rounds the division up: with 25 units to go and 10 per instruction, (25 + 9) /
  // 10 gives 3, as two instructions would end too early.
  const Cpu::FineTime ahead = due - now + per - 1;  // to the first boundary at or past it
  // In 64 bits where it fits: the division of 128 bits costs more than the rest.
  const Cpu::FineTime count = (ahead | per) >> 64 == 0
                                  ? static_cast<uint64_t>(ahead) / static_cast<uint64_t>(per)
                                  : ahead / per;
  return static_cast<uint64_t>(std::clamp<Cpu::FineTime>(count, 1, kMaxRun));
}

void ImageCore::run_emulator() {
  stopped_ = false;
  ran_wfi_ = false;
  // No end address, timeout or count is of use here: the run ends by a stop from a hook, a WFI or
  // an error.
  const uc_err err = uc_emu_start(uc_, reg(UC_ARM_REG_PC) | 1u, 0, 0, 0);
  // The emulator halts by itself after a WFI.
  waiting_ = ran_wfi_;
  charge_instructions();
  if (err != UC_ERR_OK)
    fault("image-fault", std::string(uc_strerror(err)) + " at pc " + hex(reg(UC_ARM_REG_PC)));
}

void ImageCore::wait_for_interrupt(Picoseconds deadline) {
  Cpu& cpu = controller_.cpu();
  // Leaps from event to event, as only an event can make an interrupt pending while the core
  // sleeps. PRIMASK plays no part: a masked interrupt ends a WFI too, and the code then goes on
  // behind it without entering the handler.
  while (!controller_.nvic().any_pending_enabled() && controller_.now() < deadline)
    cpu.advance_to(std::min(controller_.events().next_due(), deadline));
}

void ImageCore::run_until(Picoseconds deadline) {
  // The skips get the same deadline, so that they know how far they may jump. The run ends at an
  // instruction boundary, so the clock may stop slightly past it.
  deadline_ = skip_context_.deadline = deadline;
  Cpu& cpu = controller_.cpu();
  while (controller_.now() < deadline) {
    // A locked-up core runs nothing more, but time and the peripherals' events go on.
    if (halted_) {
      cpu.advance_to(deadline);
      break;
    }
    const bool primask = (reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
    cpu.set_primask(primask);
    if (auto exception = controller_.nvic().next_to_take(primask)) {
      waiting_ = false;
      enter_exception(*exception);
      continue;
    }
    if (waiting_) {
      // The wait goes on into the next run when the deadline ended it.
      wait_for_interrupt(deadline);
      waiting_ = !controller_.nvic().any_pending_enabled();
      continue;
    }
    // On until the deadline, a WFI or a fault.
    taking_exceptions_ = true;
    // longest_run limits one start of the emulator, not the whole run: the loop simply starts it
    // again until the deadline.
    run_end_at_ = config_.longest_run == 0 ? kNoEnd : executed_ + config_.longest_run;
    due_at_ = executed_ + instructions_until_due();
    attention_ = false;
    update_check();
    run_emulator();
    taking_exceptions_ = false;
    if (emulator_exception_ >= 0) {
      const int number = emulator_exception_;
      emulator_exception_ = -1;
      fault("image-exception",
            "emulator exception " + std::to_string(number) + " at pc " + hex(reg(UC_ARM_REG_PC)));
    }
  }
}

uint8_t* ImageCore::ram_at(uint32_t address, size_t size) {
  // Null unless the whole range lies in RAM; write_memory() and watch_data() rely on this as their
  // bounds check.
  if (address < kRamBase || address - kRamBase + uint64_t{size} > ram_.size()) return nullptr;
  return ram_.data() + (address - kRamBase);
}

}  // namespace sim
