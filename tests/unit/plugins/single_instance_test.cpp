// The single-instance hand-over: the message coding, the running instance's socket as a second
// start and other clients reach it, and starts that meet stray files, links and other users'
// sockets where the names live.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/core/forwarding_backend.hpp"
#include "framework/core/process_args.hpp"
#include "framework/plugins/plugins.hpp"
#include "framework/plugins/single_instance.hpp"
#include "src/lib/second_instance.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using fw::plugins::SecondInstanceMessage;
using namespace std::string_literals;

// The unit tests take instance sockets in a runtime directory of their own, never the user's
// or the abstract namespace shared with running programs. Forked children inherit it.
struct PrivateRuntimeDir {
    std::string path;
    // Only the process that made the directory may remove it. A forked child gets a copy of this
    // object that still holds the parent's id, so its exit leaves the directory alone.
    pid_t owner = getpid();
    PrivateRuntimeDir() {
        char tmpl[] = "/tmp/unit-runtime-XXXXXX";
        // A process started with the variable already set uses its parent's directory. The owner 0
        // matches no process id here, so the destructor removes nothing.
        if (const char* inherited = std::getenv("UNIT_TESTS_RUNTIME_DIR")) {
            path = inherited;
            owner = 0;
        } else if (mkdtemp(tmpl)) {
            path = tmpl;
            setenv("UNIT_TESTS_RUNTIME_DIR", tmpl, 1);
        }
        // The plugin looks here for its socket directory, so this has to be set before the first
        // instance is built.
        setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        if (owner == getpid()) fs::remove_all(path, ec);
    }
};
// A namespace-scope object is constructed before main runs the tests and destroyed after them, so
// the directory covers every test in this program.
const PrivateRuntimeDir runtime_dir;

// U+FFFD, the replacement character, in UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(SecondInstanceMessage, DecodesByKind) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        std::string data;
        std::optional<SecondInstanceMessage> expected;
    };
    using V = std::vector<std::string>;
    // Kind 1543 splits at NULs: the directory first, then the arguments, where a trailing NUL
    // gives a last empty one. Kind 1542 splits at bars and stops at the first NUL. Bad UTF-8 is
    // replaced piece by piece: \xC0\xAF gives two marks, the surrogate \xED\xA0\x80 three, and the
    // cut-off \xE2\x82 one. The s suffix keeps the NULs inside the strings, and the literal is
    // broken before "A" because A would be read as another hex digit.
    const Case cases[] = {
        {"args", 1543, "/home/u\0/opt/zorva\0zorva-erp://tasks/12"s,
         SecondInstanceMessage{V{"/opt/zorva", "zorva-erp://tasks/12"}, "/home/u"}},
        {"empty", 1543, "", SecondInstanceMessage{V{}, ""}},
        {"empty_arguments_kept", 1543, "/d\0\0x\0"s, SecondInstanceMessage{V{"", "x", ""}, "/d"}},
        {"bar_is_plain_text", 1543, "/d\0a|b"s, SecondInstanceMessage{V{"a|b"}, "/d"}},
        {"invalid_utf8", 1543, "/d\xFF\0a\xC3\0\xC0\xAF\0\xED\xA0\x80\0\xE2\x82" "A\0t\xE2\x82"s,
         SecondInstanceMessage{V{"a" + kReplacement, kReplacement + kReplacement,
                                 kReplacement + kReplacement + kReplacement, kReplacement + "A", "t" + kReplacement},
                               "/d" + kReplacement}},
        {"piped", 1542, "/d|a|b\0rest|c"s, SecondInstanceMessage{V{"a", "b"}, "/d"}},
        {"piped_without_bar", 1542, "/d", SecondInstanceMessage{V{}, "/d"}},
        {"piped_invalid_utf8", 1542, "/d|\xFF", SecondInstanceMessage{V{kReplacement}, "/d"}},
        {"other_kind", 1544, "/d\0a"s, std::nullopt},
        {"zero_kind", 0, "/d", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fw::plugins::decode_second_instance_data(c.kind, c.data), c.expected) << c.name;
    }
}

