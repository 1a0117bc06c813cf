// The updater's settings, its commands' refusals before any network work, and where and how
// a verified package is placed and started (real files and a real process).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/plugin_settings.hpp"
#include "framework/plugins/minisign.hpp"
#include "framework/plugins/plugins.hpp"
#include "framework/plugins/updater_install.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds an app with the updater and these settings; the build's error, or the answers of the
// calls made as the main window's page.
struct Run {
    // Set only when build() fails. The app is not run then, so answers stays empty and must not be
    // indexed.
    std::optional<std::string> build_error;
    std::vector<test::Answer> answers;
};
// The calls are made one after another inside the loop, so answers[i] belongs to calls[i]. With no
// calls the app still runs once and ends, which is enough for tests that only look at the build.
Run run_updater(const nlohmann::json& settings,
                const std::vector<std::pair<std::string, nlohmann::json>>& calls = {}) {
    Run out;
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::updater());
    builder.backend(std::move(backend));
    fw::Context context = test::program_context();
    // Null means that the configuration has no entry for the updater at all. That is a different
    // case from an empty object or array, which is passed on and judged by the plugin.
    if (!settings.is_null()) context.config.plugins["updater"] = settings;
    // Each run writes the new builder's key over the one of the run before, so calls from
    // different runs cannot be mixed.
    test::key() = builder.invoke_key();
    auto app = builder.build(std::move(context));
    if (!app) {
        out.build_error = app.error().message;
        return out;
    }
    // The lambda keeps its own copy of ctl but refers to out and calls, which both outlive
    // app->run() below.
    ctl->set_body([&, ctl = ctl] {
        for (const auto& [command, args] : calls) out.answers.push_back(test::ipc(*ctl, "main", command, args));
    });
    (void)app->run();
    return out;
}

// at() throws when the entry is missing. A lenient lookup could yield null, which run_updater
// takes as "no settings" and which builds without an error, so the test would prove nothing.
nlohmann::json product_settings() { return zorva::config::plugin_settings().at("updater"); }

TEST(Updater, SettingsOfTheConfiguration) {
    std::string key = product_settings().at("pubkey");
    // A null argument leaves its key out, which is how the cases for a missing endpoint list and a
    // missing key are made. A braced argument such as {5} becomes a JSON array of one element,
    // while a bare string stays a string.
    auto with = [&](nlohmann::json endpoints, nlohmann::json pubkey) {
        nlohmann::json s = nlohmann::json::object();
        if (!endpoints.is_null()) s["endpoints"] = std::move(endpoints);
        if (!pubkey.is_null()) s["pubkey"] = std::move(pubkey);
        return s;
    };
    const nlohmann::json feed = {"https://zorvatech.vn/desktop/latest.json"};
    const char* kEndpoints = "failed to initialize plugin `updater`: `endpoints` must be a non-empty array of https URLs";
    struct Case {
        const char* name;
        nlohmann::json settings;
        const char* error;  // null: the build succeeds
    };
    // The error texts are compared whole, so each case also fixes which check speaks first.
    // "key_not_a_key_file" passes the Base64 check and is refused one step later, at its key line;
    // "endpoint_text" holds a valid URL but is not an array.
    const Case cases[] = {
        {"the_products_own", product_settings(), nullptr},
        {"none", nullptr, nullptr},
        {"upper_case_scheme", with({"HTTPS://zorvatech.vn/desktop/latest.json"}, key), nullptr},
        {"no_endpoints", with(nullptr, key), kEndpoints},
        {"empty_endpoints", with(nlohmann::json::array(), key), kEndpoints},
        {"plain_http", with({"http://zorvatech.vn/desktop/latest.json"}, key), kEndpoints},
        {"endpoint_number", with({5}, key), kEndpoints},
        {"endpoint_text", with("https://zorvatech.vn/desktop/latest.json", key), kEndpoints},
        {"no_key", with(feed, nullptr), "failed to initialize plugin `updater`: `pubkey` is missing"},
        {"key_not_base64", with(feed, "not base64!"), "failed to initialize plugin `updater`: `pubkey` is not Base64"},
        {"key_not_a_key_file", with(feed, "aGVsbG8="),
         "failed to initialize plugin `updater`: `pubkey`: invalid public key: the key line is not valid Base64"},
        {"settings_array", nlohmann::json::array(), "failed to initialize plugin `updater`: the settings are not an object"},
    };
    for (const Case& c : cases) {
        auto run = run_updater(c.settings);
        // The streamed message is evaluated only when the expectation fails, so build_error is
        // dereferenced only when it holds a value.
        if (!c.error) EXPECT_FALSE(run.build_error) << c.name << ": " << *run.build_error;
        else EXPECT_EQ(run.build_error.value_or("built"), c.error) << c.name;
    }
}

