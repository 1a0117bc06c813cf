// Autostart: the desktop entry's text and how a desktop reads it back, and enable / is_enabled /
// disable through the IPC road on real files in a temporary XDG_CONFIG_HOME, also from
// executables whose paths need quoting or cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/plugins/autostart_entry.hpp"
#include "framework/plugins/plugins.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;

// Returns an empty string when the file cannot be opened, so a lost entry shows up as a failed
// text comparison rather than an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// XDG_CONFIG_HOME pointed at a fresh folder for the test's lifetime.
class ConfigHome {
public:
    ConfigHome() {
        std::string templ = testing::TempDir() + "autostart-XXXXXX";
        m_dir = mkdtemp(templ.data());
        const char* saved = getenv("XDG_CONFIG_HOME");
        if (saved) m_saved = saved;
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    ~ConfigHome() {
        if (m_saved) setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_dir);
    }
    fs::path autostart() const { return m_dir / "autostart"; }
    fs::path entry() const { return autostart() / "vn.zorvatech.erp.desktop"; }
    // Where earlier versions put it: named after the package.
    fs::path earlier_entry() const { return autostart() / "Zorva ERP.desktop"; }

private:
    fs::path m_dir;
    std::optional<std::string> m_saved;
};

// The program's app with autostart registered as the program registers it.
void with_autostart(const std::function<void(fw::headless::HeadlessBackend&)>& body) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::autostart({}));
    builder.backend(std::move(backend));
    auto context = test::program_context();
    // Ends up as both the entry's file name and its Name line.
    context.package_info.name = "Zorva ERP";
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error().message;
    // Stored before run(), so the key is in place when the body makes its IPC calls.
    test::key() = builder.invoke_key();
    ctl->set_body([&, ctl = ctl] { body(*ctl); });
    (void)app->run();
}

// Path of the running test binary, read from /proc and therefore Linux only. The round-trip test
// expects it unquoted in the Exec line, so the binary must lie in a path without spaces or other
// characters that call for quoting.
std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

