// The files a run writes, checked before it starts: a path that cannot take
// the EEPROM image, the log or the serial bytes is refused at once with the
// system's reason, instead of losing what the run made at its end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarlo_sim {

// Why `path` cannot be written as a file, to follow the path in a message
// ("is a directory, not a file", "cannot be written: Permission denied"), or
// nothing when it can. An existing
// file is left as it is; a file created to find out is removed again. Paths
// that are no regular file (a FIFO, /dev/null) are left to the run.
std::optional<std::string> why_not_writable(const std::filesystem::path& path);

}  // namespace quarlo_sim
