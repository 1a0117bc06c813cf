// Autostart: the desktop entry's text, and enable / is_enabled / disable through the IPC road on
// real files in a temporary XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
    // buffer. The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    ConfigHome() {
        std::string templ = testing::TempDir() + "autostart-XXXXXX";
        m_dir = mkdtemp(templ.data());
        const char* saved = getenv("XDG_CONFIG_HOME");
        if (saved) m_saved = saved;
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    // Restores the exact earlier state: a variable that was unset is removed again rather than set
    // to an empty string, which is why m_saved is optional.
    ~ConfigHome() {
        if (m_saved) setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_dir);
    }
    fs::path autostart() const { return m_dir / "autostart"; }
    // The file name is the package name plus ".desktop", so it has to match the name that
    // with_autostart sets.
    fs::path entry() const { return autostart() / "Zorva ERP.desktop"; }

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

// The second entry traces both layers of escaping. The one backslash in the path becomes two for
// the quoting, and each of these doubles again as a string value, giving four in the file. The
// newline becomes a backslash and an n, so it cannot start a line of its own. "--x y" is quoted
// for its blank, and "%u" turns into "%%u" so that it is passed on literally instead of being
// expanded as a field code.
TEST(AutostartEntry, HoldsTheNameTheQuotedPathAndTheApprovedMark) {
    EXPECT_EQ(fw::plugins::autostart_desktop_entry("Zorva ERP", "/opt/Zorva ERP/zorva-erp", {}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Zorva ERP\n"
              "Exec=\"/opt/Zorva ERP/zorva-erp\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    // A backslash is escaped for the quoting and then again as a string value; a newline cannot
    // end the line early.
    EXPECT_EQ(fw::plugins::autostart_desktop_entry("A\nB", "/opt/a\\b\nc", {"--x y", "%u"}),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=A\\nB\n"
              "Exec=\"/opt/a\\\\\\\\b\\nc\" \"--x y\" %%u\n"
              "X-GNOME-Autostart-enabled=true\n");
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
    // Must be created before the app and outlive it, so that every command works in the temporary
    // folder and not in the user's real configuration.
    ConfigHome home;
    with_autostart([&](fw::headless::HeadlessBackend& ctl) {
        auto ask = [&] { return test::ipc(ctl, "main", "plugin:autostart|is_enabled"); };
        // At this point not even the autostart folder exists; that answers false, not an error.
        EXPECT_EQ(ask().value, false);
        auto disabled = test::ipc(ctl, "main", "plugin:autostart|disable");
        EXPECT_EQ(disabled.status, 200) << "absent is fine: " << disabled.raw;

        auto enabled = test::ipc(ctl, "main", "plugin:autostart|enable");
        ASSERT_EQ(enabled.status, 200) << enabled.raw;
        EXPECT_TRUE(enabled.value.is_null());
        EXPECT_EQ(ask().value, true);
        EXPECT_EQ(read_file(home.entry()),
                  "[Desktop Entry]\nType=Application\nName=Zorva ERP\nExec=" + self_exe() +
                      "\nX-GNOME-Autostart-enabled=true\n");
        // An entry that other users could write would let them choose what is started at login.
        EXPECT_EQ(fs::status(home.entry()).permissions() & fs::perms::others_write, fs::perms::none);

        // Enabling again replaces the entry whole, leaving no temporary file behind.
        std::ofstream(home.entry()) << "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n";
        // The file is still there, so the answer must come from its contents and not just from its
        // presence.
        EXPECT_EQ(ask().value, false) << "an entry switched off by the desktop is not enabled";
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:autostart|enable").status, 200);
        EXPECT_EQ(ask().value, true);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home.autostart())) names.push_back(e.path().filename());
        // Directory order is unspecified, but with a single expected name the comparison does not
        // depend on it.
        EXPECT_EQ(names, std::vector<std::string>{"Zorva ERP.desktop"});

        EXPECT_EQ(test::ipc(ctl, "main", "plugin:autostart|disable").status, 200);
        EXPECT_FALSE(fs::exists(home.entry()));
        EXPECT_EQ(ask().value, false);
    });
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
