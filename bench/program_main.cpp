// IPC round trips from a page of the real program in the real engine: the program's own
// command, the echo plugin's commands with payloads of 64 KiB and 1 MiB (a JSON string and raw
// bytes), each against the floor in the same run: the bare echo of the same payload on the
// same transport, answered before the key check, the access check and any JSON. The page
// (bench/ui-ipc) measures and prints; run under a display and a session bus (scripts/bench).
#include <utility>

#include "bench/support.hpp"
#include "framework/core/spawn.hpp"
#include "src/lib/run.hpp"

int main() {
    zorva::StartAdditions additions;
    additions.plugins.push_back(bench::echo_plugin());
    fw::make_new_files_private();
    additions.backend = bench::hooked_backend(&bench::bare_echo);
    additions.context = &bench::grant_echo;
    zorva::run(std::move(additions));
}
