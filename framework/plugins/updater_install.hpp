// Placing a verified update package where nobody else can change it, and starting it.
#pragma once

#include <string>
#include <string_view>

#include "../core/result.hpp"

namespace fw::plugins {

// Writes the bytes as a new 0700 file into a fresh 0700 folder of this user (under
// $XDG_RUNTIME_DIR when that is a private folder, else under $TMPDIR or /tmp), and gives the
// file's path. The folder is checked with lstat after it was made, and its parent must be one
// where others cannot rename or remove it.
Result<std::string> write_private_executable(std::string_view bytes, std::string_view folder_prefix,
                                             std::string_view file_name);

// Starts the program in a session of its own, with no arguments and standard input from
// /dev/null, without a shell in between. It is not waited for.
Result<void> start_detached(const std::string& path);

// A file name for the package taken from the last segment of its URL's path, when that is
// a plain name; otherwise a fixed one.
std::string package_file_name(std::string_view url);

}  // namespace fw::plugins
