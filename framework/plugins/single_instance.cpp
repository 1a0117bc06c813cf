// One instance per user: the first start holds a lock and serves a Unix socket, both named from
// the identifier; a second start finds the lock held, hands its command line over the socket
// and ends.
//
// Both live in a folder that only this user can reach: $XDG_RUNTIME_DIR, else
// "<identifier>-<uid>" made under the temporary folder. Another user can neither take the
// names nor plant files or links there; a folder that is not ours turns the hand-over off
// rather than the start. Whether a first instance runs is the lock's answer alone, so a
// stale socket, a stray file or a socket nobody serves never ends a start.
#include "single_instance.hpp"

#include "../core/utf8.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "../core/paths.hpp"
#include "../core/process_args.hpp"
#include "plugins.hpp"

namespace fw::plugins {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        size_t at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::string encode_second_instance_data(std::string_view cwd, const std::vector<std::string>& args) {
    std::string data(cwd);
    for (const auto& arg : args) {
        data.push_back('\0');
        data.append(arg);
    }
    return data;
}

std::optional<SecondInstanceMessage> decode_second_instance_data(std::uint32_t kind, std::string_view data) {
    std::vector<std::string> pieces;
    if (kind == kSecondInstanceArgs) {
        pieces = split(fw::utf8_lossy(data), '\0');
    } else if (kind == kSecondInstancePiped) {
        pieces = split(fw::utf8_lossy(data.substr(0, data.find('\0'))), '|');
    } else {
        return std::nullopt;
    }
    SecondInstanceMessage message;
    message.cwd = std::move(pieces.front());
    message.args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    return message;
}

std::string frame_second_instance_message(std::uint32_t kind, std::string_view data) {
    std::string out;
    out.reserve(kMessageHeaderSize + data.size());
    put_u32(out, kind);
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.append(data);
    return out;
}

std::optional<MessageHeader> parse_message_header(const unsigned char (&bytes)[kMessageHeaderSize]) {
    MessageHeader header{get_u32(bytes), get_u32(bytes + 4)};
    if (header.length > kMaxMessageData) return std::nullopt;
    return header;
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kConnectAttempts = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr auto kHandOverTimeout = std::chrono::milliseconds(10'000);
constexpr auto kReceiveTimeout = std::chrono::milliseconds(5'000);

std::string errno_text(int err) { return std::strerror(err); }

// Why the folder is not one that only this user can reach, or empty when it is: a real folder
// (not a link), owned by us, with no rights for the group or others.
std::string not_private_because(const std::string& folder) {
    struct stat st{};
    if (lstat(folder.c_str(), &st) != 0) return folder + ": " + errno_text(errno);
    if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
    if (st.st_uid != geteuid()) return folder + " belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & 077) != 0) return folder + " is open to other users";
    return {};
}

std::string temp_root() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

struct InstancePaths {
    std::string socket;
    std::string lock;
};

// The socket's and the lock's paths in the private folder.
Result<InstancePaths> instance_paths(const std::string& identifier) {
    const std::string name = identifier + "-sim";
    const auto fits = [&](const std::string& folder) {
        return folder.size() + 1 + name.size() < sizeof(sockaddr_un{}.sun_path);
    };
    std::string folder = user_runtime_dir();
    if (folder.empty() || !fits(folder) || !not_private_because(folder).empty()) {
        folder = temp_root() + "/" + identifier + "-" + std::to_string(geteuid());
        if (!fits(folder)) return make_error("the folder name " + folder + " is too long for a socket");
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return make_error("cannot create " + folder + ": " + errno_text(errno));
        if (std::string why = not_private_because(folder); !why.empty()) return make_error(why);
    }
    return InstancePaths{folder + "/" + name, folder + "/" + name + ".lock"};
}

// Removes whatever sits at the path: only our own user can have put it in the private folder.
void remove_entry(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0) return;
    std::error_code ignored;
    if (S_ISDIR(st.st_mode)) fs::remove_all(path, ignored);
    else unlink(path.c_str());
}

// The lock file, opened without following links; a stray entry in its place (a link, a
// folder, a socket) is replaced once.
Result<int> open_lock(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat st{};
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) return fd;
            close(fd);
        } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO) {
            return make_error("cannot open " + path + ": " + errno_text(errno));
        }
        remove_entry(path);
    }
    return make_error("cannot replace " + path);
}

