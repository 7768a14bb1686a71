/*
 * Tries each path with real opens, so the answer covers permissions, missing directories and
 * read-only file systems as the system judges them.
 */
#include "quarlo_sim/output_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarlo_sim {
namespace {

// Opens for writing without truncating; true when the system allows it.
bool opens_for_writing(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::optional<std::string> why_not_writable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return "is a directory, not a file";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return std::nullopt;
  // O_EXCL lets this open succeed only when it creates the file, so the unlink below can't remove
  // one that was there before.
  if (opens_for_writing(path, O_CREAT | O_EXCL)) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  // Any error but EEXIST skips the second open, which keeps errno as the reason reported below.
  if (errno == EEXIST && opens_for_writing(path, 0)) return std::nullopt;
  return std::string("cannot be written: ") + std::strerror(errno);
}

}  // namespace quarlo_sim
