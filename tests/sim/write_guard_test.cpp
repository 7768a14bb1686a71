// The guard on rarely written memory and the snapshots that rely on it: a
// write after a seal is noticed (once: the pages are writable again after it),
// a snapshot taken before it no longer matches, one taken after it does, and a
// fault outside the guarded pages still reaches the handler installed before.
#include "write_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "firmware_snapshot.h"

namespace {

// Pages of their own, as the firmware's guarded section is.
class Pages {
 public:
  explicit Pages(size_t count) : size_(count * sysconf(_SC_PAGESIZE)) {
    void* at = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::runtime_error("mmap failed");
    bytes_ = static_cast<std::byte*>(at);
  }
  ~Pages() { munmap(bytes_, size_); }
  std::span<std::byte> span() const { return {bytes_, size_}; }
  // A write as the firmware makes it: the compiler may not drop or merge it.
  void poke(size_t at, uint8_t value) const {
    *reinterpret_cast<volatile uint8_t*>(bytes_ + at) = value;
  }
  uint8_t peek(size_t at) const { return *reinterpret_cast<volatile uint8_t*>(bytes_ + at); }

 private:
  size_t size_;
  std::byte* bytes_;
};

TEST(WriteGuard, CountsTheFirstWriteAfterEachSealOnly) {
  const Pages pages(2);
  sim::WriteGuard guard(pages.span());
  ASSERT_TRUE(guard.active());
  const uint64_t sealed = guard.seal();
  EXPECT_EQ(guard.version(), sealed) << "no write yet";
  EXPECT_EQ(guard.seal(), sealed) << "sealing twice counts nothing";
  pages.poke(pages.span().size() - 1, 7);  // the last byte of the second page
  const uint64_t written = guard.version();
  EXPECT_NE(written, sealed);
  EXPECT_EQ(pages.peek(pages.span().size() - 1), 7) << "the write went through";
  pages.poke(0, 9);
  EXPECT_EQ(guard.version(), written) << "open pages are written without a fault";
  EXPECT_EQ(guard.seal(), written);
  pages.poke(0, 9);  // the same value: still a write
  EXPECT_NE(guard.version(), written);
}

TEST(WriteGuard, RefusesWhatIsNoWholePages) {
  const Pages pages(2);
  const auto span = pages.span();
  EXPECT_FALSE(sim::WriteGuard(span.subspan(8)).active());
  EXPECT_FALSE(sim::WriteGuard(span.first(span.size() - 8)).active());
  EXPECT_FALSE(sim::WriteGuard({}).active());
}

TEST(WriteGuard, LeavesThePagesWritableWhenItEnds) {
  const Pages pages(1);
  {
    sim::WriteGuard guard(pages.span());
    guard.seal();
  }
  pages.poke(3, 1);  // would end the process if the pages stayed read-only
  EXPECT_EQ(pages.peek(3), 1);
}

// A fault on other read-only memory is not the guard's: the handler installed
// before it ends the process as it would have without the guard.
void write_to_other_read_only_memory() {
  struct sigaction before {};
  before.sa_handler = [](int) { _exit(42); };
  sigaction(SIGSEGV, &before, nullptr);
  const Pages guarded(1);
  const Pages other(1);
  sim::WriteGuard guard(guarded.span());
  guard.seal();
  mprotect(other.span().data(), other.span().size(), PROT_READ);
  other.poke(0, 1);
  _exit(0);
}

TEST(WriteGuardDeathTest, PassesOtherFaultsOnToTheHandlerBefore) {
  GTEST_FLAG_SET(death_test_style,
                 "threadsafe");  // a fresh process: the guard's handler comes second
  EXPECT_EXIT(write_to_other_read_only_memory(), ::testing::ExitedWithCode(42), "");
}

// A snapshot of state with a guarded part.
class GuardedSnapshot : public ::testing::Test {
 protected:
  GuardedSnapshot() : guard(rare.span()) {
    memory.ram = std::as_bytes(std::span(variables));
    memory.stack_top = reinterpret_cast<const std::byte*>(stack + 8);
    memory.rarely_written = rare.span();
    memory.guard = &guard;
  }
  const void* frame() const { return stack; }

  uint32_t variables[4] = {1, 2, 3, 4};
  uint32_t stack[8] = {};
  const Pages rare{1};
  sim::WriteGuard guard;
  sim::FirmwareMemory memory;
  sim::FirmwareSnapshot snapshot;
};

TEST_F(GuardedSnapshot, NoticesAWriteOfTheGuardedPartAndComparesTheRest) {
  ASSERT_TRUE(snapshot.take(memory, frame()));
  EXPECT_TRUE(snapshot.matches(memory, frame()));
  EXPECT_EQ(memory.compared_bytes(), sizeof variables) << "the guarded part is not compared";
  rare.poke(100, 5);
  EXPECT_FALSE(snapshot.matches(memory, frame()));
  ASSERT_TRUE(snapshot.take(memory, frame()));
  EXPECT_TRUE(snapshot.matches(memory, frame()));
  variables[2] = 30;
  EXPECT_FALSE(snapshot.matches(memory, frame()));
}

TEST_F(GuardedSnapshot, WithoutAnActiveGuardComparesTheRarelyWrittenBytes) {
  memory.guard = nullptr;
  EXPECT_EQ(memory.compared_bytes(), sizeof variables + rare.span().size());
  ASSERT_TRUE(snapshot.take(memory, frame()));
  rare.poke(100, 0);  // the same value: the bytes are still equal
  EXPECT_TRUE(snapshot.matches(memory, frame()));
  rare.poke(100, 5);
  EXPECT_FALSE(snapshot.matches(memory, frame()));
}

TEST_F(GuardedSnapshot, AGuardedSnapshotLapsesWhenTheGuardIsGone) {
  ASSERT_TRUE(snapshot.take(memory, frame()));
  sim::FirmwareMemory unguarded = memory;
  unguarded.guard = nullptr;
  EXPECT_FALSE(snapshot.matches(unguarded, frame()))
      << "writes no longer fault: the version proves nothing";
}

}  // namespace