TEST(AutostartEntry, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    struct Case {
        const char* arg;
        const char* exec;  // as the argument stands in the Exec value, before string escaping
    };
    // Two rules work apart from each other. A blank or reserved character puts the whole argument
    // in double quotes, and inside them a double quote, backtick, dollar sign or backslash gets a
    // backslash in front: /opt/a\b becomes "/opt/a\\b". A percent sign is doubled but needs no
    // quotes, as in /opt/100%%/x. An empty argument has to be quoted, or it would vanish from the
    // command line.
    const Case cases[] = {
        {"/opt/zorva/zorva-erp", "/opt/zorva/zorva-erp"},
        {"/opt/Zorva ERP/zorva-erp", "\"/opt/Zorva ERP/zorva-erp\""},
        {"/opt/a\"b/x", "\"/opt/a\\\"b/x\""},
        {"/opt/$HOME/`id`/x", "\"/opt/\\$HOME/\\`id\\`/x\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/100%/x", "/opt/100%%/x"},
        {"/opt/it's;rm -rf ~|&", "\"/opt/it's;rm -rf ~|&\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::plugins::desktop_exec_argument(c.arg), c.exec) << c.arg;
}

TEST(AutostartEntry, HoldsTheNameTheIconTheQuotedPathAndTheApprovedMark) {
    EXPECT_EQ(fw::plugins::autostart_desktop_entry("Zorva ERP", "vn.zorvatech.erp", "/opt/Zorva ERP/zorva-erp", {}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zorva ERP\n"
              "Icon=vn.zorvatech.erp\n"
              "Exec=\"/opt/Zorva ERP/zorva-erp\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A backslash is escaped for the quoting and then again as a string value; a newline cannot
    // end the line early.
    EXPECT_EQ(fw::plugins::autostart_desktop_entry("A\nB", "", "/opt/a\\b\nc", {"--x y", "%u"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=A\\nB\n"
              "Exec=\"/opt/a\\\\\\\\b\\nc\" \"--x y\" %%u\n"
              "X-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartEntry, TheCommandLineReadsBackAsADesktopReadsIt) {
    using Command = std::vector<std::string>;
    const Command commands[] = {
        {"/opt/zorva/zorva-erp"},
        {"/opt/100%/zorva-erp", "%u", "%%", "50%"},
        {"/opt/Zorva ERP/zorva-erp", "--x y", ""},
        {"/opt/it's \"q\"/$HOME/`id`/a\\b/x"},
        {"/opt/tab\there/new\nline/~/#/a=b/(x)|&;<>*?"},
        {"/opt/Đơn hàng/📦/zorva-erp"},
    };
    for (const Command& c : commands) {
        const std::vector<std::string> args(c.begin() + 1, c.end());
        auto read_back = fw::plugins::autostart_entry_command(fw::plugins::autostart_desktop_entry("N", "i", c[0], args));
        ASSERT_TRUE(read_back) << c[0] << ": " << read_back.error().message;
        EXPECT_EQ(*read_back, c) << c[0];
    }
    struct Broken {
        const char* contents;
        const char* error;
    };
    const Broken broken[] = {
        {"[Desktop Entry]\nExec=/opt/x %u\n", "the entry's Exec key holds the field code %u"},
        {"[Desktop Entry]\nExec=/opt/x %\n", "the entry's Exec key holds the field code %"},
        {"[Desktop Entry]\nExec=\"/opt/x\n", "the entry's Exec key does not split: "},
        {"[Desktop Entry]\nName=x\n", "the entry's Exec key does not read: "},
        {"[Desktop Entry]\nExec=/opt/caf\xE9\n", "the entry's Exec key does not read: "},
        {"Exec=/opt/x\n", "the entry does not parse: "},
    };
    for (const Broken& b : broken) {
        auto read_back = fw::plugins::autostart_entry_command(b.contents);
        ASSERT_FALSE(read_back) << b.contents;
        EXPECT_TRUE(read_back.error().message.starts_with(b.error)) << read_back.error().message;
    }
}

TEST(AutostartEntry, HiddenOrSwitchedOffEntriesAreDisabled) {
    struct Case {
        const char* contents;
        bool disabled;
    };
    // Either key alone disables the entry, but only inside the [Desktop Entry] group: Hidden=true
    // under [Other] does not count. Blanks around the equals sign and a last line without a
    // newline are accepted, and empty contents count as not disabled.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=true\n", false},
        {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", true},
        {"[Desktop Entry]\nHidden=true\n", true},
        {"[Desktop Entry]\nHidden = true", true},
        {"[Desktop Entry]\nHidden=false\n", false},
        {"[Desktop Entry]\n[Other]\nHidden=true\n", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::plugins::autostart_entry_disabled(c.contents), c.disabled) << c.contents;
}

TEST(Autostart, EnableIsEnabledDisableRoundTrip) {
    ConfigHome home;
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        auto ask = [&] { return test::ipc(ctl, "main", "plugin:autostart|is_enabled"); };
        EXPECT_EQ(ask().value, false);
        auto disabled = test::ipc(ctl, "main", "plugin:autostart|disable");
        EXPECT_EQ(disabled.status, 200) << "absent is fine: " << disabled.raw;

        auto enabled = test::ipc(ctl, "main", "plugin:autostart|enable");
        ASSERT_EQ(enabled.status, 200) << enabled.raw;
        EXPECT_TRUE(enabled.value.is_null());
        EXPECT_EQ(ask().value, true);
        EXPECT_EQ(read_file(home.entry()),
                  "[Desktop Entry]\nType=Application\nName=Zorva ERP\nIcon=vn.zorvatech.erp\nExec=" + self_exe() +
                      "\nX-GNOME-Autostart-enabled=true\n");
        EXPECT_EQ(fs::status(home.entry()).permissions(), fs::perms::owner_read | fs::perms::owner_write);

        // Enabling again replaces the entry whole, leaving no temporary file behind.
        std::ofstream(home.entry()) << "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n";
        EXPECT_EQ(ask().value, false) << "an entry switched off by the desktop is not enabled";
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:autostart|enable").status, 200);
        EXPECT_EQ(ask().value, true);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home.autostart())) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"vn.zorvatech.erp.desktop"});

        EXPECT_EQ(test::ipc(ctl, "main", "plugin:autostart|disable").status, 200);
        EXPECT_FALSE(fs::exists(home.entry()));
        EXPECT_EQ(ask().value, false);
    });
}

TEST(Autostart, AnEntryUnderTheEarlierNameCountsAndIsRemoved) {
    ConfigHome home;
    const std::string earlier = "[Desktop Entry]\nType=Application\nName=Zorva ERP\nExec=/opt/old/zorva-erp\n";
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        auto ask = [&] { return test::ipc(ctl, "main", "plugin:autostart|is_enabled").value; };
        fs::create_directories(home.autostart());
        std::ofstream(home.earlier_entry()) << earlier << "Hidden=true\n";
        EXPECT_EQ(ask(), false) << "switched off by the desktop";
        std::ofstream(home.earlier_entry()) << earlier;
        EXPECT_EQ(ask(), true);

        // Enabling leaves one entry, so the program is not started twice at log-in.
        ASSERT_EQ(test::ipc(ctl, "main", "plugin:autostart|enable").status, 200);
        EXPECT_FALSE(fs::exists(home.earlier_entry()));
        EXPECT_TRUE(fs::exists(home.entry()));

        std::ofstream(home.earlier_entry()) << earlier;
        ASSERT_EQ(test::ipc(ctl, "main", "plugin:autostart|disable").status, 200);
        EXPECT_FALSE(fs::exists(home.earlier_entry()));
        EXPECT_FALSE(fs::exists(home.entry()));
        EXPECT_EQ(ask(), false);
    });
}

// The child's side of the next test: enables autostart in this process (run from the path under
// test) and writes the answer to the file named by AUTOSTART_CHILD_ANSWER.
void enable_as_child(const char* answer_file) {
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        auto a = test::ipc(ctl, "main", "plugin:autostart|enable");
        std::ofstream(answer_file) << nlohmann::json{{"status", a.status}, {"value", a.value}}.dump();
    });
}