TEST(SecondInstanceMessage, KeepsValidUtf8AndRoundTrips) {
    const std::string cwd = "/home/người dùng";
    const std::vector<std::string> args = {"/opt/zorva/zorva-erp", "Đơn hàng \xF0\x9F\x93\xA6", "", "zorva-erp://a?b=%20"};
    const std::string data = fw::plugins::encode_second_instance_data(cwd, args);
    // The empty third argument shows as two NULs in a row, and no NUL follows the last argument; a
    // closing one would decode as one more empty argument.
    EXPECT_EQ(data, cwd + '\0' + args[0] + '\0' + args[1] + '\0' + '\0' + args[3]);
    EXPECT_EQ(fw::plugins::decode_second_instance_data(1543, data), (SecondInstanceMessage{args, cwd}));
}

TEST(SecondInstanceMessage, FramesWithALittleEndianHeaderAndBoundsTheLength) {
    // The header is eight bytes, kind then length, each four bytes with the lowest first: 1543 is
    // 0x0607 and goes out as 07 06 00 00, and the length 3 as 03 00 00 00.
    EXPECT_EQ(fw::plugins::frame_second_instance_message(1543, "abc"), "\x07\x06\0\0\x03\0\0\0abc"s);
    struct Case {
        unsigned char bytes[8];
        std::optional<std::uint32_t> length;
    };
    // The limit is included: 00 00 10 00 is 1048576, which is accepted, and one more byte is
    // refused, as is the largest 32-bit value.
    const Case cases[] = {
        {{0x06, 0x06, 0, 0, 0, 0, 0x10, 0}, 1u << 20},
        {{0x06, 0x06, 0, 0, 1, 0, 0x10, 0}, std::nullopt},
        {{0x07, 0x06, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto header = fw::plugins::parse_message_header(c.bytes);
        EXPECT_EQ(header ? std::optional(header->length) : std::nullopt, c.length);
    }
}

std::string socket_path(const std::string& identifier) { return runtime_dir.path + "/" + identifier + "-sim"; }
std::string lock_path(const std::string& identifier) { return socket_path(identifier) + ".lock"; }

// The name plus one byte must fit into sun_path. The zeroed structure supplies that byte: the NUL
// that ends a path, or the one in front that marks an abstract name. The length has to be exact,
// because in an abstract name every counted byte belongs to the name.
sockaddr_un unix_address(const std::string& name, socklen_t& length, bool abstract = false) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    return addr;
}

// Both values are negative, so neither can be taken for the answer byte 1.
constexpr int kNotConnected = -2;
constexpr int kNoAnswer = -1;

// Sends bytes as a client; the answer byte, kNoAnswer when the instance closed without one, or
// kNotConnected.
int send_raw(const sockaddr_un& addr, socklen_t length, const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        if (fd >= 0) close(fd);
        return kNotConnected;
    }
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closing the sending half tells the instance that no more bytes will come, so a message cut
    // short is seen as such at once, while the answer can still be read. MSG_NOSIGNAL above keeps
    // a connection dropped early from ending the test with SIGPIPE.
    shutdown(fd, SHUT_WR);
    char ack = 0;
    // This blocks until the answer byte arrives or the instance closes the connection; a close
    // gives 0 and counts as no answer.
    ssize_t n = recv(fd, &ack, 1, 0);
    close(fd);
    return n == 1 ? ack : kNoAnswer;
}

int send_to_path(const std::string& path, const std::string& bytes) {
    socklen_t length = 0;
    auto addr = unix_address(path, length);
    return send_raw(addr, length, bytes);
}

int send_to(const std::string& identifier, const std::string& bytes) { return send_to_path(socket_path(identifier), bytes); }

// A socket bound at the path (or abstract name), listening when asked; closed with the object.
struct BoundSocket {
    int fd = -1;
    BoundSocket(const std::string& name, bool listening, bool abstract = false) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        auto addr = unix_address(name, length, abstract);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || (listening && listen(fd, 8) != 0)) {
            close(fd);
            fd = -1;
        }
    }
    ~BoundSocket() {
        if (fd >= 0) close(fd);
    }
};

