// The shipped ARM image running on the simulated controller: a Cortex-M4 on
// the Unicorn emulator, its flash and RAM in host memory, its accesses to the
// peripheral windows and the system control space sent to the controller's bus.
// Exceptions are entered and left here, as the core's hardware does: the basic
// or the floating-point frame on MSP or PSP, EXC_RETURN in LR, 8-byte stack
// alignment, no tail-chaining. Each executed instruction costs its cycles of
// the core clock (one by default); register accesses and exception entry and
// return cost what the controller charges for them.
//
// Traps of the emulator avoided here: stopping inside an MMIO callback would
// run the accessing instruction again, so a stop is only ever asked for in the
// code hook, before an instruction, which then does not run; and runs are never
// limited by an instruction count, which could end inside an IT block.
//
// A fault (an access outside every memory, an undefined instruction, a write to
// flash) is recorded as a hardware fault and enters the HardFault handler.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "elf_image.h"
#include "stm32g431.h"

struct uc_struct;

namespace sim {

struct ImageCoreConfig {
  unsigned cycles_per_instruction = 1;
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
  // earlier after a WFI); returns the instructions that ran.
  uint32_t core_register(unsigned index) const;
  void set_core_register(unsigned index, uint32_t value);
  uint64_t run_instructions(uint64_t count);

 private:
  struct Window {
    ImageCore* core;
    uint32_t base;
  };
  static void on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void on_interrupt(uc_struct* uc, uint32_t number, void* self);
  static uint64_t on_mmio_read(uc_struct* uc, uint64_t offset, unsigned size, void* window);
  static void on_mmio_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value,
                            void* window);
  static uint64_t on_ram_read(uc_struct* uc, uint64_t offset, unsigned size, void* self);
  static void on_ram_write(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value,
                           void* self);
  void data_touched(const DataAccess& access);
  // A watch has run: an exception it made pending ends the run before the next
  // instruction.
  void stop_if_watch_pended() {
    if (controller_.nvic().any_pending_enabled()) stop_requested_ = true;
  }

  void map_memory();
  // Marks the halfwords of flash offsets [from, to] that are special.
  void mark_special_instructions(size_t from, size_t to);
  // Charges the instructions run since the last charge.
  void charge_instructions();
  void ask_stop_if_due();
  // Instructions (at least one, at most a run's) until simulated time reaches
  // the next event or the deadline, from the time charged so far.
  uint64_t instructions_until_due() const;
  // One run of the emulator from the current PC until a stop; counts what ran.
  void run_emulator();
  // Time moves on to the next event until an interrupt is pending or `deadline`.
  void wait_for_interrupt(Picoseconds deadline);
  void enter_exception(int exception);
  void return_from_exception(uint32_t exc_return);
  void fault(const std::string& code, const std::string& detail);
  bool in_handler_mode() const { return !active_.empty(); }
  uint32_t reg(int id) const;
  void set_reg(int id, uint32_t value);
  // The RAM bytes at `address`, or null when not all `size` of them are RAM.
  uint8_t* ram_at(uint32_t address, size_t size);
  void push_words(uint32_t address, const uint32_t* words, size_t count);

  Stm32g431& controller_;
  ElfImage image_;
  ImageCoreConfig config_;
  uc_struct* uc_ = nullptr;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> ram_;
  std::vector<bool> special_;  // per flash halfword: WFI, CPSIE or MSR (PRIMASK may drop)
  std::vector<bool> wfi_;      // per flash halfword: WFI
  std::vector<bool> watched_;  // per flash halfword: an entry watch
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
  // entry, and the instructions of the handlers that interrupted it.
  struct Active {
    int exception;
    uint64_t entered_at;
    uint64_t nested;
  };
  std::vector<Active> active_;
  std::vector<HandlerLoad> load_;
  uint64_t counted_from_ = 0;
  uint32_t paint_from_ = 0;  // the painted stack area, up to its top
  uint32_t stack_top_ = 0;

  uint64_t executed_ = 0;  // instructions run since power-on
  uint64_t charged_ = 0;   // of them, charged to the controller's time
  uint64_t hooked_ = 0;    // code hooks of the current run
  uint64_t stop_after_ = 0;
  uint64_t last_hooked_ = 0;
  unsigned it_remaining_ = 0;  // instructions of the IT block under way
  bool stop_requested_ = false;
  bool timed_run_ = false;  // the run ends where time reaches the next event or the deadline
  bool stopped_in_hook_ = false;
  bool hooked_wfi_ = false;      // the instruction hooked last is a WFI
  bool ran_wfi_ = false;         // the one before it was, and it ran
  bool waiting_ = false;         // a WFI ran
  bool exception_exit_ = false;  // a branch to EXC_RETURN
  int emulator_exception_ = -1;  // another exception of the emulator (a fault)
  bool halted_ = false;          // a fault inside the HardFault handler
  Picoseconds deadline_ = 0;
};

}  // namespace sim
