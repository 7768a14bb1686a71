#include "image_core.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim {
namespace {

constexpr uint32_t kPeripheralSize = 0x20000000;  // 0x40000000-0x5FFFFFFF
constexpr uint32_t kSystemSize = 0x00100000;      // 0xE0000000-0xE00FFFFF
constexpr int kHardFault = 3;
constexpr uint32_t kExceptionExit = 8;  // the emulator's number for a branch to EXC_RETURN
constexpr uint32_t kControlSpsel = 1u << 1;
constexpr uint32_t kControlFpca = 1u << 2;
constexpr uint32_t kStackAligned = 1u << 9;  // in the stacked xPSR: 4 bytes of padding
constexpr uint32_t kItState = 0x0600FC00u;   // the IT block's condition state in the xPSR
constexpr uint32_t kBasicFrame = 8;          // words
constexpr uint32_t kFpFrame = 26;
constexpr uint64_t kMaxRun = 1u << 20;  // instructions per run at most
constexpr uint8_t kStackPaint = 0xA5;

// Thumb encodings that end a run: WFI, CPSIE i, and MSR to a special register.
bool is_special(uint16_t first, uint16_t second) {
  if (first == 0xBF30 || first == 0xB662) return true;
  return (first & 0xFFF0) == 0xF380 && (second & 0xFF00) == 0x8800;
}

// Instructions an IT instruction makes conditional (0 for anything else).
unsigned it_block_length(const uint8_t* code) {
  uint16_t first;
  std::memcpy(&first, code, 2);
  const unsigned mask = first & 0xFu;
  if ((first & 0xFF00u) != 0xBF00u || mask == 0) return 0;
  return 4u - static_cast<unsigned>(std::countr_zero(mask));
}

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

bool ImageCore::available() {
  return true;
}

ImageCore::ImageCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config)
    : controller_(controller),
      image_(std::move(image)),
      config_(config),
      flash_(kFlashSize, 0xFF),
      ram_(kRamSize, 0),
      special_(kFlashSize / 2, false),
      wfi_(kFlashSize / 2, false),
      watched_(kFlashSize / 2, false) {
  for (const ElfImage::Segment& segment : image_.segments()) {
    const uint64_t offset = uint64_t{segment.load_address} - kFlashBase;
    if (segment.load_address < kFlashBase || offset + segment.bytes.size() > kFlashSize)
      throw std::runtime_error("the image has a segment outside the flash at " +
                               hex(segment.load_address));
    std::ranges::copy(segment.bytes, flash_.begin() + static_cast<ptrdiff_t>(offset));
  }
  mark_special_instructions(0, kFlashSize);
  check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_),
        "cannot start the emulator");
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "no Cortex-M4 in the emulator");
  map_memory();
  controller_.cpu().set_external_exceptions(true);
}

ImageCore::~ImageCore() {
  controller_.cpu().set_external_exceptions(false);
  if (uc_ != nullptr) uc_close(uc_);
}

void ImageCore::map_memory() {
  check(uc_mem_map_ptr(uc_, kFlashBase, kFlashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data()),
        "flash");
  // RAM as an I/O window on the same bytes: Unicorn 2.0.1 sends every store to
  // mapped RAM through its check for translated code, which costs more than
  // the call of a callback for each load and store.
  check(uc_mmio_map(uc_, kRamBase, kRamSize, on_ram_read, this, on_ram_write, this), "RAM");
  check(uc_mmio_map(uc_, peripherals_.base, kPeripheralSize, on_mmio_read, &peripherals_,
                    on_mmio_write, &peripherals_),
        "peripherals");
  check(
      uc_mmio_map(uc_, system_.base, kSystemSize, on_mmio_read, &system_, on_mmio_write, &system_),
      "system control space");
  uc_hook hook;
  check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), this, 1, 0),
        "code hook");
  check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), this, 1, 0),
        "interrupt hook");
}

