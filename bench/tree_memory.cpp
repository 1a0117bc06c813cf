// The memory of a set of processes as if they ran alone: each resident page counts once,
// split among the given processes that map it (the kernel's PSS also splits it with every
// other process on the machine that maps the same library, which moves with whatever else
// runs). Reads /proc/<pid>/maps and /proc/<pid>/pagemap; the page frame numbers need root.
//   tree-memory PID...   prints "<pid> <KiB>" for each, then "total <KiB>"
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = 1ULL << 63;
constexpr std::uint64_t kFrameMask = (1ULL << 55) - 1;

// The frames of the process's resident pages, each once.
std::vector<std::uint64_t> resident_frames(int pid) {
    std::vector<std::uint64_t> frames;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (!maps || fd < 0) {
        if (fd >= 0) close(fd);
        return frames;
    }
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries(4096);
    std::string line;
    while (std::getline(maps, line)) {
        std::uint64_t start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2) continue;
        for (std::uint64_t at = start; at < end;) {
            std::uint64_t count = std::min<std::uint64_t>(entries.size(), (end - at) / page);
            ssize_t got = pread(fd, entries.data(), count * 8, static_cast<off_t>(at / page * 8));
            if (got <= 0) break;
            for (ssize_t i = 0; i < got / 8; ++i) {
                if (!(entries[i] & kPresent)) continue;
                if ((entries[i] & kFrameMask) == 0) {  // hidden from a caller without the capability
                    std::fputs("tree-memory: the page frame numbers need root\n", stderr);
                    std::exit(2);
                }
                frames.push_back(entries[i] & kFrameMask);
            }
            at += static_cast<std::uint64_t>(got / 8) * page;
        }
    }
    close(fd);
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> pids;
    for (int i = 1; i < argc; ++i) pids.push_back(std::atoi(argv[i]));
    std::vector<std::vector<std::uint64_t>> frames;
    std::unordered_map<std::uint64_t, std::uint32_t> mappers;
    for (int pid : pids) {
        frames.push_back(resident_frames(pid));
        std::unordered_map<std::uint64_t, bool> own;
        for (auto f : frames.back())
            if (own.emplace(f, true).second) ++mappers[f];
    }
    const double kib = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
    double total = 0;
    for (size_t i = 0; i < pids.size(); ++i) {
        double sum = 0;
        for (auto f : frames[i]) sum += 1.0 / mappers[f];
        std::printf("%d %.0f\n", pids[i], sum * kib);
        total += sum * kib;
    }
    std::printf("total %.0f\n", total);
}