// The key is wrapped twice: the configured text is Base64 of a whole key file, and that file holds
// a comment line and the key. The last check ties the id named in the comment to the id parsed
// from the key, so replacing one without the other fails.
TEST(Updater, TheProductKeyIsAMinisignPublicKey) {
    auto file = fw::minisign::decode_base64(zorva::config::kUpdaterPublicKey);
    ASSERT_TRUE(file);
    auto key = fw::minisign::parse_public_key(*file);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key " + fw::minisign::key_id_text(key->key_id)));
}

// No check for updates has run, so no id is known. The first three calls are well formed and fail
// at the lookup. The last two, one without an id and one with "1" as text, are refused earlier
// with status 400 and a message that names the field.
TEST(Updater, CommandsWithoutAFoundUpdateAreRefused) {
    auto run = run_updater(product_settings(), {
                                                   {"plugin:updater|download", {{"id", 1}, {"onEvent", "__CHANNEL__:1"}}},
                                                   {"plugin:updater|download_and_install", {{"id", 2}, {"onEvent", "__CHANNEL__:1"}}},
                                                   {"plugin:updater|install", {{"id", 1}}},
                                                   {"plugin:updater|install", nlohmann::json::object()},
                                                   {"plugin:updater|download", {{"id", "1"}, {"onEvent", "__CHANNEL__:1"}}},
                                               });
    ASSERT_FALSE(run.build_error);
    ASSERT_EQ(run.answers.size(), 5u);
    EXPECT_EQ(run.answers[0].value, "no update with id 1: check for updates again");
    EXPECT_EQ(run.answers[1].value, "no update with id 2: check for updates again");
    EXPECT_EQ(run.answers[2].value, "no update with id 1: check for updates again");
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(run.answers[i].status, 400) << i;
        EXPECT_NE(run.answers[i].value.get<std::string>().find("`id`"), std::string::npos) << run.answers[i].raw;
    }

    // Missing settings do not stop the build, so the refusal has to come from the command itself.
    auto unconfigured = run_updater(nullptr, {{"plugin:updater|check", nlohmann::json::object()}});
    ASSERT_EQ(unconfigured.answers.size(), 1u);
    EXPECT_EQ(unconfigured.answers[0].value, "the updater has no endpoint and key configured");
}

// Sets an environment variable for the scope.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    // Only the pointer to the name is kept, so the name must outlive the object; string literals
    // do.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again and not left empty, since code can
        // tell the two apart.
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct TempDir {
    // mkdtemp writes the final name into the buffer, hence the mutable string. It creates the
    // folder as 0700, and the wanted mode is set afterwards because a chmod is not cut by the
    // umask.
    explicit TempDir(fs::perms perms) {
        std::string tmpl = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
        path = mkdtemp(tmpl.data());
        fs::permissions(path, perms, fs::perm_options::replace);
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// lstat looks at the entry itself and does not follow a symbolic link. The mask 07777 keeps the
// setuid, setgid and sticky bits, so a stray special bit fails the comparison with 0700 too.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UpdaterPackageFile, IsA0700FileInAFresh0700FolderOfAPrivateOrStickyParent) {
    TempDir runtime(fs::perms::owner_all);
    TempDir shared_runtime(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
    TempDir open_tmp(fs::perms::all);  // world-writable, not sticky
    TempDir sticky_tmp(fs::perms::all | fs::perms::sticky_bit);
    struct Case {
        const char* name;
        std::string runtime_dir;
        std::string tmpdir;
        fs::path parent;
    };
    // The cases walk down the choice of parent. XDG_RUNTIME_DIR is taken when it is absolute and
    // closed to others; a 0755 or relative one gives way to a sticky TMPDIR; a world-writable
    // TMPDIR without the sticky bit gives way to /tmp.
    const Case cases[] = {
        {"private_runtime_folder", runtime.path, sticky_tmp.path, runtime.path},
        {"runtime_folder_others_can_read", shared_runtime.path, sticky_tmp.path, sticky_tmp.path},
        {"relative_runtime_folder", "runtime", sticky_tmp.path, sticky_tmp.path},
        {"world_writable_tmpdir", shared_runtime.path, open_tmp.path, "/tmp"},
    };
    // The length is given because the text holds a NUL: ten characters up to the newline, then \0
    // and \xff, make 12. Without it the string would end after ten, and a write that stops at a
    // NUL would go unnoticed.
    const std::string bytes("#!/bin/sh\n\0\xff", 12);
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.runtime_dir);
        ScopedEnv tmp("TMPDIR", c.tmpdir);
        auto path = fw::plugins::write_private_executable(bytes, "vn.zorvatech.erp", "zorva-erp-0.5.0");
        ASSERT_TRUE(path) << c.name << ": " << path.error().message;
        fs::path file(*path);
        EXPECT_EQ(file.parent_path().parent_path(), c.parent) << c.name;
        EXPECT_TRUE(file.parent_path().filename().string().starts_with("vn.zorvatech.erp-update-")) << c.name;
        EXPECT_EQ(file.filename(), "zorva-erp-0.5.0") << c.name;
        EXPECT_EQ(mode_of(file.parent_path()), 0700u) << c.name;
        EXPECT_EQ(mode_of(file), 0700u) << c.name;
        EXPECT_EQ(read(file), bytes) << c.name;
        // The TempDir destructors do not reach the folder made under /tmp, so it is removed here.
        fs::remove_all(file.parent_path());
    }
}