// Runs the program and waits for it; its exit status.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (auto& e : env_strings) env.push_back(e.data());
    args.push_back(nullptr);
    env.push_back(nullptr);
    // The child's own test report would only clutter this one's.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string this_test() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

TEST(Autostart, TheEntryStartsTheProgramFromAPathThatNeedsQuotingAndRefusesOneItCannotHold) {
    if (const char* answer_file = std::getenv("AUTOSTART_CHILD_ANSWER")) return enable_as_child(answer_file);
    ConfigHome home;
    // Beside this executable, so that a hard link makes it run from the path under test.
    std::string templ = (fs::path(self_exe()).parent_path() / "autostart-paths-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(templ.data()));
    const fs::path scratch = templ;
    struct Case {
        const char* name;
        std::string folder;
        std::string error;  // the end of the refusal; empty when the entry is written
    };
    const Case cases[] = {
        {"blanks_and_quotes", "Zorva ERP \"it's\" $HOME `x` a\\b ~#", ""},
        {"percent", "100% sure", "a desktop does not start a program whose path holds \"%\""},
        {"not_utf8", "caf\xE9", "is not UTF-8, which a desktop entry cannot hold"},
    };
    for (const Case& c : cases) {
        const fs::path program = scratch / c.folder / "unit_tests";
        fs::create_directories(program.parent_path());
        ASSERT_EQ(link(self_exe().c_str(), program.c_str()), 0) << c.name << ": " << std::strerror(errno);
        const fs::path answer_file = scratch / "answer.json";
        ASSERT_EQ(run_program({program.string(), "--gtest_filter=" + this_test()},
                              {"AUTOSTART_CHILD_ANSWER=" + answer_file.string()}),
                  0)
            << c.name;
        const auto answer = nlohmann::json::parse(read_file(answer_file), nullptr, false);
        fs::remove(answer_file);
        if (!c.error.empty()) {
            EXPECT_EQ(answer["status"], 400) << c.name << ": " << answer.dump();
            EXPECT_TRUE(answer["value"].get<std::string>().ends_with(c.error)) << answer.dump();
            EXPECT_FALSE(fs::exists(home.entry())) << c.name;
            EXPECT_TRUE(!fs::exists(home.autostart()) || fs::is_empty(home.autostart())) << c.name;
            continue;
        }
        ASSERT_EQ(answer["status"], 200) << c.name << ": " << answer.dump();
        // The desktop's own launcher starts exactly that path: a script there now says so.
        fs::remove(program);
        const fs::path marker = scratch / "started";
        std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > \"$AUTOSTART_MARKER\"\n";
        fs::permissions(program, fs::perms::owner_all);
        EXPECT_EQ(run_program({"/usr/bin/gio", "launch", home.entry().string()}, {"AUTOSTART_MARKER=" + marker.string()}), 0)
            << c.name << "\n" << read_file(home.entry());
        for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(read_file(marker), program.string()) << c.name << "\n" << read_file(home.entry());
        fs::remove(marker);
        fs::remove(home.entry());
    }
    fs::remove_all(scratch);
}

TEST(Autostart, AFolderThatCannotBeWrittenIsAnErrorAnswerAndLeavesTheEntry) {
    ConfigHome home;
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        ASSERT_EQ(test::ipc(ctl, "main", "plugin:autostart|enable").status, 200);
        // A folder in the temporary file's place is beyond any user's rights, root's included.
        fs::remove(home.entry());
        // The folder stands at the entry's own path, and a regular file cannot be renamed onto a
        // directory. The subfolder makes it non-empty, so a plain remove cannot clear it away
        // either.
        fs::create_directory(home.entry());
        fs::create_directory(home.entry() / "keep");
        auto a = test::ipc(ctl, "main", "plugin:autostart|enable");
        // 400 is the command's own failure; a call refused by the access check gets 403, as in the
        // test for the toast window.
        EXPECT_EQ(a.status, 400);
        ASSERT_TRUE(a.value.is_string());
        EXPECT_TRUE(a.value.get<std::string>().starts_with("failed to write ")) << a.raw;
        EXPECT_TRUE(fs::is_directory(home.entry() / "keep"));
        std::size_t count = 0;
        // Adds one for each name other than the entry itself, so any leftover file counts,
        // whatever it is called.
        for (const auto& e : fs::directory_iterator(home.autostart())) count += e.path() != home.entry();
        EXPECT_EQ(count, 0u) << "the temporary file is removed";
    });
}

TEST(Autostart, OnlyTheMainWindowMaySwitchIt) {
    ConfigHome home;
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        for (const char* command : {"plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled"}) {
            // Sent from the toast window. Even the read-only is_enabled is refused there.
            auto a = test::ipc(ctl, "toast", command);
            EXPECT_EQ(a.status, 403) << command;
            EXPECT_EQ(a.value, test::not_allowed(command));
        }
        // Not even the folder was made, so the refused enable was stopped before it touched the
        // disk.
        EXPECT_FALSE(fs::exists(home.autostart()));
    });
}

}  // namespace