struct Received {
    SecondInstanceMessage message;
    bool on_loop_thread = false;
    bool main_window_existed = false;
};

// Each test passes an identifier of its own, so its socket does not meet that of another test.
fw::Context context_for(const std::string& identifier) {
    fw::Context context = test::program_context();
    context.config.identifier = identifier;
    return context;
}

// Records what the callback got, then does what the program does with it.
fw::plugins::SecondInstanceCallback recorder(std::vector<Received>& received, const std::thread::id& loop_thread) {
    return [&](const fw::AppHandle& app, std::vector<std::string> args, std::string cwd) {
        received.push_back({{args, cwd}, std::this_thread::get_id() == loop_thread,
                            app.get_webview_window("main").has_value()});
        zorva::on_second_instance(app, std::move(args), std::move(cwd));
    };
}

// Runs an app holding the single-instance plugin; the body runs on the loop thread, and the
// messages the callback got are returned once the loop has ended.
std::vector<Received> run_instance(const std::string& identifier, const std::function<void()>& body) {
    std::vector<Received> received;
    std::thread::id loop_thread;
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::single_instance(recorder(received, loop_thread)));
    builder.backend(std::move(backend));
    auto app = builder.build(context_for(identifier));
    EXPECT_TRUE(app) << (app ? "" : app.error().message);
    if (!app) return received;
    ctl->set_body([&] {
        loop_thread = std::this_thread::get_id();
        body();
    });
    (void)app->run();
    return received;
}

// A client thread, as another process would be; the loop thread waits for it.
int send_from_client(const std::string& path, const std::string& bytes) {
    int ack = 0;
    std::thread client([&] { ack = send_to_path(path, bytes); });
    client.join();
    return ack;
}

TEST(SingleInstance, TheRunningInstanceTakesMessagesOfItsUserAndDropsTheRest) {
    struct Case {
        const char* name;
        std::string bytes;
        int ack;
        std::optional<SecondInstanceMessage> received;
    };
    using V = std::vector<std::string>;
    const std::string args = "/home/u\0/opt/zorva\0zorva-erp://tasks/12"s;
    const Case cases[] = {
        {"args", fw::plugins::frame_second_instance_message(1543, args), 1,
         SecondInstanceMessage{V{"/opt/zorva", "zorva-erp://tasks/12"}, "/home/u"}},
        {"piped", fw::plugins::frame_second_instance_message(1542, "/w|a"), 1, SecondInstanceMessage{V{"a"}, "/w"}},
        {"other_kind", fw::plugins::frame_second_instance_message(7, args), 1, std::nullopt},
        {"too_long", "\x07\x06\0\0\x01\0\x10\0"s + std::string(64, 'x'), kNoAnswer, std::nullopt},
        {"short_data", "\x07\x06\0\0\x09\0\0\0/d"s, kNoAnswer, std::nullopt},
        {"short_header", "\x07\x06\0"s, kNoAnswer, std::nullopt},
    };
    for (const Case& c : cases) {
        int ack = 0;
        auto received = run_instance("test.si.messages",
                                     [&] { ack = send_from_client(socket_path("test.si.messages"), c.bytes); });
        EXPECT_EQ(ack, c.ack) << c.name;
        ASSERT_EQ(received.size(), c.received ? 1u : 0u) << c.name;
        if (c.received) {
            EXPECT_EQ(received[0].message, *c.received) << c.name;
            EXPECT_TRUE(received[0].on_loop_thread) << c.name;
        }
        EXPECT_FALSE(fs::exists(socket_path("test.si.messages"))) << c.name << ": the socket goes at exit";
    }
}

// The build is expected to find the running instance, hand over the command line and end the
// process with 0. Reaching the lines after it is the failure: the reason is printed and the code 3
// cannot be mistaken for 0. No callback is needed, as this process never becomes the instance.
[[noreturn]] void start_second(const std::string& identifier) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::single_instance(nullptr));
    builder.backend(std::move(backend));
    auto app = builder.build(context_for(identifier));
    std::fprintf(stderr, "the second start went on: %s\n", app ? "built" : app.error().message.c_str());
    std::exit(3);
}