void ImageCore::mark_special_instructions(size_t from, size_t to) {
  for (size_t i = from / 2; i + 1 < special_.size() && i <= to / 2; ++i) {
    uint16_t first, second;
    std::memcpy(&first, flash_.data() + 2 * i, 2);
    std::memcpy(&second, flash_.data() + 2 * i + 2, 2);
    special_[i] = is_special(first, second);
    wfi_[i] = first == 0xBF30;
  }
}

void ImageCore::reset() {
  std::ranges::fill(ram_, 0);
  stack_top_ = image_.word_at(kFlashBase).value_or(kRamBase + kRamSize);
  const auto bss_end = image_.symbol("_ebss");
  paint_from_ = bss_end ? bss_end->address : stack_top_;
  if (paint_from_ >= kRamBase && stack_top_ <= kRamBase + kRamSize && paint_from_ < stack_top_)
    std::fill(ram_.begin() + (paint_from_ - kRamBase), ram_.begin() + (stack_top_ - kRamBase),
              kStackPaint);
  active_.clear();
  load_.assign(kExceptionCount, {});
  counted_from_ = 0;
  executed_ = charged_ = 0;
  waiting_ = exception_exit_ = halted_ = false;
  emulator_exception_ = -1;
  const uint32_t zero = 0;
  for (int id : {UC_ARM_REG_CONTROL, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_PSP})
    set_reg(id, zero);
  set_reg(UC_ARM_REG_IPSR, 0);
  set_reg(UC_ARM_REG_MSP, stack_top_);
  set_reg(UC_ARM_REG_PC, image_.word_at(kFlashBase + 4).value_or(0) | 1u);
}

void ImageCore::clear_load() {
  load_.assign(kExceptionCount, {});
  counted_from_ = executed_;
  for (Active& a : active_) a = {a.exception, executed_, 0};
}

uint32_t ImageCore::deepest_stack() const {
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

bool ImageCore::read_memory(uint32_t address, void* out, size_t size) const {
  const auto copy = [&](const std::vector<uint8_t>& memory, uint32_t base) {
    if (address < base || address - base + uint64_t{size} > memory.size()) return false;
    std::memcpy(out, memory.data() + (address - base), size);
    return true;
  };
  return copy(ram_, kRamBase) || copy(flash_, kFlashBase);
}

bool ImageCore::write_memory(uint32_t address, const void* bytes, size_t size) {
  uint8_t* target = ram_at(address, size);
  if (target == nullptr) return false;
  std::memcpy(target, bytes, size);
  return true;
}

void ImageCore::watch_entry(uint32_t address, EntryWatch reached) {
  address &= ~1u;
  if (address < kFlashBase || address - kFlashBase >= kFlashSize)
    throw std::out_of_range("no flash at " + hex(address) + " to watch");
  watched_[(address - kFlashBase) / 2] = true;
  watches_[address] = std::move(reached);
}

bool ImageCore::program_flash(uint32_t address, const void* bytes, size_t size) {
  if (address < kFlashBase || address - kFlashBase + uint64_t{size} > flash_.size()) return false;
  std::memcpy(flash_.data() + (address - kFlashBase), bytes, size);
  mark_special_instructions(address - kFlashBase, address - kFlashBase + size);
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
  set_reg(register_id(index), index == 15 ? value | 1u : value);
}

uint64_t ImageCore::run_instructions(uint64_t count) {
  const uint64_t before = executed_;
  stop_after_ = count;
  run_emulator();
  return executed_ - before;
}

void ImageCore::charge_instructions() {
  const uint64_t ran = executed_ + hooked_ - charged_;
  charged_ += ran;
  if (ran != 0) controller_.cpu().run_cycles(ran * config_.cycles_per_instruction);
}

void ImageCore::on_code(uc_struct* uc, uint64_t address, uint32_t, void* self) {
  auto* core = static_cast<ImageCore*>(self);
  core->last_hooked_ = address;
  const uint64_t halfword = (address - kFlashBase) / 2;
  // A run restarted inside an IT block would lose its condition state: stops
  // wait for the end of the block.
  const bool inside_it = core->it_remaining_ > 0;
  if (inside_it) {
    --core->it_remaining_;
  } else if (core->stop_requested_ || core->hooked_ >= core->stop_after_) {
    core->stopped_in_hook_ = true;
    uc_emu_stop(uc);  // this instruction does not run
  } else if (halfword < core->flash_.size() / 2) {
    core->it_remaining_ = it_block_length(core->flash_.data() + 2 * halfword);
    if (core->watched_[halfword]) {
      core->watches_.at(static_cast<uint32_t>(address))();
      core->stop_if_watch_pended();
    }
  }
  ++core->hooked_;
  core->ran_wfi_ = core->hooked_wfi_;
  core->hooked_wfi_ = halfword < core->wfi_.size() && core->wfi_[halfword];
  if (halfword < core->special_.size() && core->special_[halfword]) {
    // After a WFI the emulator halts by itself; after CPSIE or MSR an
    // interrupt may be due at once.
    core->stop_requested_ = true;
  }
}

void ImageCore::on_interrupt(uc_struct* uc, uint32_t number, void* self) {
  auto* core = static_cast<ImageCore*>(self);
  if (number == kExceptionExit) {
    core->exception_exit_ = true;
  } else {
    core->emulator_exception_ = static_cast<int>(number);
  }
  uc_emu_stop(uc);
}

uint64_t ImageCore::on_mmio_read(uc_struct*, uint64_t offset, unsigned size, void* window) {
  auto* w = static_cast<Window*>(window);
  ImageCore& core = *w->core;
  core.charge_instructions();
  const uint32_t value = core.controller_.read(w->base + static_cast<uint32_t>(offset), size);
  core.ask_stop_if_due();
  return value;
}

void ImageCore::on_mmio_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value,
                              void* window) {
  auto* w = static_cast<Window*>(window);
  ImageCore& core = *w->core;
  core.charge_instructions();
  core.controller_.write(w->base + static_cast<uint32_t>(offset), static_cast<uint32_t>(value),
                         size);
  core.ask_stop_if_due();
}

