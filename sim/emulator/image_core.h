// The shipped ARM image running on the simulated controller: a Cortex-M4 on
// the Unicorn emulator, its flash and RAM in host memory, its accesses to the
// peripheral windows and the system control space sent to the controller's bus.
// Exceptions are entered and left here, as the core's hardware does: the basic
// or the floating-point frame on MSP or PSP, EXC_RETURN in LR, 8-byte stack
// alignment, no tail-chaining. Each executed instruction costs its cycles of
// the core clock (one by default), an instruction of an IT block whose
// condition fails too; register accesses and exception entry and return cost
// what the controller charges for them.
//
// A run of the emulator goes on until the deadline: the code hook counts the
// instructions, delivers the events due at the instruction where time reaches
// them, and takes a pending exception right there by writing the handler's
// address to the PC; the branch to EXC_RETURN is taken back in the interrupt
// hook. Only a WFI, a fault or the deadline end a run.
//
// Traps of the emulator avoided here: stopping inside an MMIO callback would
// run the accessing instruction again, so a stop is only ever asked for in the
// code hook, before an instruction, which then does not run; and neither a
// stop nor an exception comes inside an IT block (it_block.h).
//
// A fault (an access outside every memory, an undefined instruction, a write to
// flash) is recorded as a hardware fault and enters the HardFault handler.
//
// The exact skips of image_skips.h skip repeated passes of the idle step and
// polling reads, as the controller's skip settings say.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "elf_image.h"
#include "image_skips.h"
#include "it_block.h"
#include "ram_write_log.h"
#include "stm32g431.h"

struct uc_struct;

namespace sim {

struct ImageCoreConfig {
  unsigned cycles_per_instruction = 1;
  SkipSettings skips;
  // A run ends after at most this many instructions (0: only where it must),
  // and the next goes on: for tests that where runs end changes nothing.
  uint64_t longest_run = 0;
};

// What one exception's handler cost: its entries and the instructions it ran,
// not counting the handlers that interrupted it.
struct HandlerLoad {
  uint64_t entries = 0;
  uint64_t instructions = 0;
  uint64_t most_instructions = 0;  // of one entry
};

class ImageCore {
 public:
  static constexpr uint32_t kFlashBase = 0x08000000;
  static constexpr uint32_t kFlashSize = 128 * 1024;
  static constexpr uint32_t kRamBase = 0x20000000;
  static constexpr uint32_t kRamSize = 32 * 1024;

  // Whether this build has the emulator; without it the constructor throws.
  static bool available();

  ImageCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config = {});
  ~ImageCore();
  ImageCore(const ImageCore&) = delete;
  ImageCore& operator=(const ImageCore&) = delete;

  // Power-on: flash and RAM as a freshly programmed part, the core from its
  // vector table (stack pointer, reset handler).
  void reset();
  // Runs until simulated time reaches `deadline`.
  void run_until(Picoseconds deadline);

  const ElfImage& image() const { return image_; }
  uint64_t instructions() const { return executed_; }
  // What the skips charged without running since construction.
  SkipCounts skip_counts() const;

  // Handler costs by exception number, and all instructions, since power-on
  // or since the last clear_load().
  const std::vector<HandlerLoad>& handler_load() const { return load_; }
  uint64_t instructions_counted() const { return executed_ - counted_from_; }
  void clear_load();
  // The deepest the stack went since power-on, in bytes below its top (the RAM
  // above the zero-initialised data is painted at power-on and read back).
  uint32_t deepest_stack() const;
  // Firmware memory (flash or RAM) by controller address; false outside them.
  bool read_memory(uint32_t address, void* out, size_t size) const;
  // RAM only; false outside it.
  bool write_memory(uint32_t address, const void* bytes, size_t size);
  // Programs flash as a debugger does: code translated from it is dropped; false
  // outside the flash. The core runs code from flash only: an instruction
  // fetched from RAM is a fault.
  bool program_flash(uint32_t address, const void* bytes, size_t size);

  // Calls `reached` each time the instruction at `address` in flash (a
  // function's entry) is about to run; the registers then hold its arguments.
  // An exception it makes pending is taken right after that instruction.
  using EntryWatch = std::function<void()>;
  void watch_entry(uint32_t address, EntryWatch reached);

  // Calls `touched` at each load and store of the firmware that touches the RAM
  // bytes [address, address + size), a store once it has landed. An exception
  // it makes pending is taken before the next instruction: so a test puts an
  // interrupt between two accesses to a variable, wherever the code makes them.
  struct DataAccess {
    uint32_t address;
    unsigned size;
    bool write;
    uint64_t value;  // read or written
  };
  using DataWatch = std::function<void(const DataAccess&)>;
  void watch_data(uint32_t address, uint32_t size, DataWatch touched);

  // For tests of the core itself: r0-r15, and a run of at most `count`
  // instructions from the current state that takes no exception (it ends
  // earlier after a WFI, later where the count ends inside an IT block);
  // returns the instructions that ran.
  uint32_t core_register(unsigned index) const;
  void set_core_register(unsigned index, uint32_t value);
  uint64_t run_instructions(uint64_t count);

