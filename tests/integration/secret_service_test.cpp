// The secret commands against a real Secret Service (gnome-keyring on a private session bus).
//
// Run under tests/integration/with-secret-service.sh. The binary also stands in for later runs
// of the program: with `--child get|all|restart` it runs the commands in a process of its own
// and prints their answers as one JSON object.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/lib/secret_store.hpp"

// Starts helper programs and further copies of this binary as child processes and compares their
// reports with what the library's secret calls give in the test process. run() waits for a command
// and collects its output, while start() leaves a daemon running for its caller to end. Tests
// often write through the library and read through secret-tool or a new process, or the other way
// round, so the stored bytes are checked too. Cases that lock or restart the keyring go through
// answers_on_own_keyring, and the JSON keys set in child_main are what the tests look up. The item
// under kTarget is shared state, so the fixture deletes it around each test.
extern char** environ;

namespace {

constexpr std::string_view kId = "vn.zorvatech.erp";
// The name "api-token", a dot and kId. The lookups through secret-tool and the bus find the item
// by this attribute alone, so it must equal the target that the store writes.
constexpr const char* kTarget = "api-token.vn.zorvatech.erp";

// ---- processes ----

struct Outcome {
    // It stays -1 when a pipe or the start fails and when a signal ends the child, so comparing it
    // with 0 catches these cases as well as a failing command.
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Inherited entries whose name is in the changes are left out first and set values are appended
// afterwards, so a changed variable never appears twice. With {"DISPLAY", nullopt} the inherited
// entry is dropped and nothing replaces it.
std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // An entry without "=" makes find give npos, and substr then takes the whole entry as the
        // name.
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

// Takes over the descriptor and closes it. It returns only when every write end of the pipe is
// closed, so the caller must close its own copy first; a read error other than an interruption
// ends the data as end of file does.
std::string read_all(int fd) {
    std::string data;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return data;
}

// Runs the command with the input on its standard input; small inputs and outputs only.
Outcome run(const std::vector<std::string>& argv, const std::string& input = {}, const EnvChanges& changes = {}) {
    int in[2], out[2], err[2];
    // The default Outcome has status -1, so a caller that checks the status sees this as a
    // failure.
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child keeps only the copies on 0, 1 and 2. If it still held in[1], its own standard
    // input would never reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<char*> args;
    // posix_spawnp wants pointers to non-const characters. They point into argv, and those below
    // into env_strings, so both vectors must stay unchanged until the spawn call has returned.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto env_strings = child_environment(changes);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. While it held out[1] or err[1], read_all would wait
    // for ever, even after the child had ended.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        // posix_spawnp returns the error number instead of setting errno, so the text comes from
        // its result.
        outcome.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return outcome;
    }
    // The whole input is written before any output is read, and standard output is drained before
    // standard error. A child that fills a pipe nobody is reading yet would block along with this
    // function, hence the limit to small data.
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        outcome.err = "short write to the child";
    close(in[1]);
    outcome.out = read_all(out[0]);
    // Appended, so that a short-write message from above is kept in front of the child's own text.
    outcome.err += read_all(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// ---- the child: the program's commands in a new process ----

nlohmann::json answer(const fw::Result<std::optional<std::string>>& r) {
    if (!r) return {{"error", r.error().message}};
    return {{"ok", r.value() ? nlohmann::json(*r.value()) : nlohmann::json(nullptr)}};
}

// Success is {"ok": null}, the same shape as a read that finds nothing; the key in the child's
// object tells which command it answers.
nlohmann::json answer(const fw::Result<void>& r) {
    if (!r) return {{"error", r.error().message}};
    return {{"ok", nullptr}};
}

// Starts the command in the background with the input on its standard input. Its standard
// output comes to *out when asked for, else it goes to /dev/null with its standard error. Gives
// its process id, or 0.
pid_t start(const std::vector<std::string>& argv, const std::string& input, int* out = nullptr) {
    // The -1 values mark the output pipe as not made, and the close loop below skips them.
    int in[2], from[2] = {-1, -1};
    if (pipe(in)) return 0;
    if (out && pipe(from)) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (int fd : {in[0], in[1], from[0], from[1]})
        if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The read end is handed over even if the start failed. The write end is closed here, so the
    // caller then reads end of file at once, but it still has to close the descriptor.
    if (out) {
        close(from[1]);
        *out = from[0];
    }
    if (spawned != 0) {
        close(in[1]);
        return 0;
    }
    // An empty input writes 0 bytes, which equals its size and counts as success. Closing the pipe
    // afterwards gives the child its end of file, which a reader of a password from standard input
    // needs.
    const bool written = write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in[1]);
    if (!written) {
        // The caller gets no process id in this case, so the child is ended and reaped here.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    return pid;
}

// A question to the bus itself about the Secret Service's name: GetConnectionUnixProcessID or
// NameHasOwner. Gives its one value, or null.
GVariant* ask_bus(const char* method, const GVariantType* reply) {
    // This is GIO's shared connection for the process, so the unref below drops one reference and
    // does not necessarily close it. The returned value belongs to the caller, who must unref it.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return nullptr;
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", method,
                                                   g_variant_new("(s)", "org.freedesktop.secrets"), reply,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    return answer;
}

// A question that fails counts as no owner, so false does not prove that the bus answered.
bool has_owner() {
    GVariant* answer = ask_bus("NameHasOwner", G_VARIANT_TYPE("(b)"));
    if (!answer) return false;
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned;
}

// Asks up to 100 times with 100 ms between, so it waits about 10 seconds plus the time of the
// calls themselves.
bool wait_for_owner(bool wanted) {
    for (int i = 0; i < 100; ++i) {
        if (has_owner() == wanted) return true;
        usleep(100 * 1000);
    }
    return false;
}

// Ends the keyring daemon that serves the bus and starts another on the same keyring files,
// given the keyring password (so the login collection comes back unlocked) or not (so it comes
// back locked, as after a crash of the daemon in a running session). Gives the new daemon's
// process id, or 0.
pid_t restart_keyring(bool unlocked) {
    GVariant* answer = ask_bus("GetConnectionUnixProcessID", G_VARIANT_TYPE("(u)"));
    if (!answer) return 0;
    guint32 old_daemon = 0;
    g_variant_get(answer, "(u)", &old_daemon);
    g_variant_unref(answer);
    std::string name;
    // The kernel keeps at most 15 characters here, so gnome-keyring-daemon reads as
    // "gnome-keyring-d". The check below therefore compares only the beginning, and it keeps the
    // signal from reaching a process of another name.
    std::ifstream("/proc/" + std::to_string(old_daemon) + "/comm") >> name;
    if (old_daemon == 0 || !name.starts_with("gnome-keyring")) return 0;
    // The old daemon need not be a child of this process, so waitpid cannot be used to await its
    // end. The loss of its bus name is awaited instead, so that the next wait sees the new owner
    // and not the old one.
    if (kill(static_cast<pid_t>(old_daemon), SIGTERM) != 0 || !wait_for_owner(false)) return 0;
    const char* password = std::getenv("KEYRING_PASSWORD");
    std::vector<std::string> argv = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlocked) argv.push_back("--unlock");
    // With --unlock the daemon reads the password from standard input up to end of file, so it is
    // passed without a newline. In the locked case the input is empty.
    const pid_t daemon = start(argv, unlocked && password ? password : "");
    return daemon > 0 && wait_for_owner(true) ? daemon : 0;
}

// Takes over a floating args value, so callers build it in place and do not unref it. A null
// result stands for every kind of failure, including a reply of another type than the one asked
// for.
GVariant* call_keyring(GDBusConnection* bus, const char* interface, const char* method, GVariant* args,
                       const GVariantType* reply) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface, method,
                                       args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
}

// The items under the program's target name, unlocked and locked, as the service's own search
// counts them (a locked collection still matches the hashed target attribute); -1 on failure.
int count_items() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return -1;
    GVariantBuilder query;
    g_variant_builder_init(&query, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&query, "{ss}", "target", kTarget);
    // g_variant_new also ends the builder, so query needs no clearing. The reply holds two arrays
    // of object paths, unlocked items first and locked ones second.
    GVariant* answer = call_keyring(bus, "org.freedesktop.Secret.Service", "SearchItems", g_variant_new("(a{ss})", &query),
                                    G_VARIANT_TYPE("(aoao)"));
    g_object_unref(bus);
    if (!answer) return -1;
    GVariant* unlocked = g_variant_get_child_value(answer, 0);
    GVariant* locked = g_variant_get_child_value(answer, 1);
    const int count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(answer);
    return count;
}

