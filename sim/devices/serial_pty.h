// A pseudo-terminal in front of the serial host, so that terminal programs
// (picocom, screen, pyserial) talk to the virtual counter as to a serial port:
// what a program writes into the slave side goes out of the host on PA3, what
// the host receives on PA2 comes out of the slave side. The line is raw (no
// echo, no line editing, no CR/LF translation); the baud rate a program sets
// on the slave is ignored (the host's own rate applies).
//
// No thread of its own: the owner calls pump() between simulated steps, which
// never blocks. While no program has the slave open, bytes the host receives
// are dropped, as on a serial port nobody listens to; bytes a slow program
// does not read yet are kept up to 64 KiB, the oldest dropped beyond.
//
// Optionally a symbolic link at a chosen path names the slave (for a fixed
// path in scripts); an existing symbolic link there is replaced, any other
// file is refused. The link is removed again on destruction. Linux only.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "serial_host.h"

namespace sim {

class SerialPty {
 public:
  // Throws std::system_error when the pseudo-terminal cannot be opened and
  // std::runtime_error when the link path is taken by something else.
  explicit SerialPty(SerialHost& host, std::filesystem::path link = {});
  ~SerialPty();
  SerialPty(const SerialPty&) = delete;
  SerialPty& operator=(const SerialPty&) = delete;

  const std::string& slave_path() const { return slave_path_; }

  // Moves bytes both ways without blocking.
  void pump();
  // Waits up to `timeout` for bytes from a program; false if none came (or no
  // program has the slave open).
  bool wait_for_input(std::chrono::milliseconds timeout) const;

 private:
  static constexpr size_t kMaxPendingOutput = 64 * 1024;

  void open_master();
  void arm_hang_up_detection() const;
  void create_link();
  bool client_connected() const;
  void read_from_client();
  void write_to_client();
  void queue_output(char byte);

  SerialHost& host_;
  std::filesystem::path link_;
  int master_ = -1;
  std::string slave_path_;
  std::string pending_output_;
  size_t listener_;
};

}  // namespace sim