 private:
  struct Window {
    ImageCore* core;
    uint32_t base;
  };
  // What the code hook looks at, per flash halfword.
  enum Kind : uint8_t {
    kIt = 1,         // an IT instruction
    kPrimask = 2,    // CPSIE or MSR: PRIMASK may drop, an interrupt be due after it
    kWfi = 4,        // WFI
    kWatched = 8,    // an entry watch
    kIdleEntry = 16  // the entry of the idle step
  };
  static void on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void on_interrupt(uc_struct* uc, uint32_t number, void* self);
  static uint64_t on_mmio_read(uc_struct* uc, uint64_t offset, unsigned size, void* window);
  static void on_mmio_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value,
                            void* window);
  static uint64_t on_ram_read(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void on_ram_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value,
                           void* self);

  // The code hook where the fast path does not do: settles the IT block, ends
  // the run, takes an exception or skips; false when the instruction does not
  // run now.
  void at_instruction(uint64_t address);
  bool instruction_may_run(uint8_t kind);
  void after_instruction(uint64_t address, uint8_t kind);
  void stop_here();
  // The instruction count at which the hook next looks beyond counting.
  void update_check() {
    check_at_ = attention_ || it_.active() ? 0 : std::min(due_at_, run_end_at_);
  }
  void after_access();
  // After a watch, an exception entered or left, CPSIE or MSR: interrupts
  // and the time are looked at before the next instruction.
  void look_before_next() {
    attention_ = true;
    check_at_ = 0;
  }
  void data_touched(const DataAccess& access);
  // Whether a load of the RAM at `address` brings bytes the loading
  // instruction asks for (double_loads.h).
  bool code_loads(uint32_t address, unsigned size) const;

  void map_memory();
  void find_idle_entry();
  // Marks the halfwords of flash offsets [from, to] that are special.
  void mark_special_instructions(size_t from, size_t to);
  // Charges the instructions run since the last charge.
  void charge_instructions();
  // Instructions (at least one, at most a run's) until simulated time reaches
  // the next event or the deadline, from the time charged so far.
  uint64_t instructions_until_due() const;
  void run_emulator();
  // Time moves on to the next event until an interrupt is pending or `deadline`.
  void wait_for_interrupt(Picoseconds deadline);
  void take_skipped(uint64_t instructions);

  // image_exceptions.cpp: exception entry and return, faults.
  void enter_exception(int exception);
  void return_from_exception(uint32_t exc_return);
  void fault(const std::string& code, const std::string& detail);
  bool in_handler_mode() const { return !active_.empty(); }
  // False, and nothing written, where the words are not all RAM.
  bool push_words(uint32_t address, const uint32_t* words, size_t count);

  static std::string hex(uint64_t value);  // for messages
  uint32_t reg(int id) const;
  void set_reg(int id, uint32_t value);
  void read_state_registers(CoreRegisterValues& values) const;
  // The RAM bytes at `address`, or null when not all `size` of them are RAM.
  uint8_t* ram_at(uint32_t address, size_t size);

  Stm32g431& controller_;
  ElfImage image_;
  ImageCoreConfig config_;
  uc_struct* uc_ = nullptr;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> kinds_;  // per flash halfword, of Kind
  std::unordered_map<uint32_t, EntryWatch> watches_;
  struct WatchedData {
    uint32_t address;
    uint32_t size;
    DataWatch touched;
  };
  std::vector<WatchedData> data_watches_;
  Window peripherals_{this, 0x40000000};
  Window system_{this, 0xE0000000};
  // Exceptions being handled, innermost last: which, the instruction count at
  // entry, the instructions of the handlers that interrupted it, and the IT
  // block it interrupted.
  struct Active {
    int exception;
    uint64_t entered_at;
    uint64_t nested;
    ItBlock it;
  };
  std::vector<Active> active_;
  std::vector<HandlerLoad> load_;
  uint64_t counted_from_ = 0;
  uint32_t paint_from_ = 0;  // the painted stack area, up to its top
  uint32_t stack_top_ = 0;

  uint64_t executed_ = 0;  // instructions run since power-on
  uint64_t charged_ = 0;   // of them, charged to the controller's time
  // The hook counts alone while executed_ < check_at_ on an instruction of no
  // kind; else at_instruction() looks.
  uint64_t check_at_ = 0;
  uint64_t due_at_ = 0;             // where time reaches the next event or the deadline
  uint64_t run_end_at_ = 0;         // where the run ends by its count
  bool attention_ = false;          // look at interrupts and time before the next instruction
  bool taking_exceptions_ = false;  // a run of run_until
  ItBlock it_;
  bool ran_wfi_ = false;         // the instruction run last is a WFI
  bool stopped_ = false;         // the hook ended the run
  bool waiting_ = false;         // a WFI ran
  int emulator_exception_ = -1;  // another exception of the emulator (a fault)
  bool halted_ = false;          // a fault inside the HardFault handler
  Picoseconds deadline_ = 0;

  RamWriteLog writes_;
  SkipContext skip_context_;
  IdlePassSkip idle_skip_;
  PollingSkip polling_skip_;
};

}  // namespace sim
