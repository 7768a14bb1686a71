// The pseudo-terminal in front of the serial host, used as a terminal program
// uses it: through the slave side's path. poll() timeouts are only safety
// nets against a hang; nothing is asserted on wall-clock time.
#include "serial_pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "serial_line.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

class SerialPtyTest : public SerialLineTest {
 protected:
  SerialPtyTest() { enable(kBrr115200); }
  ~SerialPtyTest() override {
    if (terminal >= 0) ::close(terminal);
  }
  void open_terminal() {
    terminal = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(terminal, 0) << pty.slave_path();
  }
  // What reaches the counter of what the terminal program wrote.
  std::string counter_reads_terminal(size_t expected) {
    std::string received;
    for (int round = 0; round < 200 && received.size() < expected; ++round) {
      pty.wait_for_input(10ms);
      pty.pump();
      received += counter_reads_for(kMillisecond);
    }
    return received;
  }
  // What the terminal program reads, up to `expected` bytes.
  std::string terminal_reads(size_t expected) {
    std::string received;
    char buffer[64];
    pollfd wait{terminal, POLLIN, 0};
    while (received.size() < expected && ::poll(&wait, 1, 2000) > 0) {
      const ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
    }
    return received;
  }

  SerialPty pty{host};
  int terminal = -1;
};

TEST_F(SerialPtyTest, BytesGoBothWaysUntranslatedAndWithoutEcho) {
  open_terminal();
  ASSERT_EQ(::write(terminal, "?\r\n", 3), 3);
  EXPECT_EQ(counter_reads_terminal(3), "?\r\n");
  counter_sends("F1=1.0\r\n");
  after(kMillisecond);
  pty.pump();
  EXPECT_EQ(terminal_reads(8), "F1=1.0\r\n");
}

TEST_F(SerialPtyTest, BytesSentWhileNoProgramListensAreDropped) {
  counter_sends("lost");
  after(kMillisecond);
  pty.pump();
  open_terminal();
  counter_sends("kept");
  after(kMillisecond);
  pty.pump();
  EXPECT_EQ(terminal_reads(4), "kept");
}

class PtyLinkTest : public SerialLineTest {
 protected:
  PtyLinkTest() {
    directory =
        std::filesystem::temp_directory_path() / ("serial_pty_test." + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
  }
  ~PtyLinkTest() override { std::filesystem::remove_all(directory); }
  std::filesystem::path directory;
};

TEST_F(PtyLinkTest, LinkNamesTheSlaveWhileThePtyLives) {
  const std::filesystem::path link = directory / "counter";
  std::filesystem::create_symlink("/dev/null", link);  // left over from an earlier run
  {
    SerialPty pty(host, link);
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), pty.slave_path());
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(PtyLinkTest, RefusesToReplaceAFileThatIsNoLink) {
  const std::filesystem::path taken = directory / "notes.txt";
  std::ofstream(taken) << "keep me";
  EXPECT_THROW(SerialPty(host, taken), std::runtime_error);
  std::ifstream file(taken);
  std::string contents;
  std::getline(file, contents);
  EXPECT_EQ(contents, "keep me");
}

}  // namespace
}  // namespace sim
