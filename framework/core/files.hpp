// Small files of the user's own (settings, saved state): read with a bound, written whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

// The contents of a regular file of at most max_bytes. Fails when the path is missing, names
// anything but a regular file (a folder, a pipe), cannot be read, or holds more.
Result<std::string> read_small_file(const std::string& path, std::size_t max_bytes);

// Creates the folder and any missing parents, each new one with the given mode; folders that
// exist are left as they are.
Result<void> create_folders(const std::string& path, mode_t mode);

// Replaces the file with the contents through a temporary file in the same folder that is
// flushed to the disk and renamed over it, so that the path holds the old file or the whole new
// one, never part of either. The file gets the mode; on failure the temporary file is removed.
Result<void> write_file_atomically(const std::string& path, std::string_view contents, mode_t mode);

}  // namespace fw
