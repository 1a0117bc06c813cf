// The program as it starts for the user, with the real UI, noting on standard output when each
// window's page is ready: "ready <label> <ms>" at the page's first IPC request, counted from
// BENCH_START_US. The start-up and memory benchmark (bench/startup_memory.py) reads it.
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "bench/support.hpp"
#include "framework/core/spawn.hpp"
#include "src/lib/run.hpp"

int main() {
    (void)bench::since_start_ms();
    zorva::StartAdditions additions;
    fw::make_new_files_private();
    additions.backend = bench::hooked_backend(
        [seen = std::set<std::string>()](const std::string& label, const fw::IpcRequest&,
                                         const std::function<void(fw::HttpResponse)>&) mutable {
            if (seen.insert(label).second) {
                std::printf("ready %s %.1f\n", label.c_str(), bench::since_start_ms());
                std::fflush(stdout);
            }
            return false;
        });
    zorva::run(std::move(additions));
}