TEST(SingleInstance, ASecondStartHandsOverItsCommandLineAndEndsWithZero) {
    // The fast style only forks, so the child goes straight to the statement. The threadsafe style
    // would run the program again from the start of this test, and the child would set up an
    // instance of its own first.
    GTEST_FLAG_SET(death_test_style, "fast");
    auto received = run_instance("test.si.second", [] {
        // The parent waits here on its loop thread until the child has ended, so the hand-over
        // must succeed while the loop is busy.
        EXPECT_EXIT(start_second("test.si.second"), testing::ExitedWithCode(0), "");
    });
    ASSERT_EQ(received.size(), 1u);
    // The forked child has this process's command line and directory.
    EXPECT_EQ(received[0].message.args, fw::process_args());
    EXPECT_EQ(received[0].message.cwd, fw::current_dir());
    EXPECT_FALSE(received[0].message.args.empty());
}

TEST(SingleInstance, ASecondStartWhoseInstanceDoesNotAnswerSaysWhyAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "fast");
    // The lock is held, as by a first instance that hangs before it serves its socket.
    int fd = open(lock_path("test.si.silent").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // A start that waits for the lock instead would never end.
    const auto start = [] {
        alarm(20);
        start_second("test.si.silent");
    };
    EXPECT_EXIT(start(), testing::ExitedWithCode(0),
                "another instance is running, but the running instance does not answer on .*test\\.si\\.silent-sim "
                "after 40 tries");
    close(fd);
}

// Exit codes of a start made by start_as_first.
constexpr int kServed = 42;       // ran as the first instance and took a message on the socket
constexpr int kRanAlone = 41;     // ran as the first instance, without the hand-over
constexpr int kNoMessage = 40;    // ran, but the message sent to the socket did not arrive

// Ends a forked start with the code. Without the exit handlers: the leak check would count
// what the parent's threads (of earlier tests) held as lost in the child.
[[noreturn]] void end_with(int code) {
    std::fflush(nullptr);
    _exit(code);
}

// Starts an instance and, from its loop, sends it a message at socket_path (when given); gives
// the outcome. A start that took itself for a second one ends the process with 0 instead.
int first_start_outcome(const std::string& identifier, const std::string& socket_path) {
    int ack = 0;
    bool ran = false;
    auto received = run_instance(identifier, [&] {
        ran = true;
        if (!socket_path.empty())
            ack = send_from_client(socket_path, fw::plugins::frame_second_instance_message(1543, "/first"));
    });
    if (!ran) return 1;
    if (socket_path.empty()) return kRanAlone;
    return ack == 1 && received.size() == 1 ? kServed : kNoMessage;
}

TEST(SingleInstance, StrayEntriesAndLinksWhereTheNamesLiveNeverEndAStart) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path planted = fs::path(runtime_dir.path) / "elsewhere" / "planted";
    struct Case {
        const char* name;
        std::function<void(const std::string& socket, const std::string& lock)> plant;
    };
    std::optional<BoundSocket> kept;
    const Case cases[] = {
        {"stale_socket", [](const std::string& socket, const std::string&) { BoundSocket(socket, false); }},
        {"socket_nobody_serves", [&](const std::string& socket, const std::string&) { kept.emplace(socket, true); }},
        {"regular_file", [](const std::string& socket, const std::string&) { std::ofstream(socket) << "stray"; }},
        {"folder", [](const std::string& socket, const std::string&) {
             fs::create_directories(fs::path(socket) / "inside");
         }},
        {"lock_is_a_link", [&](const std::string&, const std::string& lock) {
             fs::create_directories(planted.parent_path());
             fs::create_symlink(planted, lock);
         }},
        {"lock_is_a_folder", [](const std::string&, const std::string& lock) { fs::create_directory(lock); }},
    };
    for (const Case& c : cases) {
        const std::string identifier = std::string("test.si.stray-") + c.name;
        c.plant(socket_path(identifier), lock_path(identifier));
        EXPECT_EXIT(end_with(first_start_outcome(identifier, socket_path(identifier))),
                    testing::ExitedWithCode(kServed), "")
            << c.name;
        kept.reset();
        EXPECT_FALSE(fs::exists(planted)) << c.name << ": the lock was opened through the link";
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_path(identifier)))) << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(socket_path(identifier)))) << c.name;
        fs::remove(lock_path(identifier));
    }
}

