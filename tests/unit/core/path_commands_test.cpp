// The path module through the pages' IPC road: the lexical POSIX rules, and the base folders
// from the XDG variables and the user's user-dirs.dirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "unit/shell/test_app.hpp"

namespace {

// One command and its expected answer. The error flag picks the status, 400 when set and 200 when
// not, and rows that succeed can leave it out.
struct Case {
    const char* command;
    nlohmann::json args;
    nlohmann::json answer;  // the JSON answer, or the error text when error is set
    bool error = false;
};

// Sends each row from the window named by label and compares status and value exactly. The helper
// returns nothing because ASSERT needs that; a row left unanswered ends this list, but not the
// test that called it.
void expect_answers(fw::headless::HeadlessBackend& ctl, const std::string& label, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        auto a = test::ipc(ctl, label, std::string("plugin:path|") + c.command, c.args);
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.status, c.error ? 400 : 200) << label << " " << c.command << " " << c.args.dump() << ": " << a.raw;
        EXPECT_EQ(a.value, c.answer) << label << " " << c.command << " " << c.args.dump();
    }
}

nlohmann::json path(const char* p) { return {{"path", p}}; }

// The argument reader's error for an argument of the module's command.
std::string invalid(const char* arg, const std::string& command, const std::string& why) {
    // Gives the text in full, so a row with a wrong argument checks the wording, the argument's
    // name and the command at once.
    return "invalid args `" + std::string(arg) + "` for command `plugin:path|" + command + "`: " + why;
}
// The command is named twice, once by the frame and once by the reason: for path and normalize the
// reason reads "command plugin:path|normalize missing required key path".
std::string missing(const char* arg, const std::string& command) {
    return invalid(arg, command, "command plugin:path|" + command + " missing required key " + arg);
}
// An empty list becomes an empty JSON array, not null, so paths({}) is a valid argument for join
// and resolve.
nlohmann::json paths(std::vector<std::string> p) { return {{"paths", p}}; }

TEST(PathCommands, LexicalRulesFromBothWindows) {
    // normalize lets ".." cancel the part before it, so "a/../.." leaves "..", but at the root it
    // is dropped, so "/../x" is "/x"; a trailing slash stays. join glues its parts, so "a" and
    // "/b" give "a/b", while resolve starts again at each absolute part and drops the trailing
    // slash: "/a", "/b/", "c/" give "/b/c". basename keeps a name that is nothing but the ext, and
    // extname tells the empty extension of "name." from the missing one of ".profile".
    const std::vector<Case> cases = {
        {"normalize", path(""), "."},
        {"normalize", path("a/./b/../c"), "a/c"},
        {"normalize", path("/a//b/"), "/a/b/"},
        {"normalize", path("../a/.."), ".."},
        {"normalize", path("a/../.."), ".."},
        {"normalize", path("/../x"), "/x"},
        {"normalize", path("a/.."), "."},
        {"normalize", path("a/../"), "./"},
        {"normalize", path("//"), "/"},
        {"normalize", path("/tệp/./ảnh.png"), "/tệp/ảnh.png"},
        {"join", paths({"a", "b/c"}), "a/b/c"},
        {"join", paths({"/a/", "../b"}), "/b"},
        {"join", paths({"a", "/b"}), "a/b"},
        {"join", paths({"a", "b/"}), "a/b/"},
        {"join", paths({"", ""}), "."},
        {"join", paths({}), "."},
        {"resolve", paths({"/a", "b", "../c"}), "/a/c"},
        {"resolve", paths({"/a", "/b/", "c/"}), "/b/c"},
        {"resolve", paths({"/"}), "/"},
        {"dirname", path("/a/b/"), "/a"},
        {"dirname", path("a//b"), "a"},
        {"dirname", path("a"), "."},
        {"dirname", path("/a"), "/"},
        {"dirname", path("/"), "/"},
        {"dirname", path("//a//"), "/"},
        {"dirname", path(""), "."},
        {"basename", path("/a/b.txt"), "b.txt"},
        {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
        {"basename", {{"path", "b.txt"}, {"ext", "b.txt"}}, "b.txt"},
        {"basename", {{"path", "/a/b/"}, {"ext", nullptr}}, "b"},
        {"basename", path("/"), "/"},
        {"basename", path(""), "."},
        {"extname", path("/a/index.html"), "html"},
        {"extname", path("a.tar.gz"), "gz"},
        {"extname", path("name."), ""},
        {"extname", path("/a.b/c/"), "the path has no extension: /a.b/c/", true},
        {"extname", path(".profile"), "the path has no extension: .profile", true},
        {"extname", path(".."), "the path has no extension: ..", true},
        {"extname", path("README"), "the path has no extension: README", true},
        {"is_absolute", path("/a"), true},
        {"is_absolute", path("a/b"), false},
        {"is_absolute", path("./a"), false},
        {"is_absolute", path(""), false},
        {"normalize", nlohmann::json::object(), missing("path", "normalize"), true},
        {"dirname", {{"path", 7}}, invalid("path", "dirname", "expected a string, found a number"), true},
        {"join", {{"paths", "a"}}, invalid("paths", "join", "expected an array of strings"), true},
        {"resolve", {{"paths", {"a", 1}}}, invalid("paths", "resolve", "expected an array of strings"), true},
        {"basename", {{"path", "a"}, {"ext", 1}}, invalid("ext", "basename", "expected a string"), true},
        {"resolve_external_bin", path("tool"), "resolve_external_bin: this application bundles no external binaries",
         true},
    };
    // The same table runs from both windows, since the answers must not depend on which page asks.
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        expect_answers(ctl, "main", cases);
        expect_answers(ctl, "toast", cases);
    });
}

