#include "firmware_core.h"

#include <cstdio>
#include <stdexcept>

#include "firmware_ram.h"
#include "firmware_vectors.h"

extern "C" int firmware_main();

namespace sim {
bool idle_step_hooked();  // from the build's check of the firmware image

HostFirmwareCore::HostFirmwareCore(Stm32g431& controller, std::chrono::milliseconds watchdog_limit)
    : controller_(controller), runner_(controller.cpu()) {
  install_firmware_vectors(controller_);
  watchdog_ = std::make_unique<Watchdog>(controller_, runner_, watchdog_limit);
  const SkipSettings& skips = controller_.skips().settings();
  if ((skips.idle_passes || skips.polling) && !idle_step_hooked()) tell_of_skips_off();
}

HostFirmwareCore::~HostFirmwareCore() {
  stop();
  watchdog_.reset();
}

void HostFirmwareCore::start() {
  runner_.start([this] {
    // The firmware's frames lie below this one: the skips compare them up to here.
    follow_firmware_stack(__builtin_frame_address(0));
    firmware_main();
  });
}

void HostFirmwareCore::stop() {
  runner_.stop();
  follow_firmware_stack(nullptr);
}

void HostFirmwareCore::run_until(Picoseconds deadline) {
  runner_.run_until(deadline);
  tell_of_blind_entries();
}

void HostFirmwareCore::call_inline(const std::function<void()>& call, Picoseconds budget) {
  if (running())
    throw std::logic_error("the firmware thread runs; power off before calling firmware directly");
  Cpu& cpu = controller_.cpu();
  // Clears the budget and forgets the stack top however the call ends, also when it throws.
  struct BudgetGuard {
    HostFirmwareCore& core;
    Cpu& cpu;
    ~BudgetGuard() {
      cpu.on_deadline(nullptr);
      cpu.set_deadline(kNever);
      core.follow_firmware_stack(nullptr);
    }
  };
  cpu.on_deadline([] { throw SimulatedTimeExceeded{}; });
  cpu.set_deadline(controller_.now() + budget);
  const BudgetGuard guard{*this, cpu};
  follow_firmware_stack(__builtin_frame_address(0));
  call();
  tell_of_blind_entries();
}

void HostFirmwareCore::follow_firmware_stack(const void* top) {
  controller_.skips().set_firmware_memory(
      {FirmwareRam::section(), FirmwareRam::variables(), static_cast<const std::byte*>(top),
       FirmwareRam::guarded_section(), &FirmwareRam::write_guard()});
}

void HostFirmwareCore::tell_of_skips_off() {
  std::fputs(
      "quarlo: the skips of repeated firmware execution are off in this build: the firmware's "
      "idle step or register reads do not reach the simulator with the firmware's state (an "
      "inlined idle step, another compiler or a host without the entries); the virtual board "
      "runs exactly, but more slowly\n",
      stderr);
  told_skips_off_ = true;
}

void HostFirmwareCore::tell_of_blind_entries() {
  if (!told_skips_off_ && controller_.skips().counts().blind_entries > 0) tell_of_skips_off();
}

namespace {
ImageCoreConfig with_skips(ImageCoreConfig config, const SkipSettings& skips) {
  config.skips = skips;
  return config;
}
}  // namespace

ImageFirmwareCore::ImageFirmwareCore(Stm32g431& controller, ElfImage image, ImageCoreConfig config)
    : core_(controller, std::move(image), with_skips(config, controller.skips().settings())) {
  controller.skips().configure({false, false});
  watch_value_lines(controller);
}

// The text the firmware passes in r0 at the entry watched.
std::string ImageFirmwareCore::text_argument() {
  constexpr size_t kLongestText = 64;
  std::string text;
  char c = 0;
  for (uint32_t at = core_.core_register(0);
       text.size() < kLongestText && core_.read_memory(at, &c, 1) && c != '\0'; ++at)
    text += c;
  return text;
}

// The controller is told of each value text as the firmware hands it to a
// value line or to the serial line, as the host-compiled firmware's wrapped
// calls tell it.
void ImageFirmwareCore::watch_value_lines(Stm32g431& controller) {
  const std::pair<int, const char*> lines[] = {{1, "_Z19lcd_messwert_zeile1PKc"},
                                               {2, "_Z19lcd_messwert_zeile2PKc"},
                                               {4, "_Z19lcd_messwert_zeile4PKc"}};
  for (const auto& line : lines) {
    const auto entry = core_.image().symbol(line.second);
    if (!entry) continue;
    core_.watch_entry(entry->address, [this, &controller, row = line.first] {
      controller.value_shown(row, text_argument());
    });
  }
  if (const auto entry = core_.image().symbol("_Z9sende_strPKc"))
    core_.watch_entry(entry->address,
                      [this, &controller] { controller.text_sent(text_argument()); });
}

void ImageFirmwareCore::start() {
  core_.reset();
  on_ = true;
}

void ImageFirmwareCore::run_until(Picoseconds deadline) {
  if (on_) core_.run_until(deadline);
}

}  // namespace sim
