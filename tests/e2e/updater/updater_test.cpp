// The updater end to end: the real program, built with the test build's own key, checks the
// feed at its real address against a local HTTPS server (inside private-net.sh), downloads,
// verifies and installs a package that writes a marker file, or refuses it; and a release made
// by scripts/release, whose update package installs into a temporary HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each test puts a package and latest.json in the folder that one local server offers to the whole
// suite, starts the program in a temporary home, and judges it from outside: by the pages' "E2E"
// lines on standard error, the server's request log, and the files left in the home. Publishing
// comes before start(), because the program reads the feed when it runs. Both publish functions
// also drop the requests logged so far, so a later requests() shows what the present run asked
// for. Small scripted packages come from publish(), a real release from release() and
// publish_release().
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary, so it is flushed and closed when the statement ends, and a command
// started on the next line reads the whole file.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Packs three bytes into 24 bits and reads them back as four 6-bit digits. The single byte "M"
// (77) gives n = 77 << 16, so the digits are 19 and 16, "TQ", and the two missing bytes become
// "==".
std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        // The cast matters: where char is signed, a byte of 0x80 or more would be sign-extended
        // and overwrite the bits of the byte before it.
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// std::system returns the shell's wait status, so a nonzero exit and a death by signal both throw.
// The exception fails the test, or the suite when it comes from SetUpTestSuite().
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// For use in shell commands: the single quotes keep blanks and $ literal. The path itself must
// hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs the command with its output in the log, which a failure shows.
void run_logged(const std::string& command, const fs::path& log) {
    // The redirection is appended to the end of the text, so the command has to be one simple
    // command; with "a; b" just the output of b would reach the log.
    if (std::system((command + " >" + quoted(log) + " 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command + "\n" + read(log));
}

// The running processes of the executable.
std::vector<pid_t> processes_of(const fs::path& executable) {
    std::vector<pid_t> out;
    // With an error code, a /proc that can't be opened gives an empty loop instead of an
    // exception, which matters as the destructor below calls this function.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Process folders have purely numeric names; this passes over entries such as /proc/self
        // and keeps std::stoi from failing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        // The link can't be read for a process that has just ended or belongs to another user; the
        // path is then empty and doesn't match. The kernel gives the resolved path, so the
        // executable must be passed absolute and without symbolic links.
        if (fs::read_symlink(entry.path() / "exe", unreadable) == executable) out.push_back(std::stoi(name));
    }
    return out;
}

// Ends the processes of the executable (which the test's update started) when it goes.
struct EndsProcessesOf {
    fs::path executable;
    // Asks politely first, waits up to 5 seconds (100 times 50 ms), then kills what is left. The
    // processes are looked up anew at each step, so one that appears in between is ended too.
    ~EndsProcessesOf() {
        for (pid_t pid : processes_of(executable)) kill(pid, SIGTERM);
        for (int i = 0; i < 100 && !processes_of(executable).empty(); ++i) std::this_thread::sleep_for(50ms);
        for (pid_t pid : processes_of(executable)) kill(pid, SIGKILL);
    }
};

// "E2E <name> <pass|fail> <detail>" lines of the pages' console.
std::map<std::string, std::pair<bool, nlohmann::json>> results(const std::string& log) {
    std::map<std::string, std::pair<bool, nlohmann::json>> out;
    // The dot doesn't match a line break, so the detail ends with its line. "console.log: E2E
    // check pass null" becomes the entry "check" with true and a JSON null.
    static const std::regex line(R"(console\.log: E2E (\S+) (pass|fail) (.*))");
    // A name reported twice keeps its last finding, since the map entry is overwritten. A detail
    // that isn't JSON becomes a discarded value rather than an exception.
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out[(*it)[1]] = {(*it)[2] == "pass", nlohmann::json::parse((*it)[3].str(), nullptr, false)};
    return out;
}

// The feed host's server: serves a folder over https on 127.0.0.1:443 (and http on :80).
class FeedServer {
public:
    // The log lies beside the served folder, not inside it, so it isn't among the files offered.
    explicit FeedServer(const fs::path& root) : m_log(root.parent_path() / "requests.log") {
        m_pid = fork();
        if (m_pid == 0) {
            execlp("python3", "python3", FEED_SERVER, root.c_str(), m_log.c_str(), nullptr);
            // Reached when python3 can't be started. _exit ends the child without running the exit
            // handlers or flushing the buffers it copied from the test program.
            _exit(127);
        }
        // Waits up to 5 seconds (200 times 25 ms) and gives up silently; SetUp() then reports the
        // failure through ready().
        for (int i = 0; i < 200 && read(m_log).find("ready") == std::string::npos; ++i) std::this_thread::sleep_for(25ms);
    }
    ~FeedServer() {
        kill(m_pid, SIGTERM);
        // Reaps the child, so that the server is really gone when the destructor returns and its
        // folder can be removed.
        waitpid(m_pid, nullptr, 0);
    }
    bool ready() const { return read(m_log).find("ready\n") != std::string::npos; }
    // The requests since the last call.
    std::vector<std::string> requests() {
        // Reads the whole log and skips the bytes handed out before. If the log holds just "ready"
        // and its line break, the first call returns nothing and sets m_seen to 6; the next starts
        // at byte 6. This relies on the log only growing.
        std::string text = read(m_log);
        std::vector<std::string> out;
        std::istringstream in(text.substr(m_seen));
        m_seen = text.size();
        for (std::string l; std::getline(in, l);)
            if (l != "ready") out.push_back(l);
        return out;
    }

private:
    fs::path m_log;
    pid_t m_pid = -1;
    // Length of the log in bytes at the last requests() call.
    size_t m_seen = 0;
};

// How the served signature or package differs from a good one.
enum class Fault { Good, Legacy, OtherKey, TruncatedSignature, ChangedByte, PlainHttpUrl };

// The static members live for the whole suite, so the server and the costly release are made once.
// The home and the other plain members are new for each test, but shared by several starts within
// one test.
class Updater : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test runs going on at the same time out of each other's folders.
        s_dir = new fs::path(fs::temp_directory_path() / ("updater-e2e-" + std::to_string(getpid())));
        fs::create_directories(*s_dir / "www" / "desktop");
        // A second key pair, made now: the program does not know it.
        run("minisign -G -W -p '" + (*s_dir / "other.pub").string() + "' -s '" + (*s_dir / "other.sec").string() +
            "' >/dev/null");
        // Comes after the folders are made, as the server gets the www folder and a log path next
        // to it.
        s_server = new FeedServer(*s_dir / "www");
        // Needed when the suite is repeated in one process: the folder is new then, and a flag
        // left true would make release() return a folder that isn't there.
        s_release_made = false;
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves and logs into.
        delete s_server;
        std::error_code ec;
        // The error code keeps a file that can't be removed from throwing out of the teardown.
        fs::remove_all(*s_dir, ec);
        delete s_dir;
    }

    // A fatal failure here makes GoogleTest skip the test's body, so a missing server isn't taken
    // for an updater fault.
    void SetUp() override { ASSERT_TRUE(s_server->ready()) << "the feed server did not start"; }

    // Publishes a feed of the version whose package is signed as the fault says.
    void publish(const std::string& version, const std::string& steps, Fault fault) {
        const fs::path package = *s_dir / "www" / "desktop" / "zorva-erp-update";
        // The package reports its argument count, process id and session id.
        std::string script = "#!/bin/sh\n"
                             "# version " + version + "\n"
                             "printf '%s %s %s\\n' \"$#\" \"$$\" \"$(cut -d' ' -f6 /proc/$$/stat)\" > \"$UPDATE_MARKER.new\"\n"
                             "mv \"$UPDATE_MARKER.new\" \"$UPDATE_MARKER\"\n";
        // The script writes to a ".new" file and renames it, so expect_installed(), which polls
        // for the marker, can't find it half written.
        write(package, script);
        // OtherKey gives a complete and correct signature, just by the pair made in
        // SetUpTestSuite().
        fs::path key = fault == Fault::OtherKey ? *s_dir / "other.sec" : fs::path(UPDATER_TEST_SECRET_KEY);
        // Signing has to come before the changes below: ChangedByte needs a signature over the
        // script as it was. The option -l asks minisign for its legacy format.
        run("minisign -S " + std::string(fault == Fault::Legacy ? "-l " : "") + "-s '" + key.string() + "' -m '" +
            package.string() + "' -x '" + (*s_dir / "package.minisig").string() + "' -t 'zorva-erp " + version +
            "' >/dev/null");
        std::string signature = read(*s_dir / "package.minisig");
        // Cut before the base64 step, so the feed's field still decodes and the damage lies in the
        // signature text itself.
        if (fault == Fault::TruncatedSignature) signature.resize(signature.size() / 2);
        // The changed byte still leaves a script that would run and write the marker.
        if (fault == Fault::ChangedByte) write(package, std::regex_replace(script, std::regex("# version"), "# versioN"));
        // For PlainHttpUrl the package and signature are good and the scheme alone is wrong, so a
        // refusal can have no other cause.
        std::string url = std::string(fault == Fault::PlainHttpUrl ? "http" : "https") +
                          "://zorvatech.vn/desktop/zorva-erp-update";
        // The signature field is the base64 of the whole .minisig file, comment lines included.
        // The steps travel in the notes, which the program hands back with its check.
        nlohmann::json feed = {
            {"version", version},
            {"notes", steps},
            {"pub_date", "2025-03-01T08:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature)}}}}},
        };
        write(*s_dir / "www" / "desktop" / "latest.json", feed.dump());
        // Measured on the file as served. ChangedByte turns one letter into another, so the length
        // is the same in that case.
        m_package_size = read(package).size();
        (void)s_server->requests();
    }

    // Starts the program with a window-state and a cookie file in place.
    std::unique_ptr<e2e::Program> start(const std::map<std::string, std::string>& extra = {}) {
        auto env = m_home.env();
        // insert() doesn't replace keys that are present, so the home's own settings win over
        // extra; the two assignments below replace whatever was there.
        env.insert(extra.begin(), extra.end());
        // Puts the pages' console on standard error, where result() looks for its lines.
        env["WEBVIEW_LOG_CONSOLE"] = "1";
        env["UPDATE_MARKER"] = marker().string();
        // Tests that start the program in a loop use one home, and a marker from an earlier round
        // would count as an install.
        fs::remove(marker());
        write(window_state(), kWindowState);
        write(cookies(), kCookies);
        // Taken after both files are written and before the program runs, so that
        // expect_installed() sees a difference only if something touched them later.
        m_files_before = file_times();
        return std::make_unique<e2e::Program>(e2e::program_path(), env);
    }

    // Waits for the console line of the result.
    std::pair<bool, nlohmann::json> result(e2e::Program& program, const std::string& name) {
        // The blank after the name keeps "install" from matching a longer name that begins with
        // it.
        EXPECT_TRUE(program.wait_for_stderr("E2E " + name + " ", 40s)) << program.stderr_text();
        auto r = results(program.stderr_text());
        // Without a matching line the caller gets a failed result with a readable text, not a
        // missing map entry.
        return r.count(name) ? r[name] : std::pair<bool, nlohmann::json>{false, "no result"};
    }

    // A refusal needs three things together: a failed install with the given text, a program that
    // goes on running, and no marker. ASSERT leaves just this helper; the calling test continues.
    void expect_refused(e2e::Program& program, const std::string& error) {
        auto install = result(program, "install");
        EXPECT_FALSE(install.first);
        // get<std::string>() throws on other JSON types, so the type is settled first.
        ASSERT_TRUE(install.second.is_string()) << install.second;
        EXPECT_NE(install.second.get<std::string>().find(error), std::string::npos) << install.second;
        // Gives a package that was started in spite of the error time to write its marker before
        // the checks.
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(program.running()) << program.stderr_text();
        EXPECT_FALSE(fs::exists(marker())) << "the refused package ran";
    }

    // The program must end by itself with 0. The package runs on its own after that, so the marker
    // gets a further 5 seconds (200 times 25 ms) to appear.
    void expect_installed(e2e::Program& program) {
        auto code = program.wait(30s);
        ASSERT_TRUE(code) << program.stderr_text();
        EXPECT_EQ(*code, 0) << program.stderr_text();
        for (int i = 0; i < 200 && !fs::exists(marker()); ++i) std::this_thread::sleep_for(25ms);
        ASSERT_TRUE(fs::exists(marker())) << program.stderr_text();
        std::istringstream fields(read(marker()));
        std::string args, pid, sid;
        fields >> args >> pid >> sid;
        EXPECT_EQ(args, "0") << "the package gets no arguments";
        // A session leader's session id equals its process id, so a good marker reads like "0 4321
        // 4321".
        EXPECT_EQ(sid, pid) << "the package leads a session of its own";
        // The exit event never came: neither file was written.
        EXPECT_EQ(read(window_state()), kWindowState);
        EXPECT_EQ(read(cookies()), kCookies);
        // Catches a rewrite with the same text, which the two comparisons above would let through.
        EXPECT_EQ(file_times(), m_files_before);
    }

    fs::path marker() const { return fs::path(m_home.path()) / "installed"; }
    fs::path window_state() const { return fs::path(m_home.path()) / ".config/vn.zorvatech.erp/.window-state.json"; }
    fs::path cookies() const { return fs::path(m_home.path()) / ".local/share/vn.zorvatech.erp/.cookies"; }

    // Three values per file, six in total. The nanoseconds show a rewrite within the same second,
    // the inode a new file renamed over the old one. A missing file gives zeros, as the struct is
    // cleared first.
    std::vector<long> file_times() const {
        std::vector<long> out;
        for (const auto& p : {window_state(), cookies()}) {
            struct stat st {};
            stat(p.c_str(), &st);
            out.push_back(st.st_mtim.tv_sec);
            out.push_back(st.st_mtim.tv_nsec);
            out.push_back(static_cast<long>(st.st_ino));
        }
        return out;
    }

    // Compared byte for byte, so a rewrite with equal values but other spacing is noticed as well.
    static constexpr const char* kWindowState =
        "{\n  \"main\": {\"width\": 1000, \"height\": 700, \"x\": 60, \"y\": 40, \"prev_x\": 60, \"prev_y\": 40,\n"
        "           \"maximized\": false, \"visible\": true, \"decorated\": false, \"fullscreen\": false}\n}\n";
    static constexpr const char* kCookies = "kept as it was before the update\n";

    // Has to stay above the program's own version, or the check finds no update. The release test
    // also spells out "0.5.0" in the log line it looks for, so both change together.
    static constexpr const char* kReleaseVersion = "0.5.0";

    // A release as scripts/release makes it from this tree's package, built with a version
    // above the program's and signed with the test key; made once, with the package unpacked
    // beside it (release_root()).
    static fs::path release() {
        // The first call builds the release and later ones return the folder at once. The flag is
        // set last: if a step throws, the next call starts over.
        const fs::path dir = *s_dir / "release";
        if (!s_release_made) {
            fs::create_directories(dir);
            run_logged("cpack --config " + quoted(CPACK_CONFIG) + " -B " + quoted(dir / "cpack") +
                           " -D CPACK_PACKAGE_VERSION=" + kReleaseVersion,
                       dir / "cpack.log");
            fs::path deb;
            // cpack leaves its working folder next to the package, so the file is picked by its
            // extension.
            for (const auto& entry : fs::directory_iterator(dir / "cpack"))
                if (entry.path().extension() == ".deb") deb = entry.path();
            run_logged(quoted(RELEASE_SCRIPT) + " " + quoted(UPDATER_TEST_SECRET_KEY) + " --deb " + quoted(deb) +
                           " --pubkey " + quoted(UPDATER_TEST_PUBLIC_KEY) +
                           " --url-base https://zorvatech.vn/desktop/releases --notes download-and-install --out " +
                           quoted(dir / "out"),
                       dir / "release.log");
            // Extracts the files without installing anything; the release test compares the
            // installed tree with them.
            run("dpkg-deb -x " + quoted(deb) + " " + quoted(release_root()));
            s_release_made = true;
        }
        return dir / "out";
    }
    // Only names the folder; release() must have run before its contents are read.
    static fs::path release_root() { return *s_dir / "release" / "root"; }
    // Calls release(), so asking for the feed or the file name is enough to have the release
    // built.
    static nlohmann::json release_feed() { return nlohmann::json::parse(read(release() / "latest.json")); }
    static std::string release_file_name() {
        std::string url = release_feed()["platforms"]["linux-x86_64"]["url"];
        // Takes what follows the last slash, so the name comes from the feed and isn't put
        // together a second time here.
        return url.substr(url.rfind('/') + 1);
    }

    // Serves the release's feed and update package, the package with one byte changed when asked.
    void publish_release(bool changed_byte) {
        std::string package = read(release() / release_file_name());
        if (changed_byte) {
            // In the installer's comment: the changed package would still install if it ran.
            size_t at = package.find("\n# Zorva ERP Desktop ");
            // The match starts at the line break: offset 0 is the break, 1 the "#", 2 the blank
            // and 3 the "Z" that becomes "z". Without the check, npos + 3 would wrap round to 2
            // and change a byte elsewhere.
            ASSERT_NE(at, std::string::npos);
            package[at + 3] = 'z';
        }
        // The folder matches the --url-base given to the release script. The feed keeps the
        // signature of the unchanged package, which is what makes the changed one fail.
        write(*s_dir / "www" / "desktop" / "releases" / release_file_name(), package);
        write(*s_dir / "www" / "desktop" / "latest.json", read(release() / "latest.json"));
        (void)s_server->requests();
    }

    // What the update package installs into the temporary HOME.
    fs::path prefix() const { return fs::path(m_home.path()) / ".local"; }
    fs::path update_log() const { return prefix() / "state/vn.zorvatech.erp/update.log"; }

    static fs::path* s_dir;
    static FeedServer* s_server;
    static bool s_release_made;
    e2e::TempHome m_home;
    // Set by publish(), for comparison with the sizes the download reports.
    size_t m_package_size = 0;
    // Set by start(), compared in expect_installed().
    std::vector<long> m_files_before;
};

fs::path* Updater::s_dir = nullptr;
FeedServer* Updater::s_server = nullptr;
bool Updater::s_release_made = false;

TEST_F(Updater, ANewerVersionIsFoundDownloadedWithProgressAndInstalled) {
    publish("0.5.0", "download-then-install", Fault::Good);
    auto program = start();
    auto check = result(*program, "check");
    ASSERT_TRUE(check.first) << check.second;
    EXPECT_EQ(check.second.value("version", ""), "0.5.0");
    // The version of the program under test; it has to follow when that version is raised.
    EXPECT_EQ(check.second.value("currentVersion", ""), "0.4.22");
    EXPECT_EQ(check.second.value("date", ""), "2025-03-01T08:00:00Z");
    EXPECT_EQ(check.second.value("notes", ""), "download-then-install");

    auto download = result(*program, "download");
    ASSERT_TRUE(download.first) << download.second;
    EXPECT_EQ(download.second["contentLength"], m_package_size);
    EXPECT_EQ(download.second["received"], m_package_size);
    EXPECT_EQ(download.second["order"], true) << download.second;
    // The number of chunks depends on how the transfer is split, so just the lower bound is fixed.
    EXPECT_GE(download.second["chunks"].get<int>(), 1);
    expect_installed(*program);
    // The check asked the feed's one address, the download the package's.
    EXPECT_EQ(s_server->requests(), (std::vector<std::string>{"https GET /desktop/latest.json",
                                                              "https GET /desktop/zorva-erp-update"}));
}

TEST_F(Updater, ALegacySignatureInstallsThroughDownloadAndInstall) {
    // A pre-release, yet newer than 0.4.22, because the major number decides before the suffix is
    // looked at.
    publish("1.0.0-rc.1", "download-and-install", Fault::Legacy);
    auto program = start();
    auto check = result(*program, "check");
    ASSERT_TRUE(check.first) << check.second;
    EXPECT_EQ(check.second.value("version", ""), "1.0.0-rc.1");
    expect_installed(*program);
}

TEST_F(Updater, AnEqualOrOlderVersionIsNoUpdate) {
    // Equal; lower, as 3 < 22 by number though "3" sorts after "2" as text; a pre-release, which
    // comes before its release; and build metadata, which doesn't count in the order.
    for (const char* version : {"0.4.22", "0.4.3", "0.4.22-rc.9", "0.4.22+build.5"}) {
        publish(version, "download-and-install", Fault::Good);
        auto program = start();
        auto check = result(*program, "check");
        EXPECT_TRUE(check.first) << version << ": " << check.second;
        EXPECT_TRUE(check.second.is_null()) << version << ": " << check.second;
        // Leaves time for an unwanted install to show itself as an exit, a second request or a
        // marker.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(program->running()) << version;
        EXPECT_EQ(s_server->requests(), std::vector<std::string>{"https GET /desktop/latest.json"}) << version;
        EXPECT_FALSE(fs::exists(marker())) << version;
    }
}

TEST_F(Updater, AMalformedFeedIsAClearError) {
    publish("0.5.0", "download-and-install", Fault::Good);
    // Overwrites just the feed, cut off after "platforms"; the package beside it stays good.
    write(*s_dir / "www" / "desktop" / "latest.json", R"({"version": "0.5.0", "platforms": )");
    auto program = start();
    auto check = result(*program, "check");
    EXPECT_FALSE(check.first);
    EXPECT_NE(check.second.get<std::string>().find("invalid update feed: "), std::string::npos) << check.second;
    EXPECT_TRUE(program->running());
}

TEST_F(Updater, BadPackagesAreRefusedAndNeverRun) {
    struct Case {
        const char* name;
        Fault fault;
        const char* error;
        std::vector<std::string> requests;  // after the feed's
    };
    // Three faults can be told from the feed alone, so no package request is expected. A changed
    // byte shows only against the file's contents, so that case has the download.
    const Case cases[] = {
        {"other_key", Fault::OtherKey, "update refused: the signature was made with another key (key id ", {}},
        {"truncated_signature", Fault::TruncatedSignature, "update refused: invalid signature: ", {}},
        {"changed_byte", Fault::ChangedByte, "update refused: signature verification failed: the file does not match",
         {"https GET /desktop/zorva-erp-update"}},
        {"plain_http_url", Fault::PlainHttpUrl,
         "update refused: the package URL must use https: http://zorvatech.vn/desktop/zorva-erp-update", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish("0.5.0", "download-and-install", c.fault);
        auto program = start();
        auto check = result(*program, "check");
        // The check succeeds for a bad package too; the refusal is expected at the install.
        ASSERT_TRUE(check.first) << check.second;
        expect_refused(*program, c.error);
        std::vector<std::string> expected{"https GET /desktop/latest.json"};
        expected.insert(expected.end(), c.requests.begin(), c.requests.end());
        EXPECT_EQ(s_server->requests(), expected);
    }
}

// A release's update package takes the user-prefix path here (ZORVA_UPDATE_TARGET=user), so
// that it installs into the temporary HOME and never into this machine.
const std::map<std::string, std::string> kUserTarget{{"ZORVA_UPDATE_TARGET", "user"}};

TEST_F(Updater, AReleaseIsAcceptedInstalledIntoTheUsersPrefixAndStartedAgain) {
    nlohmann::json feed = release_feed();
    const std::string name = release_file_name();
    EXPECT_EQ(feed["version"], kReleaseVersion);
    EXPECT_EQ(feed["notes"], "download-and-install");
    EXPECT_TRUE(std::regex_match(feed.value("pub_date", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << feed;
    EXPECT_EQ(feed["platforms"]["linux-x86_64"]["url"], "https://zorvatech.vn/desktop/releases/" + name);
    // Ties the feed to the signature file that the release script left beside the package.
    EXPECT_EQ(feed["platforms"]["linux-x86_64"]["signature"], base64(read(release() / (name + ".minisig"))));

    publish_release(false);
    const fs::path program_file = prefix() / "bin/zorva-erp";
    // Declared before the program, so it is destroyed after it, and also when an ASSERT leaves
    // early. The restarted copy is ended before the fixture's home goes.
    EndsProcessesOf restarted{program_file};
    auto program = start(kUserTarget);
    auto check = result(*program, "check");
    ASSERT_TRUE(check.first) << check.second;
    EXPECT_EQ(check.second.value("version", ""), kReleaseVersion);
    auto code = program->wait(60s);
    ASSERT_TRUE(code) << program->stderr_text();
    EXPECT_EQ(*code, 0) << program->stderr_text();
    EXPECT_EQ(s_server->requests(),
              (std::vector<std::string>{"https GET /desktop/latest.json", "https GET /desktop/releases/" + name}));

    // The old program's exit doesn't mean the installer is done, so this waits up to 60 seconds
    // (1200 times 50 ms) for its log to tell of the restart.
    for (int i = 0; i < 1200 && read(update_log()).find(" started ") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    const std::string log = read(update_log());
    ASSERT_NE(log.find(" started " + program_file.string() + "\n"), std::string::npos)
        << log << program->stderr_text();
    EXPECT_NE(log.find(" installed 0.5.0 for this user: " + program_file.string()), std::string::npos) << log;
    EXPECT_EQ(log.find("system-wide"), std::string::npos) << log;

    // Every file of the package in its place under ~/.local; the entry names the program there.
    std::vector<std::string> expected;
    // Maps usr/ of the package onto ~/.local: usr/bin/zorva-erp is expected at
    // ~/.local/bin/zorva-erp.
    for (const auto& entry : fs::recursive_directory_iterator(release_root() / "usr")) {
        if (entry.is_directory()) continue;
        const fs::path relative = fs::relative(entry.path(), release_root() / "usr");
        const fs::path placed = prefix() / relative;
        expected.push_back(placed.string());
        std::string want = read(entry.path());
        if (relative == "share/applications/vn.zorvatech.erp.desktop") {
            // The one file whose contents may differ: its Exec line must name the installed
            // program by full path.
            want = std::regex_replace(want, std::regex("\nExec=zorva-erp "), "\nExec=" + program_file.string() + " ");
            EXPECT_EQ(std::system(("desktop-file-validate " + quoted(placed)).c_str()), 0);
        }
        EXPECT_EQ(read(placed), want) << placed;
    }
    // Keeps the loop from passing on a package that is nearly empty.
    EXPECT_GE(expected.size(), 10u);
    // The comparison of contents says nothing about permissions, and without this bit the program
    // couldn't be started.
    EXPECT_NE(fs::status(program_file).permissions() & fs::perms::owner_exec, fs::perms::none);
    std::vector<std::string> listed;
    std::istringstream manifest(read(prefix() / "share/zorva-erp/installed-files"));
    for (std::string line; std::getline(manifest, line);) listed.push_back(line);
    // Folder iteration has no fixed order, so both lists are sorted; equality then means no path
    // is missing, extra or listed twice.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // The downloaded update package went with its folder.
    for (const auto& entry : fs::directory_iterator(fs::path(m_home.path()) / "runtime"))
        EXPECT_NE(entry.path().filename().string().rfind("vn.zorvatech.erp-update-", 0), 0u) << entry.path();

    // The new version runs as the first instance, with its windows (a second start has none).
    std::vector<pid_t> pids;
    // The log line can come before the process shows in /proc, hence up to 30 seconds (600 times
    // 50 ms) of polling.
    for (int i = 0; i < 600 && (pids = processes_of(program_file)).empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(pids.size(), 1u) << log;
    e2e::Display display;
    EXPECT_TRUE(display.wait_until([&] { return !display.windows_of(pids[0]).empty(); }, 30s));
}

TEST_F(Updater, AReleaseWithOneChangedByteIsRefusedAndNothingIsInstalled) {
    publish_release(true);
    // Nothing should start here; this cleans up if the refusal fails and the release gets
    // installed after all.
    EndsProcessesOf restarted{prefix() / "bin/zorva-erp"};
    auto program = start(kUserTarget);
    auto check = result(*program, "check");
    ASSERT_TRUE(check.first) << check.second;
    expect_refused(*program, "update refused: signature verification failed: the file does not match");
    EXPECT_EQ(s_server->requests(), (std::vector<std::string>{"https GET /desktop/latest.json",
                                                              "https GET /desktop/releases/" + release_file_name()}));
    EXPECT_FALSE(fs::exists(prefix() / "bin")) << "the refused package installed";
    // The installer writes this log in the good case, so its absence shows that the package didn't
    // begin its work.
    EXPECT_FALSE(fs::exists(update_log())) << read(update_log());
}

}  // namespace