TEST(UpdaterPackageFile, TheUmaskDoesNotTakeTheOwnersBits) {
    TempDir runtime(fs::perms::owner_all);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path);
    // Under this umask a 0700 request comes out as 0600. The folder would lose the search bit
    // needed to create a file in it, and the package its execute bit, so the modes must be set
    // explicitly.
    mode_t old = umask(0177);
    auto path = fw::plugins::write_private_executable("x", "app", "package");
    // Restored before the assertion, which may leave the test early, as the umask belongs to the
    // whole process.
    umask(old);
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(mode_of(*path), 0700u);
}

TEST(UpdaterPackageFile, NameFromTheUrl) {
    struct Case {
        const char* url;
        const char* name;
    };
    // The query and fragment go first: "pkg?token=a/b#x" gives "pkg", where cutting at the last
    // slash first would give "b#x". An empty name, one that starts with a dot or dash, or one with
    // "%" or non-ASCII bytes falls back to the fixed name.
    for (const Case& c : {Case{"https://zorvatech.vn/desktop/zorva-erp_0.5.0.AppImage", "zorva-erp_0.5.0.AppImage"},
                          Case{"https://zorvatech.vn/desktop/pkg?token=a/b#x", "pkg"},
                          Case{"https://zorvatech.vn/desktop/", "update-package"},
                          Case{"https://zorvatech.vn", "zorvatech.vn"},
                          Case{"https://zorvatech.vn/a/..", "update-package"},
                          Case{"https://zorvatech.vn/a/.hidden", "update-package"},
                          Case{"https://zorvatech.vn/a/-rf", "update-package"},
                          Case{"https://zorvatech.vn/a/x%2Fy", "update-package"},
                          Case{"https://zorvatech.vn/a/t\xe1\xba\xa1i", "update-package"}})
        EXPECT_EQ(fw::plugins::package_file_name(c.url), c.name) << c.url;
}

TEST(UpdaterPackageStart, RunsDetachedInItsOwnSessionWithoutArguments) {
    TempDir runtime(fs::perms::owner_all);
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.path);
    const fs::path report = runtime.path / "report";
    const fs::path done = runtime.path / "done";
    // The script reports its argument count, its process and session ids and its standard input.
    const std::string script = "#!/bin/sh\n"
                               "set -- $# $$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/0)\n"
                               "echo \"$@\" > '" + report.string() + "'\n"
                               "mv '" + report.string() + "' '" + done.string() + "'\n";
    // The script writes its report under one name and then renames it, so once "done" exists its
    // content is complete and the wait below cannot read half a line.
    auto path = fw::plugins::write_private_executable(script, "app", "package");
    ASSERT_TRUE(path) << path.error().message;
    ASSERT_TRUE(fw::plugins::start_detached(*path));
    // Waits at most 200 × 20 ms, about 4 seconds. If the script never finishes, the fields stay
    // empty and the expectations below fail instead of hanging.
    for (int i = 0; i < 200 && !fs::exists(done); ++i) std::this_thread::sleep_for(20ms);
    std::istringstream fields(read(done));
    std::string args, pid, sid, input;
    fields >> args >> pid >> sid >> input;
    EXPECT_EQ(args, "0");
    EXPECT_EQ(sid, pid) << "the package leads a session of its own";
    EXPECT_NE(sid, std::to_string(getsid(0)));
    EXPECT_EQ(input, "/dev/null");

    // A program that cannot be executed must come back as an error to the caller, not as a
    // successful start whose child dies unseen.
    auto missing = fw::plugins::start_detached((runtime.path / "nothing").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("cannot start the update package"), std::string::npos);
}

}  // namespace
