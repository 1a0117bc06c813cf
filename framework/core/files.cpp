/*
 * Reads whole files up to a limit, creates chains of folders and replaces files in one step, using
 * plain POSIX calls. A call that fails stops the work and comes back as an error naming the path.
 * Descriptors are held by Fd, so an early return closes them. Replacing a file depends on its
 * order: fill the temporary file, flush, close, rename, then flush the folder.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fw {
namespace {

Error io_error(const char* what, const std::string& path, int err) {
    return make_error(std::string(what) + " " + path + ": " + std::strerror(err));
}

// Closes the descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now; false when the close reports an error (a write that did not reach the disk).
    bool close() {
        // The member is cleared first so that the destructor does not close the same number again,
        // which may by then belong to another open file.
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// "/x/a.txt" gives "/x", "/a.txt" gives "/", and "a.txt" gives ".".
std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

Result<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
    // Not blocking, so that a pipe in the file's place cannot hold the caller at the open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return io_error("failed to open", path, errno);
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return io_error("failed to read", path, errno);
    if (!S_ISREG(st.st_mode)) return make_error("not a regular file: " + path);
    std::string contents;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_error("failed to read", path, errno);
        if (n == 0) break;
        // Counts the bytes actually read, not the size fstat gave, since the file can grow
        // meanwhile. Exactly max_bytes still passes.
        if (contents.size() + static_cast<std::size_t>(n) > max_bytes)
            return make_error("larger than " + std::to_string(max_bytes) + " bytes: " + path);
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    return contents;
}

Result<void> create_folders(const std::string& path, mode_t mode) {
    std::size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 steps over a leading "/": "/a/b" tries "/a", then "/a/b" once find
        // returns npos.
        at = path.find('/', at + 1);
        std::string prefix = path.substr(0, at);
        if (prefix.empty() || prefix.back() == '/') continue;
        if (::mkdir(prefix.c_str(), mode) == 0) continue;
        // EEXIST also comes for a plain file of that name, so stat decides; a link to a folder is
        // accepted.
        if (errno != EEXIST) return io_error("failed to create", prefix, errno);
        struct stat st{};
        if (::stat(prefix.c_str(), &st) != 0) return io_error("failed to create", prefix, errno);
        if (!S_ISDIR(st.st_mode)) return make_error("failed to create " + prefix + ": not a folder");
    }
    return {};
}

Result<void> write_file_atomically(const std::string& path, std::string_view contents, mode_t mode) {
    std::string temp = path + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return io_error("failed to create", temp, errno);
    // Callers pass errno as the argument, so it is read before unlink can overwrite it.
    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        return io_error("failed to write", path, err);
    };
    // mkostemp creates the file with mode 0600; fchmod sets the asked mode without the umask
    // narrowing it.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the path naming a file whose contents
    // never reached the disk.
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (!fd.close()) return fail(errno);
    if (std::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself reaches the disk with the folder.
    Fd folder(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)::fsync(folder.get());
    return {};
}

}  // namespace fw
