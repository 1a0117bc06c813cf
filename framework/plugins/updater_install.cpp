/*
 * Places a downloaded package on disk as an executable of this user alone and starts it as a
 * separate process. The folder is made under a parent that passes the ownership and mode checks,
 * is compared with what was opened, and the file is then created, written and, on failure,
 * unlinked through that folder's descriptor. The path this yields is what the launch expects, and
 * the descriptor written through is closed by then. Failures come back as error results carrying
 * the system's error text where there is one.
 */
#include "updater_install.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace fw::plugins {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// A folder in which a folder of ours cannot be renamed or removed by others: owned by us and
// writable by nobody else, or sticky (as /tmp is).
bool safe_parent(const std::string& path, bool must_be_private) {
    if (path.empty() || path.front() != '/') return false;
    struct stat st {};
    // lstat does not follow a link, so a symbolic link to a folder is refused here.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The mask 0077 covers reading and searching as well as writing: 0700 passes, 0750 does not.
    bool private_to_us = st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
    if (must_be_private) return private_to_us;
    bool others_write = (st.st_mode & 0022) != 0;
    return !others_write || (st.st_mode & S_ISVTX) != 0;
}

// The /tmp fallback is returned unchecked, so the caller runs safe_parent on the result again.
std::string parent_folder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && safe_parent(runtime, true)) return runtime;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && safe_parent(tmp, false)) return tmp;
    return "/tmp";
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor does not close the same number a second time.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Removes the folder again unless the package was placed in it.
struct FolderGuard {
    std::string path;
    bool keep = false;
    ~FolderGuard() {
        // rmdir removes only an empty folder, so the error paths must unlink the file before this
        // runs.
        if (!keep) rmdir(path.c_str());
    }
};

}  // namespace

std::string package_file_name(std::string_view url) {
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    std::string_view name = path.substr(path.rfind('/') + 1);
    bool plain = !name.empty() && name.size() <= 128 && name.front() != '.' && name.front() != '-';
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            plain = false;
    return plain ? std::string(name) : std::string("update-package");
}

Result<std::string> write_private_executable(std::string_view bytes, std::string_view folder_prefix,
                                             std::string_view file_name) {
    std::string parent = parent_folder();
    if (!safe_parent(parent, false)) return make_error("no safe folder for the update package under " + parent);
    std::string folder = parent + "/" + std::string(folder_prefix) + "-update-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so the guard must copy the path after this
    // call.
    if (!mkdtemp(folder.data())) return make_error("cannot create a folder for the update package: " + errno_text(errno));
    FolderGuard guard{folder};

    // mkdtemp makes the folder for this user alone (less what the umask takes); what lies at
    // the path now must still be that folder, and the one opened the same.
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0077) != 0)
        return make_error("the folder for the update package is not private: " + folder);
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return make_error("cannot open " + folder + ": " + errno_text(errno));
    struct stat opened {};
    // Device and inode together identify the folder, whatever its path.
    if (fstat(dir.get(), &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return make_error("the folder for the update package is not private: " + folder);
    if (fchmod(dir.get(), 0700) != 0) return make_error("cannot set up " + folder + ": " + errno_text(errno));

    std::string name(file_name);
    // O_EXCL makes an existing entry of that name an error instead of opening it.
    Fd file(openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    std::string path = folder + "/" + name;
    if (file.get() < 0) return make_error("cannot create " + path + ": " + errno_text(errno));
    // The process's umask must not take the owner's bits away.
    if (fchmod(file.get(), 0700) != 0) {
        // Saved first because unlinkat may overwrite errno.
        int error = errno;
        unlinkat(dir.get(), name.c_str(), 0);
        return make_error("cannot make " + path + " executable: " + errno_text(error));
    }
    // write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4 with
    // 6 left. Empty input skips the loop and leaves an empty file.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            unlinkat(dir.get(), name.c_str(), 0);
            return make_error("cannot write " + path + ": " + errno_text(error));
        }
        done += static_cast<size_t>(n);
    }
    // Closing explicitly lets a late write error be reported, which the destructor would drop.
    if (fsync(file.get()) != 0 || close(file.release()) != 0) {
        int error = errno;
        unlinkat(dir.get(), name.c_str(), 0);
        return make_error("cannot write " + path + ": " + errno_text(error));
    }
    guard.keep = true;
    return path;
}

Result<void> start_detached(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Its own session, and no signal of ours blocked in it.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The signal mask set above takes effect only with its flag given here.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    int rc = 0;
    // Another thread's fork may still hold a copy of the file's write descriptor for a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // posix_spawn returns the error number itself, so rc is tested and not errno. With 25 ms
        // after each busy attempt, the caller is blocked for about half a second at most before
        // giving up.
        rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
        if (rc != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return make_error("cannot start the update package " + path + ": " + errno_text(rc));
    return {};
}

}  // namespace fw::plugins