uint64_t ImageCore::on_ram_read(uc_struct*, uint64_t offset, unsigned size, void* self) {
  auto* core = static_cast<ImageCore*>(self);
  uint64_t value = 0;
  std::memcpy(&value, core->ram_.data() + offset, size);
  if (!core->data_watches_.empty()) [[unlikely]]
    core->data_touched({kRamBase + static_cast<uint32_t>(offset), size, false, value});
  return value;
}

void ImageCore::on_ram_write(uc_struct*, uint64_t offset, unsigned size, uint64_t value,
                             void* self) {
  auto* core = static_cast<ImageCore*>(self);
  std::memcpy(core->ram_.data() + offset, &value, size);
  if (!core->data_watches_.empty()) [[unlikely]]
    core->data_touched({kRamBase + static_cast<uint32_t>(offset), size, true, value});
}

void ImageCore::watch_data(uint32_t address, uint32_t size, DataWatch touched) {
  if (size == 0 || ram_at(address, size) == nullptr)
    throw std::out_of_range("no RAM at " + hex(address) + " to watch");
  data_watches_.push_back({address, size, std::move(touched)});
}

void ImageCore::data_touched(const DataAccess& access) {
  for (const WatchedData& watch : data_watches_) {
    if (access.address < watch.address + watch.size &&
        watch.address < access.address + access.size) {
      watch.touched(access);
      stop_if_watch_pended();
    }
  }
}

// After a register access: an interrupt it made pending, or the deadline,
// ends the run before the next instruction. Else the run is cut anew where
// time reaches the next event: the access may have scheduled one, and its
// cost was not in the count of instructions the run was given.
void ImageCore::ask_stop_if_due() {
  stop_requested_ |= controller_.nvic().any_pending_enabled() || controller_.now() >= deadline_;
  if (timed_run_ && !stop_requested_) stop_after_ = hooked_ + instructions_until_due();
}

