// One instance per user: the first start holds a Unix socket named from the identifier; a
// second start hands its command line over that socket and ends.
//
// The socket is "<identifier>-sim" in $XDG_RUNTIME_DIR, else "<identifier>-sim-<uid>" in the
// abstract namespace (which is shared by all users, hence the uid). Both ends check that the
// peer runs under our user id.
#include "single_instance.hpp"

#include "../core/utf8.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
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

using Clock = std::chrono::steady_clock;

constexpr int kConnectAttempts = 40;
constexpr auto kConnectPause = std::chrono::milliseconds(25);
constexpr auto kHandOverTimeout = std::chrono::milliseconds(10'000);
constexpr auto kReceiveTimeout = std::chrono::milliseconds(5'000);

struct InstanceAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
    std::string path;  // empty for an abstract name
};

InstanceAddress instance_address(const std::string& identifier) {
    InstanceAddress a;
    a.addr.sun_family = AF_UNIX;
    const std::string name = identifier + "-sim";
    const std::string runtime = user_runtime_dir();
    if (!runtime.empty() && runtime.size() + 1 + name.size() < sizeof(a.addr.sun_path)) {
        a.path = runtime + "/" + name;
        std::memcpy(a.addr.sun_path, a.path.c_str(), a.path.size() + 1);
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + a.path.size() + 1);
    } else {
        std::string abstract = name + "-" + std::to_string(getuid());
        abstract.resize(std::min(abstract.size(), sizeof(a.addr.sun_path) - 1));
        std::memcpy(a.addr.sun_path + 1, abstract.data(), abstract.size());
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract.size());
    }
    return a;
}

int new_socket() { return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// A connected socket, or -1 with errno set.
int connect_to(const InstanceAddress& a) {
    int fd = new_socket();
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) == 0) return fd;
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

bool peer_is_our_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == getuid();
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

// The outcome of the start's claim on the instance socket.
struct Claim {
    int listen_fd = -1;  // this start is the first: the bound, listening socket
    int peer_fd = -1;    // a second start that reached the running instance
    bool second = false;
    ino_t inode = 0;     // of the socket file, to remove only our own at exit
};

// Serialises the claim between starts that find a stale socket file at the same time. The
// lock file stays in the runtime directory.
class ClaimLock {
public:
    explicit ClaimLock(const std::string& socket_path) {
        if (socket_path.empty()) return;
        m_fd = open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) < 0 && errno == EINTR) {
            }
    }
    ~ClaimLock() {
        if (m_fd >= 0) close(m_fd);
    }
    ClaimLock(const ClaimLock&) = delete;
    ClaimLock& operator=(const ClaimLock&) = delete;

private:
    int m_fd = -1;
};

Result<Claim> claim_instance(const InstanceAddress& a) {
    Claim claim;
    if (int fd = connect_to(a); fd >= 0) {
        claim.second = true;
        claim.peer_fd = fd;
        return claim;
    }
    ClaimLock lock(a.path);
    // Another start may have taken the socket while this one waited for the lock.
    if (int fd = connect_to(a); fd >= 0) {
        claim.second = true;
        claim.peer_fd = fd;
        return claim;
    }
    // Nobody answers: a socket file left there belongs to a run that has ended.
    if (!a.path.empty()) {
        struct stat st{};
        if (lstat(a.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(a.path.c_str());
    }
    int fd = new_socket();
    if (fd < 0) return make_error(std::string("cannot create the instance socket: ") + std::strerror(errno));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.length) < 0) {
        int saved = errno;
        close(fd);
        // Bound by a start that does not listen yet: hand over once it does.
        if (saved == EADDRINUSE) {
            claim.second = true;
            return claim;
        }
        return make_error(std::string("cannot bind the instance socket: ") + std::strerror(saved));
    }
    if (!a.path.empty()) {
        struct stat st{};
        if (stat(a.path.c_str(), &st) == 0) claim.inode = st.st_ino;
    }
    if (listen(fd, 8) < 0) {
        int saved = errno;
        close(fd);
        if (!a.path.empty()) unlink(a.path.c_str());
        return make_error(std::string("cannot listen on the instance socket: ") + std::strerror(saved));
    }
    claim.listen_fd = fd;
    return claim;
}

// A second start: sends the command line to the running instance. Returns whether it was taken.
bool hand_over(const InstanceAddress& a, int fd) {
    for (int attempt = 1; fd < 0 && attempt < kConnectAttempts; ++attempt) {
        std::this_thread::sleep_for(kConnectPause);
        fd = connect_to(a);
    }
    if (fd < 0) return false;
    bool taken = false;
    if (peer_is_our_user(fd)) {
        auto deadline = Clock::now() + kHandOverTimeout;
        std::string data = encode_second_instance_data(current_dir(), process_args());
        if (data.size() <= kMaxMessageData &&
            write_all(fd, frame_second_instance_message(kSecondInstanceArgs, data), deadline)) {
            char ack = 0;
            taken = read_exact(fd, &ack, 1, deadline) && ack == 1;
        }
    }
    close(fd);
    return taken;
}

class SingleInstance final : public Plugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback) : m_callback(std::move(callback)) {}
    ~SingleInstance() override { stop(); }
    std::string name() const override { return "single-instance"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json&) override {
        InstanceAddress address = instance_address(app.config().identifier);
        auto claim = claim_instance(address);
        if (!claim) return claim.error();
        if (claim->second) {
            // Nothing of this start exists yet besides the builder's memory: end here.
            (void)hand_over(address, claim->peer_fd);
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
        if (pipe2(m_stop, O_CLOEXEC) < 0) {
            close(claim->listen_fd);
            return make_error(std::string("cannot create a pipe: ") + std::strerror(errno));
        }
        m_listen_fd = claim->listen_fd;
        m_path = address.path;
        m_inode = claim->inode;
        m_app.emplace(app);
        m_thread = std::thread([this] { serve(); });
        return {};
    }

    void on_event(const AppHandle&, const RunEvent& event) override {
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
            m_app->run_on_main_thread([callback = m_callback, app = *m_app, m = std::move(*message)]() mutable {
                if (callback) callback(app, std::move(m.args), std::move(m.cwd));
            });
        }
        (void)write_all(fd, "\x01", deadline, m_stop[0]);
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
            if (!m_path.empty() && stat(m_path.c_str(), &st) == 0 && st.st_ino == m_inode) unlink(m_path.c_str());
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
    int m_listen_fd = -1;
    int m_stop[2] = {-1, -1};
    std::string m_path;
    ino_t m_inode = 0;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}

}  // namespace fw::plugins