// A folder of the test's own, removed with the object.
struct ScratchDir {
    fs::path path;
    explicit ScratchDir(fs::perms perms) {
        char tmpl[] = "/tmp/unit-scratch-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
        fs::permissions(path, perms);
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

constexpr uid_t kNobody = 65534;

bool become_nobody() { return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0; }

// Another user's process that prepares the ground (a folder, a socket) and then answers every
// connection with the hand-over's acknowledgement, as a squatter would. Ends with the object.
class Squatter {
public:
    explicit Squatter(const std::function<int()>& bind_listening) {
        int ready[2];
        if (pipe(ready) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            // Set after the change of user, which clears it: the squatter goes with its parent.
            const bool nobody = become_nobody() && prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
            int fd = nobody ? bind_listening() : -1;
            char ok = fd >= 0 ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            if (fd < 0) _exit(1);
            while (true) {
                int peer = accept(fd, nullptr, nullptr);
                if (peer < 0) continue;
                (void)!send(peer, "\x01", 1, MSG_NOSIGNAL);
                close(peer);
            }
        }
        close(ready[1]);
        char ok = 0;
        m_ready = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~Squatter() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

int listening(const std::string& name, bool abstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t length = 0;
    auto addr = unix_address(name, length, abstract);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || listen(fd, 8) != 0) return -1;
    return fd;
}

// The squatted cases each run in a private network namespace, which has an abstract socket
// namespace of its own, with the temporary folder pointed at the scratch folder.
TEST(SingleInstance, AnotherUsersNamesFoldersAndSocketsNeverEndAStart) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    GTEST_FLAG_SET(death_test_style, "fast");
    ScratchDir tmp(fs::perms::all | fs::perms::sticky_bit);
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* name;
        std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR, unset when none
        std::function<int()> squat;              // as the other user: the listening socket
        int outcome;
        std::string stderr_text;
    };
    const std::string identifier = "test.si.squat";
    const std::string fallback = (tmp.path / (identifier + "-" + uid)).string();
    const std::string theirs = (tmp.path / "theirs").string();
    const Case cases[] = {
        // Without a runtime folder the name used to be an abstract one, which every user can bind.
        {"abstract_name", std::nullopt, [&] { return listening(identifier + "-sim-" + uid, true); }, kServed, ""},
        // A runtime folder that is not ours is not used.
        {"runtime_folder_of_another_user", theirs,
         [&] {
             if (mkdir(theirs.c_str(), 0755) != 0) return -1;
             return listening(theirs + "/" + identifier + "-sim", false);
         },
         kServed, ""},
        // The fallback folder taken first: this start goes on alone and says so.
        {"fallback_folder_of_another_user", std::nullopt,
         [&] {
             if (mkdir(fallback.c_str(), 0777) != 0 || chmod(fallback.c_str(), 0777) != 0) return -1;
             return listening(fallback + "/" + identifier + "-sim", false);
         },
         kRanAlone, "no single-instance hand-over for this start: .*belongs to user 65534"},
    };
    for (const Case& c : cases) {
        const auto start = [&] {
            if (unshare(CLONE_NEWNET) != 0) end_with(2);
            setenv("TMPDIR", tmp.path.c_str(), 1);
            if (c.runtime_dir) setenv("XDG_RUNTIME_DIR", c.runtime_dir->c_str(), 1);
            else unsetenv("XDG_RUNTIME_DIR");
            int outcome = 3;
            {
                Squatter squatter(c.squat);
                if (squatter.ready())
                    outcome = first_start_outcome(identifier, c.outcome == kServed ? fallback + "/" + identifier + "-sim" : "");
            }
            end_with(outcome);
        };
        EXPECT_EXIT(start(), testing::ExitedWithCode(c.outcome), c.stderr_text) << c.name;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(tmp.path)) fs::remove_all(entry.path(), ec);
    }
}