uint64_t ImageCore::instructions_until_due() const {
  const Cpu& cpu = controller_.cpu();
  const Cpu::FineTime due = Cpu::FineTime(std::min(controller_.events().next_due(), deadline_))
                            << 32;
  const Cpu::FineTime per = Cpu::FineTime(cpu.cycle_q32()) * config_.cycles_per_instruction;
  const Cpu::FineTime now = cpu.fine_now();
  if (per == 0 || due <= now) return 1;
  const Cpu::FineTime count = (due - now + per - 1) / per;  // the first boundary at or past it
  return static_cast<uint64_t>(std::clamp<Cpu::FineTime>(count, 1, kMaxRun));
}

void ImageCore::run_emulator() {
  hooked_ = 0;
  stopped_in_hook_ = false;
  stop_requested_ = false;
  hooked_wfi_ = ran_wfi_ = false;
  it_remaining_ = 0;
  const uc_err err = uc_emu_start(uc_, reg(UC_ARM_REG_PC) | 1u, 0, 0, 0);
  // The instruction whose hook stopped the run did not run; else the emulator
  // stopped after the last one hooked (halted by a WFI, an exception, a fault).
  const bool last_ran = !(stopped_in_hook_ && reg(UC_ARM_REG_PC) == last_hooked_ && hooked_ > 0);
  if (!last_ran) --hooked_;
  waiting_ = last_ran ? hooked_wfi_ : ran_wfi_;
  charge_instructions();
  executed_ += hooked_;
  hooked_ = 0;
  if (err != UC_ERR_OK)
    fault("image-fault", std::string(uc_strerror(err)) + " at pc " + hex(reg(UC_ARM_REG_PC)));
}

void ImageCore::wait_for_interrupt(Picoseconds deadline) {
  Cpu& cpu = controller_.cpu();
  while (!controller_.nvic().any_pending_enabled() && controller_.now() < deadline)
    cpu.advance_to(std::min(controller_.events().next_due(), deadline));
}

void ImageCore::run_until(Picoseconds deadline) {
  deadline_ = deadline;
  Cpu& cpu = controller_.cpu();
  while (controller_.now() < deadline) {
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
    // Up to the next event or the deadline, at least one instruction.
    stop_after_ = instructions_until_due();
    timed_run_ = true;
    run_emulator();
    timed_run_ = false;
    if (exception_exit_) {
      exception_exit_ = false;
      return_from_exception(reg(UC_ARM_REG_PC) | 1u);
    } else if (emulator_exception_ >= 0) {
      const int number = emulator_exception_;
      emulator_exception_ = -1;
      fault("image-exception",
            "emulator exception " + std::to_string(number) + " at pc " + hex(reg(UC_ARM_REG_PC)));
    }
  }
}

uint8_t* ImageCore::ram_at(uint32_t address, size_t size) {
  if (address < kRamBase || address - kRamBase + uint64_t{size} > ram_.size()) return nullptr;
  return ram_.data() + (address - kRamBase);
}

void ImageCore::push_words(uint32_t address, const uint32_t* words, size_t count) {
  uint8_t* frame = ram_at(address, count * 4);
  if (frame == nullptr)
    fault("image-stack", "exception frame outside the RAM at " + hex(address));
  else
    std::memcpy(frame, words, count * 4);
}

