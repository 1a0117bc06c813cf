// This process's command line and current directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The command line, program path first, as /proc/self/cmdline holds it; empty when it cannot be
// read. Arguments are the bytes the process was given (not necessarily UTF-8).
std::vector<std::string> process_args();

// Splits command-line bytes in which every argument ends with a NUL; a last argument without
// its NUL is kept.
std::vector<std::string> split_cmdline(std::string_view bytes);

// The current directory, or empty when it cannot be read.
std::string current_dir();

}  // namespace fw
