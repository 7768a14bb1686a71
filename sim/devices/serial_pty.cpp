/*
 * Passes bytes between a pseudo-terminal's master side and the serial host. The constructor opens
 * the pair, arms the hang-up detection, makes the link and only then registers with the host,
 * whose received bytes collect in a bounded buffer. Each pump() first looks whether a program has
 * the slave open: if so it hands the program's input to the host and writes out the buffer, if not
 * it empties the buffer.
 */
#include "serial_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace sim {
namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), std::string("serial pty: ") + what);
}

}  // namespace

SerialPty::SerialPty(SerialHost& host, std::filesystem::path link)
    : host_(host), link_(std::move(link)) {
  open_master();
  // The destructor does not run when a constructor throws, so the descriptor has to be closed
  // here.
  try {
    arm_hang_up_detection();
    create_link();
  } catch (...) {
    ::close(master_);
    throw;
  }
  listener_ = host_.add_listener(
      [this](const ReceivedByte& byte) { queue_output(static_cast<char>(byte.value)); });
}

SerialPty::~SerialPty() {
  // The listener captures this object and must be gone before it is.
  host_.remove_listener(listener_);
  std::error_code error;
  // The link goes only if it still names this slave; it may have been replaced since by one to
  // another terminal.
  if (!link_.empty() && std::filesystem::is_symlink(link_, error) &&
      std::filesystem::read_symlink(link_, error) == slave_path_) {
    std::filesystem::remove(link_, error);
  }
  ::close(master_);
}

void SerialPty::open_master() {
  // O_NONBLOCK lets the read and write loops end with EAGAIN instead of stalling the simulation.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) fail("posix_openpt");
  std::array<char, 128> name{};
  termios mode{};
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name.data(), name.size()) != 0 || ::tcgetattr(master_, &mode) != 0) {
    // close() may overwrite errno, which fail() reads for its message.
    const int error = errno;
    ::close(master_);
    errno = error;
    fail("setting up the pseudo-terminal");
  }
  slave_path_ = name.data();
  ::cfmakeraw(&mode);  // on the master, this sets the slave side's mode
  if (::tcsetattr(master_, TCSANOW, &mode) != 0) {
    const int error = errno;
    ::close(master_);
    errno = error;
    fail("tcsetattr");
  }
}

// Until the slave has been opened once, the master cannot tell that nobody
// listens; after one open and close it reports a hang-up while no program
// has the slave open.
void SerialPty::arm_hang_up_detection() const {
  const int slave = ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave < 0) fail("opening the slave side");
  ::close(slave);
}

void SerialPty::create_link() {
  if (link_.empty()) return;
  // symlink_status does not follow the link, so a dangling one left behind is seen as a link and
  // replaced.
  const auto status = std::filesystem::symlink_status(link_);
  if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
    throw std::runtime_error("serial pty: " + link_.string() +
                             " exists and is not a symbolic link; not replaced");
  }
  if (std::filesystem::is_symlink(status)) std::filesystem::remove(link_);
  std::filesystem::create_symlink(slave_path_, link_);
}

bool SerialPty::client_connected() const {
  pollfd poll_master{master_, POLLIN, 0};
  // POLLHUP is reported without being asked for; the timeout of 0 makes this a mere look.
  return ::poll(&poll_master, 1, 0) >= 0 && !(poll_master.revents & POLLHUP);
}

void SerialPty::pump() {
  if (!client_connected()) {
    pending_output_.clear();
    return;
  }
  read_from_client();
  write_to_client();
}

bool SerialPty::wait_for_input(std::chrono::milliseconds timeout) const {
  pollfd poll_master{master_, POLLIN, 0};
  // A hang-up ends the wait at once, so false can come back before the timeout has passed.
  const int ready = ::poll(&poll_master, 1, static_cast<int>(timeout.count()));
  return ready > 0 && (poll_master.revents & POLLIN) && !(poll_master.revents & POLLHUP);
}

void SerialPty::read_from_client() {
  std::array<char, 256> buffer;
  for (;;) {
    const ssize_t n = ::read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      host_.send(std::string_view(buffer.data(), static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // EAGAIN: nothing more now; EIO: the program hung up meanwhile
  }
}

void SerialPty::write_to_client() {
  while (!pending_output_.empty()) {
    const ssize_t n = ::write(master_, pending_output_.data(), pending_output_.size());
    if (n > 0) {
      // A write may take only part; the rest keeps its order at the front.
      pending_output_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // the program's input is full: the rest waits for the next pump
  }
}

void SerialPty::queue_output(char byte) {
  // At 65536 waiting bytes, one leaves at the front for each that joins at the back.
  if (pending_output_.size() >= kMaxPendingOutput) pending_output_.erase(0, 1);
  pending_output_.push_back(byte);
}

}  // namespace sim