void ImageCore::enter_exception(int exception) {
  const uint32_t control = reg(UC_ARM_REG_CONTROL);
  const bool thread = !in_handler_mode();
  const bool process_stack = thread && (control & kControlSpsel) != 0;
  const bool fp = (control & kControlFpca) != 0;
  const uint32_t sp = reg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
  const uint32_t words = fp ? kFpFrame : kBasicFrame;
  const bool pad = (sp & 4u) != 0;
  const uint32_t frame = (sp - words * 4) & ~7u;

  uint32_t stacked[kFpFrame] = {};
  const int basic[] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,
                       UC_ARM_REG_R12, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};
  for (size_t i = 0; i < kBasicFrame; ++i) stacked[i] = reg(basic[i]);
  stacked[7] = (stacked[7] & ~kStackAligned) | (pad ? kStackAligned : 0u) | (1u << 24);
  if (fp) {
    for (int i = 0; i < 16; ++i) stacked[8 + i] = reg(UC_ARM_REG_S0 + i);
    stacked[24] = reg(UC_ARM_REG_FPSCR);
  }
  push_words(frame, stacked, words);

  set_reg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, frame);
  set_reg(UC_ARM_REG_CONTROL, control & ~(kControlSpsel | kControlFpca));
  const uint32_t exc_return =
      (fp ? 0xFFFFFFE1u : 0xFFFFFFF1u) | (thread ? 0x8u : 0u) | (process_stack ? 0x4u : 0u);
  set_reg(UC_ARM_REG_LR, exc_return);
  // A run may have stopped inside an IT block: the frame keeps its state for
  // the return, and the handler starts outside any block.
  set_reg(UC_ARM_REG_XPSR, stacked[7] & ~(kItState | kStackAligned));
  set_reg(UC_ARM_REG_IPSR, static_cast<uint32_t>(exception));
  const uint32_t vector =
      image_.word_at(kFlashBase + 4u * static_cast<uint32_t>(exception)).value_or(0);
  set_reg(UC_ARM_REG_PC, vector | 1u);
  controller_.nvic().activate(exception);
  active_.push_back({exception, executed_, 0});
  controller_.cpu().run_cycles(controller_.cpu().costs().exception_entry);
}

void ImageCore::return_from_exception(uint32_t exc_return) {
  if (active_.empty()) {
    fault("image-exception-return", "EXC_RETURN " + hex(exc_return) + " in thread mode");
    return;
  }
  const bool process_stack = (exc_return & 0x4u) != 0;
  const bool fp = (exc_return & 0x10u) == 0;
  const uint32_t sp = reg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP);
  const uint32_t words = fp ? kFpFrame : kBasicFrame;
  uint32_t stacked[kFpFrame] = {};
  const uint8_t* frame = ram_at(sp, words * 4);
  if (frame == nullptr) {
    fault("image-stack", "exception frame outside the RAM at " + hex(sp));
    return;
  }
  std::memcpy(stacked, frame, words * 4);
  const int basic[] = {UC_ARM_REG_R0, UC_ARM_REG_R1,  UC_ARM_REG_R2,
                       UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR};
  for (size_t i = 0; i < 6; ++i) set_reg(basic[i], stacked[i]);
  if (fp) {
    for (int i = 0; i < 16; ++i) set_reg(UC_ARM_REG_S0 + i, stacked[8 + i]);
    set_reg(UC_ARM_REG_FPSCR, stacked[24]);
  }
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
  uint32_t control = reg(UC_ARM_REG_CONTROL) & ~(kControlSpsel | kControlFpca);
  if (process_stack) control |= kControlSpsel;
  if (fp) control |= kControlFpca;
  set_reg(UC_ARM_REG_IPSR, xpsr & 0x1FFu);
  set_reg(UC_ARM_REG_CONTROL, control);
  set_reg(process_stack ? UC_ARM_REG_PSP : UC_ARM_REG_MSP, new_sp);
  set_reg(UC_ARM_REG_XPSR, xpsr & ~kStackAligned);
  set_reg(UC_ARM_REG_PC, stacked[6] | 1u);
  controller_.cpu().run_cycles(controller_.cpu().costs().exception_return);
}

void ImageCore::fault(const std::string& code, const std::string& detail) {
  controller_.log().fault(controller_.now(), code, detail);
  if (!active_.empty() && active_.back().exception == kHardFault) {
    halted_ = true;  // a fault in the fault handler: the core locks up
    return;
  }
  enter_exception(kHardFault);
}

}  // namespace sim
