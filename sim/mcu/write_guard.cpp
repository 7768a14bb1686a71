#include "write_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace sim {
namespace {

// The guards the fault handler serves (the firmware's RAM is one per process;
// tests add their own), and the handler it found installed.
constexpr size_t kGuardSlots = 4;
std::array<std::atomic<WriteGuard*>, kGuardSlots> guards_served{};
struct sigaction handler_before {};

void call_handler_before(int signal, siginfo_t* info, void* context) {
  if (handler_before.sa_flags & SA_SIGINFO) {
    handler_before.sa_sigaction(signal, info, context);
  } else if (handler_before.sa_handler != SIG_DFL && handler_before.sa_handler != SIG_IGN) {
    handler_before.sa_handler(signal);
  } else {
    // The default: on return the access faults again and ends the process.
    sigaction(signal, &handler_before, nullptr);
  }
}

void on_fault(int signal, siginfo_t* info, void* context) {
  if (info->si_code == SEGV_ACCERR) {
    for (const auto& slot : guards_served) {
      WriteGuard* guard = slot.load(std::memory_order_acquire);
      if (guard != nullptr && guard->open_for(info->si_addr)) return;
    }
  }
  call_handler_before(signal, info, context);
}

bool install_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSEGV, &action, &handler_before) == 0;
  }();
  return installed;
}

bool whole_pages(std::span<std::byte> pages) {
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(pages.data());
  return !pages.empty() && begin % page == 0 && pages.size() % page == 0;
}

bool take_slot(WriteGuard* guard) {
  for (auto& slot : guards_served) {
    WriteGuard* none = nullptr;
    if (slot.compare_exchange_strong(none, guard, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void free_slot(WriteGuard* guard) {
  for (auto& slot : guards_served) {
    WriteGuard* held = guard;
    slot.compare_exchange_strong(held, nullptr, std::memory_order_acq_rel);
  }
}

}  // namespace

WriteGuard::WriteGuard(std::span<std::byte> pages) : pages_(pages) {
  active_ = whole_pages(pages) && install_handler() && take_slot(this);
}

WriteGuard::~WriteGuard() {
  if (!active_) return;
  mprotect(pages_.data(), pages_.size(), PROT_READ | PROT_WRITE);
  free_slot(this);
}

uint64_t WriteGuard::seal() {
  if (active_ && !sealed_.load(std::memory_order_acquire)) {
    sealed_.store(true, std::memory_order_release);
    // Pages that cannot be protected are guarded no more: every version recorded lapses.
    if (mprotect(pages_.data(), pages_.size(), PROT_READ) != 0) active_ = false;
  }
  return version();
}

bool WriteGuard::open_for(const void* address) {
  const auto* at = static_cast<const std::byte*>(address);
  if (at < pages_.data() || at >= pages_.data() + pages_.size()) return false;
  // The version first: a snapshot that reads it after the write must see it changed.
  version_.fetch_add(1, std::memory_order_acq_rel);
  sealed_.store(false, std::memory_order_release);
  return mprotect(pages_.data(), pages_.size(), PROT_READ | PROT_WRITE) == 0;
}

}  // namespace sim