bool peer_is_our_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == geteuid();
}

sockaddr_un socket_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

int new_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// A connection to the socket at the path when it is a socket of our user, served by our user;
// -1 otherwise.
int connect_to_ours(const std::string& path) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) return -1;
    int fd = new_socket();
    if (fd < 0) return -1;
    sockaddr_un addr = socket_address(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && peer_is_our_user(fd)) return fd;
    close(fd);
    return -1;
}

// Waits until fd is ready for the events or the deadline passes; false on time-out, error or a
// byte on the stop pipe (when given).
bool wait_ready(int fd, short events, Clock::time_point deadline, int stop_fd) {
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
        int rc = poll(fds, stop_fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return false;
        if (stop_fd >= 0 && fds[1].revents) return false;
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline, int stop_fd = -1) {
    while (!data.empty()) {
        if (!wait_ready(fd, POLLOUT, deadline, stop_fd)) return false;
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool read_exact(int fd, void* buffer, size_t size, Clock::time_point deadline, int stop_fd = -1) {
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        if (!wait_ready(fd, POLLIN, deadline, stop_fd)) return false;
        ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A first start's hold on the names: the locked lock file and the listening socket.
struct Claim {
    int lock_fd = -1;
    int listen_fd = -1;
    ino_t inode = 0;  // of the socket file, to remove only our own at exit
};

// Takes the names, or tells that a first instance holds the lock (nothing then).
Result<std::optional<Claim>> claim_instance(const InstancePaths& paths) {
    auto lock = open_lock(paths.lock);
    if (!lock) return lock.error();
    Claim claim;
    claim.lock_fd = *lock;
    if (flock(claim.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(claim.lock_fd);
        if (err == EWOULDBLOCK) return std::optional<Claim>();
        return make_error("cannot lock " + paths.lock + ": " + errno_text(err));
    }
    // The lock is ours, so whatever sits at the socket path is left from an earlier run.
    remove_entry(paths.socket);
    const auto fail = [&](const std::string& what) -> Error {
        int err = errno;
        if (claim.listen_fd >= 0) close(claim.listen_fd);
        close(claim.lock_fd);
        return make_error("cannot " + what + " the instance socket " + paths.socket + ": " + errno_text(err));
    };
    claim.listen_fd = new_socket();
    if (claim.listen_fd < 0) return fail("create");
    sockaddr_un addr = socket_address(paths.socket);
    if (bind(claim.listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) return fail("bind");
    struct stat st{};
    if (lstat(paths.socket.c_str(), &st) == 0) claim.inode = st.st_ino;
    if (listen(claim.listen_fd, 8) < 0) {
        auto error = fail("listen on");
        unlink(paths.socket.c_str());
        return error;
    }
    return std::optional<Claim>(claim);
}

// A second start: sends the command line to the running instance. Empty when it was taken,
// else why not.
std::string hand_over(const std::string& socket_path) {
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < kConnectAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
        fd = connect_to_ours(socket_path);
    }
    if (fd < 0)
        return "the running instance does not answer on " + socket_path + " after " + std::to_string(kConnectAttempts) +
               " tries";
    std::string why;
    auto deadline = Clock::now() + kHandOverTimeout;
    std::string data = encode_second_instance_data(current_dir(), process_args());
    char ack = 0;
    if (data.size() > kMaxMessageData) why = "the command line is longer than the running instance takes";
    else if (!write_all(fd, frame_second_instance_message(kSecondInstanceArgs, data), deadline) ||
             !read_exact(fd, &ack, 1, deadline) || ack != 1)
        why = "the running instance did not take the command line";
    close(fd);
    return why;
}

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}
    ~SingleInstance() override { stop(); }
    std::string name() const override { return "single-instance"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json&) override {
        const std::string& identifier = app.config().identifier;
        auto paths = instance_paths(identifier);
        auto claim = paths ? claim_instance(*paths) : Result<std::optional<Claim>>(paths.error());
        if (!claim) {
            // Without names of our own there is no hand-over, but no reason to refuse the start.
            std::fprintf(stderr, "%s: no single-instance hand-over for this start: %s\n", identifier.c_str(),
                         claim.error().message.c_str());
            return {};
        }
        if (!*claim) {
            // Nothing of this start exists yet besides the builder's memory: end here.
            if (std::string why = hand_over(paths->socket); !why.empty())
                std::fprintf(stderr, "%s: another instance is running, but %s; this start ends\n", identifier.c_str(),
                             why.c_str());
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
        if (pipe2(m_stop, O_CLOEXEC) < 0) {
            int err = errno;
            close((*claim)->listen_fd);
            unlink(paths->socket.c_str());
            close((*claim)->lock_fd);
            return make_error("cannot create a pipe: " + errno_text(err));
        }
        m_lock_fd = (*claim)->lock_fd;
        m_listen_fd = (*claim)->listen_fd;
        m_inode = (*claim)->inode;
        m_path = paths->socket;
        m_app.emplace(app);
        m_thread = std::thread([this] { serve(); });
        return {};
    }

    void on_event(const AppHandle&, const RunEvent& event) override {
        if (std::holds_alternative<Ready>(event)) deliver_held();
        if (std::holds_alternative<Exit>(event)) stop();
    }

private:
    void serve() {
        while (true) {
            pollfd fds[2] = {{m_listen_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            int rc = poll(fds, 2, -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc < 0 || fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            take(fd);
            close(fd);
        }
    }

    // Reads one message from a peer of our user and hands it to the loop thread.
    void take(int fd) {
        if (!peer_is_our_user(fd)) return;
        auto deadline = Clock::now() + kReceiveTimeout;
        unsigned char header_bytes[kMessageHeaderSize];
        if (!read_exact(fd, header_bytes, sizeof header_bytes, deadline, m_stop[0])) return;
        auto header = parse_message_header(header_bytes);
        if (!header) return;
        std::string data(header->length, '\0');
        if (!read_exact(fd, data.data(), data.size(), deadline, m_stop[0])) return;
        if (auto message = decode_second_instance_data(header->kind, data)) {
            std::lock_guard lock(m_hold_lock);
            // Before the windows exist the callback would find none; a task posted before the
            // loop runs may even run at once on this thread. Such messages wait for Ready.
            if (!m_ready) {
                // A start-up takes moments; only a flood of starts would fill this.
                if (m_held.size() < kMaxHeldMessages) m_held.push_back(std::move(*message));
            } else {
                m_app->run_on_main_thread([callback = m_callback, app = *m_app, m = std::move(*message)]() mutable {
                    if (callback) callback(app, std::move(m.args), std::move(m.cwd));
                });
            }
        }
        (void)write_all(fd, "\x01", deadline, m_stop[0]);
    }

    // Loop thread, once the windows exist: the held messages in the order they came.
    void deliver_held() {
        std::vector<SecondInstanceMessage> held;
        {
            std::lock_guard lock(m_hold_lock);
            m_ready = true;
            held.swap(m_held);
        }
        if (!m_app || !m_callback) return;
        for (auto& m : held) m_callback(*m_app, std::move(m.args), std::move(m.cwd));
    }

    void stop() {
        if (m_thread.joinable()) {
            char byte = 1;
            while (write(m_stop[1], &byte, 1) < 0 && errno == EINTR) {
            }
            m_thread.join();
        }
        if (m_listen_fd >= 0) {
            close(m_listen_fd);
            m_listen_fd = -1;
            struct stat st{};
            if (lstat(m_path.c_str(), &st) == 0 && st.st_ino == m_inode) unlink(m_path.c_str());
        }
        // The socket goes before the lock, so that a next first start's socket is never removed.
        if (m_lock_fd >= 0) {
            close(m_lock_fd);
            m_lock_fd = -1;
        }
        for (int& fd : m_stop)
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
        m_app.reset();
    }

    SecondInstanceCallback m_callback;
    std::optional<AppHandle> m_app;  // dropped at exit, so that the app's state can go
    int m_lock_fd = -1;
    int m_listen_fd = -1;
    int m_stop[2] = {-1, -1};
    std::string m_path;
    ino_t m_inode = 0;
    std::thread m_thread;
    std::mutex m_hold_lock;
    bool m_ready = false;
    static constexpr std::size_t kMaxHeldMessages = 64;
    std::vector<SecondInstanceMessage> m_held;
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace fw::plugins
