#include "spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace fw {
namespace {

// The mask before make_new_files_private, or -1 while it has not run.
std::atomic<int> g_start_mask{-1};

// The executable that execvp would run, found before forking: between fork and exec the child
// may only make async-signal-safe calls. Sets errno as execvp would when there is none.
std::string find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    int error = ENOENT;
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            error = EACCES;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    errno = error;
    return {};
}

}  // namespace

void make_new_files_private() {
    mode_t before = umask(077);
    int unset = -1;
    // A second call sees 077 and must not take it for the start mask.
    g_start_mask.compare_exchange_strong(unset, static_cast<int>(before));
}

Result<void> spawn_detached(const std::string& program, std::vector<std::string> argv) {
    auto failed = [&](int error) { return make_error("failed to run " + program + ": " + std::strerror(error)); };
    const std::string path = find_program(program);
    if (path.empty()) return failed(errno);
    if (argv.empty()) argv.push_back(program);
    std::vector<char*> pointers;
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const int mask = g_start_mask.load();

    // The child reports a failed exec through a pipe that closes by itself on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return failed(errno);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        setsid();
        int null = open("/dev/null", O_RDONLY);
        if (null > 0) {
            dup2(null, 0);
            close(null);
        }
        if (mask >= 0) umask(static_cast<mode_t>(mask));
        // No signal of ours stays blocked or ignored in the program (an ignored one would stay
        // so across exec).
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path.c_str(), pointers.data(), environ);
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    int fork_error = errno;
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return failed(fork_error);
    }
    int exec_error = 0;
    ssize_t n = 0;
    while ((n = read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    auto reap = [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
        reap();
        return failed(exec_error);
    }
    std::thread(reap).detach();
    return {};
}

}  // namespace fw