TEST(PathCommands, ResolveStartsFromTheCurrentFolder) {
    // Read from the process itself, because the answer depends on where the tests are started.
    const std::string cwd = std::filesystem::current_path().string();
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        // An empty part is skipped and the trailing slash dropped, so "x", "", "y/" add "/x/y". In
        // the last row "/a" makes the current folder irrelevant, and "x/../.." climbs from /a/x to
        // the root.
        expect_answers(ctl, "main",
                       {
                           {"resolve", paths({}), cwd},
                           {"resolve", paths({"x", "", "y/"}), cwd + "/x/y"},
                           {"resolve", paths({"/a", "x/../.."}), "/"},
                       });
    });
}

// A home of its own with the XDG variables pointing into it; the variables come back after.
class BaseFolders : public ::testing::Test {
protected:
    // The order matters: the root must exist before set() can build values below it, and the old
    // values must be saved before they are overwritten.
    void SetUp() override {
        // mkdtemp needs the six X at the end and writes the real name over them, so the string has
        // to be writable.
        std::string templ = testing::TempDir() + "base-folders-XXXXXX";
        ASSERT_TRUE(mkdtemp(templ.data()));
        m_root = templ;
        // A variable that is not set gets no entry in m_saved, which is how TearDown knows to
        // unset it and not to leave it empty.
        for (const char* name : kVariables)
            if (const char* v = std::getenv(name)) m_saved[name] = v;
        set("HOME", "/home");
        set("XDG_CONFIG_HOME", "/config");
        set("XDG_DATA_HOME", "/data");
        set("XDG_CACHE_HOME", "/cache");
        set("XDG_STATE_HOME", "/state");
        set("XDG_RUNTIME_DIR", "/run");
        set("TMPDIR", "/tmp");
        // Only this folder is made here, because write_user_dirs needs it; the commands name the
        // other folders without the fixture making them.
        std::filesystem::create_directories(m_root + "/config");
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run afterwards.
    void TearDown() override {
        for (const char* name : kVariables) {
            auto it = m_saved.find(name);
            if (it == m_saved.end()) unsetenv(name);
            else setenv(name, it->second.c_str(), 1);
        }
        std::filesystem::remove_all(m_root);
    }
    // The 1 lets setenv replace a value that is already there. With the root in front, each value
    // is an absolute path.
    void set(const char* name, const std::string& below_root) { setenv(name, (m_root + below_root).c_str(), 1); }
    // Replaces the whole file. The stream is a temporary, so the file is closed and complete when
    // the statement ends.
    void write_user_dirs(const std::string& text) { std::ofstream(m_root + "/config/user-dirs.dirs") << text; }
    // The expected path for a folder below the root, the counterpart of set().
    std::string at(const std::string& below_root) const { return m_root + below_root; }

    // Each variable that SetUp or a test changes has to be listed here, or its old value is
    // neither saved nor put back.
    static constexpr const char* kVariables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    std::string m_root;
    // Holds only the variables that were set before the test, by name.
    std::map<std::string, std::string> m_saved;
};

nlohmann::json dir(int number) { return {{"directory", number}}; }

TEST_F(BaseFolders, EachNumberNamesItsFolder) {
    // Each line tries one rule of the reader. Spaces around the key and "=" are allowed, the slash
    // after "Tải về" is dropped, and \" and \$ stand for the bare characters. A relative value
    // counts as not set, and so does "$HOMEPublic", where $HOME is not followed by a slash. Of the
    // two TEMPLATES lines the later one wins.
    write_user_dirs(
        "# written by the desktop's first log-in\n"
        "XDG_DESKTOP_DIR=\"$HOME/Bàn làm việc\"\n"
        "  XDG_DOWNLOAD_DIR = \"$HOME/Tải về/\"\n"
        "XDG_MUSIC_DIR=\"/srv/nhạc\"\n"
        "XDG_PICTURES_DIR=\"$HOME/My \\\"Pictures\\\" \\$1\"\n"
        "XDG_VIDEOS_DIR=\"$HOME\"\n"
        "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOMEPublic\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Old\"\n"
        "XDG_TEMPLATES_DIR=\"$HOME/Mẫu\"\n");
    // Folder 11 is the one that holds the running program, here the test binary itself.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // Has to match the identifier of the application that with_app starts, since folders 13 to 17
    // are built from it.
    const std::string id = "vn.zorvatech.erp";
    // The name in the message and the key can differ, as with Public and PUBLICSHARE, so both are
    // passed.
    auto not_set = [&](const std::string& name, const std::string& key) {
        return "the user's " + name + " folder is not set: no XDG_" + key + "_DIR in " + at("/config/user-dirs.dirs");
    };
    const std::string range = "expected a base directory from 1 to 23, found ";
    // Some numbers share a folder: 4 and 5 are both the data folder, 14 and 15 both the
    // application's folder in it. 17 adds "logs" below the state folder, 19 hangs on HOME and 20
    // on the data folder. A path is joined and normalized, so "logs/../a.json" ends as "a.json",
    // and a null path counts as none. 0 and 24 are the first numbers outside the range on each
    // side.
    const std::vector<Case> cases = {
        {"resolve_directory", dir(1), "/srv/nhạc"},
        {"resolve_directory", dir(2), at("/cache")},
        {"resolve_directory", dir(3), at("/config")},
        {"resolve_directory", dir(4), at("/data")},
        {"resolve_directory", dir(5), at("/data")},
        {"resolve_directory", dir(6), not_set("Documents", "DOCUMENTS"), true},
        {"resolve_directory", dir(7), at("/home/Tải về")},
        {"resolve_directory", dir(8), at("/home/My \"Pictures\" $1")},
        {"resolve_directory", dir(9), not_set("Public", "PUBLICSHARE"), true},
        {"resolve_directory", dir(10), at("/home")},
        {"resolve_directory", dir(11), exe},
        {"resolve_directory", dir(12), at("/tmp")},
        {"resolve_directory", dir(13), at("/config/") + id},
        {"resolve_directory", dir(14), at("/data/") + id},
        {"resolve_directory", dir(15), at("/data/") + id},
        {"resolve_directory", dir(16), at("/cache/") + id},
        {"resolve_directory", dir(17), at("/state/") + id + "/logs"},
        {"resolve_directory", dir(18), at("/home/Bàn làm việc")},
        {"resolve_directory", dir(19), at("/home/.local/bin")},
        {"resolve_directory", dir(20), at("/data/fonts")},
        {"resolve_directory", dir(21), at("/home")},
        {"resolve_directory", dir(22), at("/run")},
        {"resolve_directory", dir(23), at("/home/Mẫu")},
        {"resolve_directory", {{"directory", 13}, {"path", "logs/../a.json"}}, at("/config/") + id + "/a.json"},
        {"resolve_directory", {{"directory", 11}, {"path", nullptr}}, exe},
        {"resolve_directory", dir(0), invalid("directory", "resolve_directory", range + "0"), true},
        {"resolve_directory", dir(24), invalid("directory", "resolve_directory", range + "24"), true},
        {"resolve_directory", {{"directory", "AppData"}},
         invalid("directory", "resolve_directory", "expected an unsigned integer, found a string"), true},
        {"resolve_directory", {{"directory", 3}, {"path", 3}},
         invalid("path", "resolve_directory", "expected a string"), true},
    };
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) { expect_answers(ctl, "main", cases); });
}

