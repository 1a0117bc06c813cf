// Files the process creates, and the programs it starts.
#pragma once

#include <string>
#include <vector>

#include "result.hpp"

namespace fw {

// From now on the files and folders the process creates are the user's alone (0600 and 0700):
// the file-mode mask becomes 077. The web engine's processes, started later, inherit it. The
// mask the process had before is kept for the programs spawn_detached starts. Safe to call
// more than once.
void make_new_files_private();

// Starts `program` (looked up on PATH when it holds no "/") with the argument list `argv` (its
// own name first; the program's name when empty), in a session of its own, with standard input
// from /dev/null, every signal at its default and unblocked, and the file-mode mask the process
// started with. The child is reaped by a thread of its own. Fails, naming the program and the reason, when it cannot be started.
Result<void> spawn_detached(const std::string& program, std::vector<std::string> argv);

}  // namespace fw