TEST(SingleInstance, TheRunningInstanceDropsAPeerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const std::string identifier = "test.si.user";
    int status = -1;
    auto received = run_instance(identifier, [&] {
        // Only root could open the way to the socket; this test does, to reach the instance's own check.
        chmod(runtime_dir.path.c_str(), 0711);
        chmod(socket_path(identifier).c_str(), 0777);
        pid_t child = fork();
        if (child == 0) {
            if (!become_nobody()) _exit(4);
            auto ack = send_to(identifier, fw::plugins::frame_second_instance_message(1543, "/theirs"));
            _exit(ack == kNoAnswer ? 0 : ack == kNotConnected ? 2 : 1);
        }
        waitpid(child, &status, 0);
        chmod(runtime_dir.path.c_str(), 0700);
        EXPECT_EQ(send_from_client(socket_path(identifier), fw::plugins::frame_second_instance_message(1543, "/ours")), 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status << " (1: answered, 2: not connected)";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message.cwd, "/ours");
}

// The headless backend, except that a task posted before the loop runs is run at once on the
// posting thread, as GLib does with a main context that no thread owns yet.
class UnownedLoopBackend final : public fw::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;
    int run(std::function<void()> on_start) override {
        m_running = true;
        return inner().run(std::move(on_start));
    }
    void post(std::function<void()> task) override {
        if (m_running) inner().post(std::move(task));
        else task();
    }

private:
    std::atomic<bool> m_running{false};
};

TEST(SingleInstance, ASecondStartBeforeTheWindowsExistIsHeldUntilTheyDo) {
    const std::string identifier = "test.si.early";
    std::vector<Received> received;
    std::thread::id loop_thread;
    auto [headless, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::single_instance(recorder(received, loop_thread)));
    builder.setup(zorva::setup);
    builder.backend(std::make_unique<UnownedLoopBackend>(std::move(headless)));
    auto app = builder.build(context_for(identifier));
    ASSERT_TRUE(app) << app.error().message;
    std::vector<std::string> links;
    app->handle().listen("deep-link-url", [&](const fw::Event& e) { links.push_back(e.payload.get<std::string>()); });

    // Two second starts between the plugin's start and the windows' creation.
    const auto frame = [](const std::string& link) {
        return fw::plugins::frame_second_instance_message(
            1543, fw::plugins::encode_second_instance_data("/home/u", {"/opt/zorva/zorva-erp", link}));
    };
    EXPECT_EQ(send_from_client(socket_path(identifier), frame("zorva-erp://tasks/1")), 1);
    EXPECT_EQ(send_from_client(socket_path(identifier), frame("zorva-erp://tasks/2")), 1);
    EXPECT_TRUE(received.empty()) << "delivered before the windows exist";

    loop_thread = std::this_thread::get_id();  // the headless loop runs on the caller's thread
    ctl->set_body([&, ctl = ctl] {
        ASSERT_EQ(received.size(), 2u) << "held past the start";
        for (const auto& r : received) {
            EXPECT_TRUE(r.on_loop_thread);
            EXPECT_TRUE(r.main_window_existed);
        }
        EXPECT_EQ(links, (std::vector<std::string>{"zorva-erp://tasks/1", "zorva-erp://tasks/2"}));
        const auto& scripts = ctl->window("main")->scripts;
        EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& s) {
            return s.find("\"deep-link-url\"") != std::string::npos && s.find("zorva-erp://tasks/2") != std::string::npos;
        })) << "the link goes to the main window's page";
        const auto& log = ctl->log();
        EXPECT_NE(std::find(log.begin(), log.end(), "main:show"), log.end()) << "the main window is shown";
        // Later ones go on as before.
        EXPECT_EQ(send_from_client(socket_path(identifier), frame("zorva-erp://tasks/3")), 1);
    });
    (void)app->run();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_TRUE(received[2].on_loop_thread);
    EXPECT_EQ(links.back(), "zorva-erp://tasks/3");
}

}  // namespace