// The fixture's config folder is there but no user-dirs.dirs is written, so the Desktop falls back
// to a folder in HOME while Download is an error.
TEST_F(BaseFolders, WithoutUserDirsOnlyTheDesktopHasADefault) {
    // Relative XDG values are ignored, as the base-directory rules require.
    setenv("XDG_CACHE_HOME", "cache", 1);
    // Unset and not merely relative; this folder has no fallback, so the row for 22 expects an
    // error.
    unsetenv("XDG_RUNTIME_DIR");
    // A relative TMPDIR is passed over as well, and the row for 12 expects "/tmp" itself, outside
    // the test's root.
    setenv("TMPDIR", "relative", 1);
    const std::string no_runtime = "the runtime folder is unknown: XDG_RUNTIME_DIR is not set";
    const std::string no_download =
        "the user's Download folder is not set: no XDG_DOWNLOAD_DIR in " + at("/config/user-dirs.dirs");
    test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        expect_answers(ctl, "toast",
                       {
                           {"resolve_directory", dir(18), at("/home/Desktop")},
                           {"resolve_directory", dir(7), no_download, true},
                           {"resolve_directory", dir(2), at("/home/.cache")},
                           {"resolve_directory", dir(12), "/tmp"},
                           {"resolve_directory", dir(22), no_runtime, true},
                       });
    });
}

TEST_F(BaseFolders, AnAppWithoutIdentifierHasNoAppFolders) {
    // Starts from the usual program's context and empties only the identifier, so that nothing
    // else can explain the errors.
    fw::Context context = test::program_context();
    context.config.identifier.clear();
    test::with_app(
        [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
            const std::string error = "the application has no identifier to name its folders";
            // These five are the folders with the identifier in their path. Each number is sent as
            // a list of its own with the same error.
            for (int number : {13, 14, 15, 16, 17})
                expect_answers(ctl, "main", {{"resolve_directory", dir(number), error, true}});
            // A folder that does not need the identifier still gets its answer, so the error stays
            // with the application's own folders.
            expect_answers(ctl, "main", {{"resolve_directory", dir(3), at("/config")}});
        },
        std::move(context));
}

}  // namespace