// Unlocks the login collection with the keyring password as a desktop's log-in does, through
// gnome-keyring's own prompt-less call on a plain session.
bool unlock_login_collection() {
    const char* password = std::getenv("KEYRING_PASSWORD");
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus || !password) return false;
    bool unlocked = false;
    if (GVariant* session = call_keyring(bus, "org.freedesktop.Secret.Service", "OpenSession",
                                         g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                         G_VARIANT_TYPE("(vo)"))) {
        const gchar* session_path = nullptr;
        GVariant* output = nullptr;
        // The "&o" lends a pointer into session, so session must live until the secret has been
        // built from the path. The "v" gives a new reference in output, which is released
        // separately.
        g_variant_get(session, "(v&o)", &output, &session_path);
        // A Secret Service secret is a session path, cipher parameters, value bytes and a content
        // type. A plain session has no parameters, so that array has length 0, and the password
        // goes in without its closing zero byte.
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session_path, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
        GVariant* done = call_keyring(bus, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                      "UnlockWithMasterPassword",
                                      g_variant_new("(o@(oayays))", "/org/freedesktop/secrets/collection/login", secret),
                                      nullptr);
        // No reply type is asked for and the content is not looked at; any reply counts as
        // unlocked and an error gives null.
        unlocked = done != nullptr;
        if (done) g_variant_unref(done);
        g_variant_unref(output);
        g_variant_unref(session);
    }
    g_object_unref(bus);
    return unlocked;
}

