// The single-instance hand-over: the message coding, and the running instance's socket as a
// second start and other clients reach it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "framework/core/process_args.hpp"
#include "framework/plugins/plugins.hpp"
#include "framework/plugins/single_instance.hpp"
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

// This must be the same name that the plugin gives its socket, or the clients below would not
// reach it.
std::string socket_path(const std::string& identifier) { return runtime_dir.path + "/" + identifier + "-sim"; }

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

int send_to(const std::string& identifier, const std::string& bytes) {
    socklen_t length = 0;
    auto addr = unix_address(socket_path(identifier), length);
    return send_raw(addr, length, bytes);
}

struct Received {
    SecondInstanceMessage message;
    bool on_loop_thread = false;
};

// Each test passes an identifier of its own, so its socket does not meet that of another test.
fw::Context context_for(const std::string& identifier) {
    fw::Context context = test::program_context();
    context.config.identifier = identifier;
    return context;
}

// Runs an app holding the single-instance plugin; the body runs on the loop thread, and the
// messages the callback got are returned once the loop has ended.
std::vector<Received> run_instance(const std::string& identifier, const std::function<void()>& body) {
    std::vector<Received> received;
    std::thread::id loop_thread;
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::single_instance(
        [&](const fw::AppHandle&, std::vector<std::string> args, std::string cwd) {
            // The thread is compared inside the callback, since afterwards nothing would tell
            // where it ran.
            received.push_back({{std::move(args), std::move(cwd)}, std::this_thread::get_id() == loop_thread});
        }));
    builder.backend(std::move(backend));
    auto app = builder.build(context_for(identifier));
    // ASSERT cannot be used in a function that returns a value, so the failure is noted here and
    // an empty list is returned below.
    EXPECT_TRUE(app) << (app ? "" : app.error().message);
    if (!app) return received;
    ctl->set_body([&] {
        // The loop's thread is noted before the body can cause any message, so the callback has a
        // valid id to compare with.
        loop_thread = std::this_thread::get_id();
        body();
    });
    (void)app->run();
    return received;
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
    // An answer of 1 means that the whole message was read, not that it was used: the unknown kind
    // 7 is answered but never reaches the callback. The length in too_long is 1048577, one over
    // the limit. short_data promises nine bytes and sends two, and short_header stops after three
    // of its eight bytes.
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
        // No case expects 0, so a client that never ran cannot pass.
        int ack = 0;
        auto received = run_instance("test.si.messages", [&] {
            // A client thread, as another process would be; the loop thread waits for it.
            std::thread client([&] { ack = send_to("test.si.messages", c.bytes); });
            // The loop thread is blocked here until the client has its answer, so the answer has
            // to come from another thread. The callback can run on the loop thread only once this
            // body has returned.
            client.join();
        });
        EXPECT_EQ(ack, c.ack) << c.name;
        // This has to be an ASSERT, because received[0] is read below.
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

TEST(SingleInstance, AStaleSocketFileIsTakenOver) {
    const std::string path = socket_path("test.si.stale");
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        socklen_t length = 0;
        auto addr = unix_address(path, length);
        // bind creates the socket file, and closing the descriptor does not remove it.
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), length), 0);
        close(fd);  // the file stays, with nobody behind it, as after a crash
    }
    ASSERT_TRUE(fs::exists(path));
    int ack = 0;
    // A connection to the leftover file finds no listener, so the new app must not take it for a
    // running instance. It has to build, answer on the same path and remove the file at its end.
    auto received = run_instance("test.si.stale", [&] {
        std::thread client([&] { ack = send_to("test.si.stale", fw::plugins::frame_second_instance_message(1543, "/d")); });
        client.join();
    });
    EXPECT_EQ(ack, 1);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_FALSE(fs::exists(path));
}

TEST(SingleInstance, APeerOfAnotherUserIsDropped) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The abstract namespace is open to every user, so the check is what keeps others out.
    std::string saved = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    // Without a runtime directory the socket has an abstract name, which carries the user's id at
    // its end.
    const std::string name = "test.si.user-sim-" + std::to_string(getuid());
    int status = -1;
    auto received = run_instance("test.si.user", [&] {
        pid_t child = fork();
        if (child == 0) {
            // The group is changed first, since the process may no longer do so once it has given
            // up root.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
            socklen_t length = 0;
            auto addr = unix_address(name, length, true);
            auto ack = send_raw(addr, length, fw::plugins::frame_second_instance_message(1543, "/d"));
            // 0 means connected and dropped without an answer, 1 answered, 2 not connected, and 4
            // above that the user could not be changed. _exit leaves out the exit handlers and
            // static destructors that the child copied from the test program.
            _exit(ack == kNoAnswer ? 0 : ack == kNotConnected ? 2 : 1);
        }
        // The other user's attempt is over before our own client connects, so the one message
        // expected later can be told apart by its directory.
        waitpid(child, &status, 0);
        // Our own user is still heard on the same socket.
        std::thread client([&] {
            socklen_t length = 0;
            auto addr = unix_address(name, length, true);
            EXPECT_EQ(send_raw(addr, length, fw::plugins::frame_second_instance_message(1543, "/ours")), 1);
        });
        client.join();
    });
    // The variable is put back before the checks, because a failed ASSERT would leave the test and
    // the later ones would run without it.
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status << " (1: answered, 2: not connected)";
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message.cwd, "/ours");
}

}  // namespace
