/*
 * Reads the process's own command line from procfs and cuts it at its NUL bytes; the current
 * directory comes from getcwd with a buffer that doubles until the path fits.
 */
#include "process_args.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace fw {

std::vector<std::string> split_cmdline(std::string_view bytes) {
    std::vector<std::string> args;
    while (!bytes.empty()) {
        size_t end = bytes.find('\0');
        if (end == std::string_view::npos) end = bytes.size();
        args.emplace_back(bytes.substr(0, end));
        // Skips the NUL as well, except after a last argument that has none, where end + 1 would
        // pass the end of the view. Empty arguments survive: "a", NUL, NUL, "b" gives "a", "" and
        // "b".
        bytes.remove_prefix(end == bytes.size() ? end : end + 1);
    }
    return args;
}

std::vector<std::string> process_args() {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes;
    char buffer[4096];
    while (true) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return split_cmdline(bytes);
}

std::string current_dir() {
    std::string path(PATH_MAX, '\0');
    while (getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE) return {};
        path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return path;
}

}  // namespace fw