int child_main(std::string_view mode) {
    // One store object serves all the commands of a mode, so in the restart modes the same object
    // is used before and after the daemon changes.
    auto& store = zorva::default_credential_store();
    nlohmann::json out;
    if (mode == "get") {
        // An item that is absent is an "ok" answer with null, and a failed command is recorded in
        // the JSON too. The exit status is therefore 0 in both cases.
        out["get"] = answer(zorva::secret_get(store, kId, "api-token"));
    } else if (mode == "all") {
        // The four keys are the ones expect_no_access goes through. No command depends on the one
        // before it succeeding, so each gives its own answer when the service cannot be reached.
        out["get"] = answer(zorva::secret_get(store, kId, "api-token"));
        out["set"] = answer(zorva::secret_set(store, kId, "api-token", "child value"));
        out["delete"] = answer(zorva::secret_delete(store, kId, "api-token"));
        out["get_again"] = answer(zorva::secret_get(store, kId, "api-token"));
    } else if (mode == "locked-restart") {
        out["set"] = answer(zorva::secret_set(store, kId, "api-token", "set before the restart"));
        const pid_t daemon = restart_keyring(false);
        out["restarted"] = daemon > 0;
        out["locked"]["get"] = answer(zorva::secret_get(store, kId, "api-token"));
        out["locked"]["delete"] = answer(zorva::secret_delete(store, kId, "api-token"));
        // The text differs from the first value, so the later read can tell a refused write from
        // one that took effect.
        out["locked"]["set"] = answer(zorva::secret_set(store, kId, "api-token", "set while locked"));
        // Counted before the unlock, to show that the refused delete left the item in place.
        out["items_while_locked"] = count_items();
        out["unlocked"] = unlock_login_collection();
        out["get"] = answer(zorva::secret_get(store, kId, "api-token"));
        out["delete"] = answer(zorva::secret_delete(store, kId, "api-token"));
        out["get_again"] = answer(zorva::secret_get(store, kId, "api-token"));
        out["items_after"] = count_items();
        if (daemon > 0) {
            // restart_keyring started this daemon as a child of this process, so it can be reaped
            // here and does not outlive the run.
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    } else if (mode == "restart") {
        out["set"] = answer(zorva::secret_set(store, kId, "api-token", "set before the restart"));
        const pid_t daemon = restart_keyring(true);
        out["restarted"] = daemon > 0;
        out["get"] = answer(zorva::secret_get(store, kId, "api-token"));
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
    } else {
        std::cerr << "unknown child mode\n";
        return 2;
    }
    std::cout << out.dump() << "\n";
    return 0;
}

// The resolved path works from any directory and can be handed to the wrapper or a shell, where
// /proc/self/exe would name that other program.
std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The answers of a child run of this binary.
nlohmann::json run_child(const std::string& mode, const EnvChanges& changes = {}) {
    // The timeout command exits with 124 when the limit is reached, so a child waiting on a prompt
    // fails the test instead of hanging it.
    Outcome o = run({"timeout", "60", self_path(), "--child", mode}, {}, changes);
    EXPECT_EQ(o.status, 0) << o.err;
    // With exceptions off, bad or empty output gives a discarded value, which the next line
    // reports along with what the child printed.
    auto json = nlohmann::json::parse(o.out, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << "child said: " << o.out << o.err;
    return json;
}

// Builds the string byte by byte because the blobs hold zero bytes, at which a plain C string
// would end.
std::string blob_bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Stores a credential the way secret-tool does, with the program's attributes.
void store_with_secret_tool(const std::string& blob) {
    Outcome o = run({"secret-tool", "store", "--label=stored by an earlier run", "xdg:schema",
                     "vn.zorvatech.erp.Credential", "target", kTarget, "user", "api-token", "service",
                     "vn.zorvatech.erp"},
                    blob);
    // A fatal assertion returns only from this helper; the calling test goes on and fails at its
    // own checks.
    ASSERT_EQ(o.status, 0) << o.err;
}

// The exit status is dropped, so a missing item and an empty secret both give "".
std::string lookup_with_secret_tool() { return run({"secret-tool", "lookup", "target", kTarget}).out; }

std::string repeat(std::string_view text, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += text;
    return s;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class SecretService : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(std::getenv("WITH_SECRET_SERVICE")) << "run under tests/integration/with-secret-service.sh";
        ASSERT_TRUE(zorva::secret_delete(store(), kId, "api-token"));
    }
    // The result is ignored, so a failed removal does not fail this test; the next SetUp checks
    // its own removal.
    void TearDown() override { (void)zorva::secret_delete(store(), kId, "api-token"); }
    static zorva::CredentialStore& store() { return zorva::default_credential_store(); }
};

TEST_F(SecretService, ASetValueIsReadBackExactlyByANewProcess) {
    // The values cover characters outside the basic plane up to U+10FFFF, the empty string and the
    // size limit. In UTF-16 "ệ" takes 2 bytes and "😀" takes 4, so 1280 and 640 of them both make
    // exactly 2560 bytes.
    const std::string values[] = {
        R"({"server":"https://erp.zorvatech.vn","token":"eyJhbGciOiJIUzI1NiJ9.e30.sig"})",
        "Phiên làm việc của Nguyễn Thị Ánh",
        "𝄞 😀 \xF4\x8F\xBF\xBF",
        "",
        repeat("ệ", 1280),
        repeat("😀", 640),
    };
    for (const auto& value : values) {
        ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", value));
        auto child = run_child("get");
        EXPECT_EQ(child["get"], (nlohmann::json{{"ok", value}})) << value.size() << " bytes";
        // The stored secret is the UTF-16LE blob itself.
        const auto blob = zorva::encode_secret_blob(value).value();
        // Every byte is compared, zero bytes included, so a different byte order or an added
        // terminator would show.
        EXPECT_EQ(lookup_with_secret_tool(), std::string(blob.begin(), blob.end()));
    }
}

TEST_F(SecretService, TheItemCarriesTheRecordsAttributesAndIsReplacedInPlace) {
    ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", "first"));
    // The second write under the same attributes must replace the first item; the count at the end
    // would be 2 if it added another.
    ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", "second"));
    Outcome o = run({"secret-tool", "search", "--all", "target", kTarget});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string all = o.out + o.err;  // secret-tool prints the attributes on standard error
    EXPECT_TRUE(contains(all, "schema = vn.zorvatech.erp.Credential")) << all;
    EXPECT_TRUE(contains(all, "attribute.target = api-token.vn.zorvatech.erp")) << all;
    EXPECT_TRUE(contains(all, "attribute.user = api-token")) << all;
    EXPECT_TRUE(contains(all, "attribute.service = vn.zorvatech.erp")) << all;
    std::size_t items = 0;
    // Counts the lines that begin with the label. The search needs a newline in front, so a label
    // at the very start of the text is added below.
    for (std::size_t at = 0; (at = all.find("\nlabel = ", at)) != std::string::npos; ++at) ++items;
    if (all.starts_with("label = ")) ++items;
    EXPECT_EQ(items, 1u) << all;
}

TEST_F(SecretService, ATooLongValueLeavesTheStoredOne) {
    ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", "earlier"));
    // 640 times 4 bytes plus 2 for the "a" makes 2562, the smallest step past the limit of 2560.
    auto set = zorva::secret_set(store(), kId, "api-token", repeat("😀", 640) + "a");
    ASSERT_FALSE(set);
    EXPECT_TRUE(contains(set.error().message, "2,560 bytes")) << set.error().message;
    // Read by a new process, so the answer comes from the keyring and not from anything this
    // process holds.
    EXPECT_EQ(run_child("get")["get"], (nlohmann::json{{"ok", "earlier"}}));
}

TEST_F(SecretService, DeletingTwiceIsFineAndLeavesNothing) {
    ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", "to be removed"));
    EXPECT_TRUE(zorva::secret_delete(store(), kId, "api-token"));
    // Nothing is stored any more at this point, and that must count as success, since SetUp also
    // deletes without knowing whether an item exists.
    EXPECT_TRUE(zorva::secret_delete(store(), kId, "api-token"));
    auto got = zorva::secret_get(store(), kId, "api-token");
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_FALSE(got->has_value());
    EXPECT_EQ(run_child("get")["get"], (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(lookup_with_secret_tool(), "");
}

TEST_F(SecretService, ACredentialOfAnEarlierRunIsReadBack) {
    // "Xin chào 😀" as UTF-16LE.
    store_with_secret_tool(blob_bytes({0x58, 0, 0x69, 0, 0x6e, 0, 0x20, 0, 0x63, 0, 0x68, 0, 0xe0, 0, 0x6f, 0, 0x20, 0,
                                       0x3d, 0xd8, 0x00, 0xde}));
    auto got = zorva::secret_get(store(), kId, "api-token");
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, "Xin chào 😀");

    // A damaged one is a bad-encoding error and stays until overwritten.
    const std::string damaged = blob_bytes({0x58, 0, 0x3d, 0xd8});
    store_with_secret_tool(damaged);
    got = zorva::secret_get(store(), kId, "api-token");
    ASSERT_FALSE(got);
    EXPECT_TRUE(contains(got.error().message, "bad encoding")) << got.error().message;
    // The failed read must not have removed or changed the bytes.
    EXPECT_EQ(lookup_with_secret_tool(), damaged);
    ASSERT_TRUE(zorva::secret_set(store(), kId, "api-token", "repaired"));
    EXPECT_EQ(**zorva::secret_get(store(), kId, "api-token"), "repaired");
}

// A fresh directory under the wrapper's runtime directory, which goes with the wrapper's run.
std::filesystem::path scratch_dir(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // The process id keeps runs apart. A directory left by an earlier process with the same id is
    // removed first, so the result is empty.
    auto dir = std::filesystem::path(runtime ? runtime : "/tmp") / (name + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A session bus with no service files: nothing can be activated on it.
class BareBus {
public:
    BareBus() {
        m_dir = scratch_dir("bare-bus");
        // The listen line names a directory, so the daemon picks the socket's name itself. The
        // address is therefore known only once the daemon prints it.
        std::ofstream(m_dir / "bus.conf") << "<busconfig>\n"
                                             "  <type>session</type>\n"
                                             "  <listen>unix:dir=" << m_dir.string() << "</listen>\n"
                                             "  <auth>EXTERNAL</auth>\n"
                                             "  <policy context=\"default\">\n"
                                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                             "    <allow eavesdrop=\"true\"/>\n"
                                             "    <allow own=\"*\"/>\n"
                                             "  </policy>\n"
                                             "</busconfig>\n";
        int out = -1;
        m_pid = start({"dbus-daemon", "--config-file=" + (m_dir / "bus.conf").string(), "--nofork", "--print-address=1"},
                      {}, &out);
        // The descriptor stays -1 when start fails at its pipes. The address is then empty, which
        // the test asserts against.
        if (out < 0) return;
        char c = 0;
        while (read(out, &c, 1) == 1 && c != '\n') address += c;
        close(out);
    }
    ~BareBus() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            // The daemon is reaped before its directory goes, so it cannot still be using the
            // socket there. The error code overload keeps a failed removal from throwing out of
            // the destructor.
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string address;

private:
    std::filesystem::path m_dir;
    pid_t m_pid = 0;
};

void expect_no_access(const nlohmann::json& answers, std::string_view condition) {
    // The last read is checked as well, so an earlier failure must not make a later command report
    // an empty store.
    for (const char* command : {"get", "set", "delete", "get_again"}) {
        ASSERT_TRUE(answers.contains(command)) << answers.dump();
        const auto& a = answers[command];
        ASSERT_TRUE(a.contains("error")) << command << ": " << a.dump();
        const std::string text = a["error"];
        EXPECT_TRUE(text.starts_with("no access to the credential store: ")) << text;
        EXPECT_TRUE(contains(text, condition)) << text;
    }
}

TEST_F(SecretService, WithoutAReachableServiceTheCommandsAnswerNoAccessAndTheProcessGoesOn) {
    const std::string empty_runtime = scratch_dir("no-bus");
    // Without an address, D-Bus libraries try the socket "bus" in the runtime directory and may
    // launch a bus through the X display. The empty directory and the removed DISPLAY close both
    // ways.
    expect_no_access(run_child("all", {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", empty_runtime},
                                       {"DISPLAY", std::nullopt}}),
                     "no session bus");
    // Here an address is given, but no socket exists at its path, so the connection itself fails.
    expect_no_access(run_child("all", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty_runtime + "/bus"}}),
                     "no session bus");
    std::filesystem::remove_all(empty_runtime);

    BareBus bus;
    ASSERT_FALSE(bus.address.empty());
    // Connecting works on this bus, but no one owns the service's name and nothing can start an
    // owner, so the message must differ from the two above.
    expect_no_access(run_child("all", {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "no Secret Service on the session bus");
}

// The answers of a command run on a private bus and keyring of its own (a fresh run of the
// wrapper), which the command may lock, end or restart without touching the tests' own.
nlohmann::json answers_on_own_keyring(std::vector<std::string> command) {
    const char* wrapper = std::getenv("WITH_SECRET_SERVICE");
    // EXPECT is used because a fatal assertion cannot stand in a function that returns a value.
    // The null JSON returned instead makes the callers' checks fail.
    EXPECT_TRUE(wrapper);
    if (!wrapper) return {};
    // The variable holds the wrapper's own path, and the wrapper takes the command to run as its
    // arguments.
    command.insert(command.begin(), wrapper);
    Outcome o = run(command);
    EXPECT_EQ(o.status, 0) << o.err;
    auto answers = nlohmann::json::parse(o.out, nullptr, false);
    EXPECT_FALSE(answers.is_discarded()) << o.out << o.err;
    if (answers.is_discarded()) return {};
    // Kept beside the answers so that a failing test can print it; the children use no such key.
    answers["stderr"] = o.err;
    return answers;
}

TEST_F(SecretService, ALockedCollectionIsNoAccessWithoutAPrompt) {
    // Nothing here can unlock the keyring again without a prompt.
    const std::string script =
        "secret-tool store --label=earlier xdg:schema vn.zorvatech.erp.Credential target " + std::string(kTarget) +
        " user api-token service vn.zorvatech.erp </dev/null && "
        "gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
        "--method org.freedesktop.Secret.Service.Lock \"[objectpath '/org/freedesktop/secrets/collection/login']\" "
        ">/dev/null && exec timeout 60 \"$0\" --child all";
    // With sh -c the argument after the script becomes $0, which is how the script finds this
    // binary.
    expect_no_access(answers_on_own_keyring({"sh", "-c", script, self_path()}), "locked");
}

TEST_F(SecretService, ARestartedKeyringIsReachedByTheNextCommand) {
    // The child ends the keyring and starts it again between two commands.
    auto answers = answers_on_own_keyring({"timeout", "60", self_path(), "--child", "restart"});
    EXPECT_EQ(answers["set"], (nlohmann::json{{"ok", nullptr}}));
    ASSERT_EQ(answers["restarted"], true) << answers["stderr"];
    // The value must come back from the keyring files, since the daemon that took it has ended.
    EXPECT_EQ(answers["get"], (nlohmann::json{{"ok", "set before the restart"}}));
}

TEST_F(SecretService, AKeyringRestartedLockedIsNoAccessAndKeepsTheItemUntilUnlocked) {
    // The child restarts the keyring without the password, as after a crash of the daemon.
    auto answers = answers_on_own_keyring({"timeout", "60", self_path(), "--child", "locked-restart"});
    EXPECT_EQ(answers["set"], (nlohmann::json{{"ok", nullptr}}));
    ASSERT_EQ(answers["restarted"], true) << answers["stderr"];
    // The answers are only looked up here; the order in which the commands ran is fixed in
    // child_main.
    for (const char* command : {"get", "delete", "set"}) {
        const auto& a = answers["locked"][command];
        ASSERT_TRUE(a.contains("error")) << command << " while locked: " << a.dump();
        const std::string text = a["error"];
        EXPECT_TRUE(text.starts_with("no access to the credential store: ")) << text;
        EXPECT_TRUE(contains(text, "locked")) << text;
    }
    EXPECT_EQ(answers["items_while_locked"], 1) << "the locked item stays";
    ASSERT_EQ(answers["unlocked"], true) << answers["stderr"];
    // This also shows that the write refused while locked was not carried out later, as "set while
    // locked" would be read here.
    EXPECT_EQ(answers["get"], (nlohmann::json{{"ok", "set before the restart"}}));
    EXPECT_EQ(answers["delete"], (nlohmann::json{{"ok", nullptr}}));
    EXPECT_EQ(answers["get_again"], (nlohmann::json{{"ok", nullptr}}));
    // Counted through the bus and not through the store, so a delete that only hid the item from
    // the library would be noticed.
    EXPECT_EQ(answers["items_after"], 0) << "really deleted once unlocked";
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before GoogleTest starts, because a child's standard output must hold nothing but
    // its JSON.
    if (argc == 3 && std::string_view(argv[1]) == "--child") return child_main(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
