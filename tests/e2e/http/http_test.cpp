// The pages' HTTP client in the real program, against a local HTTPS server whose certificate is
// for the ERP host names, reached through the product's own scope. Runs inside
// tests/e2e/private-net.sh, where those names lead to this machine and the test CA is trusted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 104857600 bytes. The streaming check allows an eighth of this, 12.5 MiB, as growth in resident
// memory.
constexpr long kBigBody = 100l << 20;

// A "Vm…:  N kB" line of /proc/<pid>/status, in bytes.
long status_bytes(int pid, const std::string& field) {
    // The colon is part of the match, so a field name that merely begins another one does not
    // count. For "VmRSS:   5120 kB", stol skips the blanks after the colon, stops at the unit, and
    // the result is 5120 * 1024 = 5242880.
    std::istringstream status(e2e::read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1)) * 1024;
    // No such line, or no readable status because the process is gone. The test's check that idle
    // is above 0 catches this value.
    return -1;
}

// The test server (tests/e2e/http/server.py) on 127.0.0.1:443.
class Server {
public:
    // The process id in the name keeps test processes that run at the same time out of each
    // other's gates. The folder has to exist before the server starts, since its path goes into
    // the server's environment.
    Server() : m_gates(fs::temp_directory_path() / ("http-gates-" + std::to_string(getpid()))) {
        fs::create_directories(m_gates);
        const char* tls = getenv("E2E_TLS_DIR");
        m_process = std::make_unique<e2e::Program>(
            "/usr/bin/python3", std::map<std::string, std::string>{{"E2E_GATE_DIR", m_gates.string()},
                                                                   {"E2E_TLS_DIR", tls ? tls : ""}},
            std::vector<std::string>{HTTP_E2E_SERVER});
        // A constructor cannot use gtest's ASSERT macros, which return from the function, so the
        // outcome is kept for the test to assert through ready().
        m_ready = m_process->wait_for_stderr("ready", 20s);
    }
    ~Server() {
        // The server is asked to end and given up to five seconds before its gate folder is
        // removed from under it.
        m_process->signal(SIGTERM);
        (void)m_process->wait(5s);
        fs::remove_all(m_gates);
    }
    bool ready() const { return m_ready; }
    std::string log() const { return m_process->stderr_text(); }
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns.
    void open_gate(const std::string& name) const { std::ofstream(m_gates / name) << "go"; }

private:
    fs::path m_gates;
    std::unique_ptr<e2e::Program> m_process;
    bool m_ready = false;
};

// With the console logged, the pages' "E2E ..." lines arrive on stderr, which is the test's only
// view of what a page got.
std::map<std::string, std::string> program_env(const e2e::TempHome& home) {
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    return env;
}

// One long run in steps: the page's results are read from the console, the gates hold it still
// while memory is measured, and a second start with the same home proves that the cookie outlives
// the process.
TEST(HttpInTheEngine, RequestsScopeRedirectsCookiesCancelAndAStreamedBody) {
    ASSERT_NE(getenv("E2E_TLS_DIR"), nullptr) << "run inside tests/e2e/private-net.sh";
    Server server;
    ASSERT_TRUE(server.ready()) << server.log();
    e2e::TempHome home;
    const fs::path cookies = fs::path(home.path()) / ".local/share/vn.zorvatech.erp/.cookies";

    e2e::Program first(ZORVA_PROGRAM_HTTP, program_env(home));
    ASSERT_TRUE(first.wait_for_stderr("E2E big.gate", 120s)) << first.stderr_text();
    // The program's memory before the body, then its peak while the body streams through.
    const long idle = status_bytes(first.pid(), "VmRSS");
    // Writing 5 to clear_refs resets the kernel's peak, VmHWM, to the current resident size.
    // Without it the peak would still hold whatever start-up used. This must come before the gate
    // opens.
    std::ofstream(fs::path("/proc") / std::to_string(first.pid()) / "clear_refs") << "5";
    server.open_gate("big");
    // The trailing space matters: "E2E big" alone would match the "E2E big.gate" line already in
    // the log and end the wait at once.
    ASSERT_TRUE(first.wait_for_stderr("E2E big ", 180s)) << first.stderr_text();
    // Read before the "measured" gate opens, while the program is still running, because its /proc
    // entry goes away with it.
    const long peak = status_bytes(first.pid(), "VmHWM");
    server.open_gate("measured");
    ASSERT_TRUE(first.wait_for_stderr("E2E main.done", 60s)) << first.stderr_text();
    ASSERT_EQ(first.wait(30s), std::optional<int>(0)) << first.stderr_text();

    const std::string log = first.stderr_text();
    auto r = e2e::console_results(log);
    std::vector<std::string> expected = {"first.cookie", "roundtrip.raw", "roundtrip.json", "upper_case",
                                         "redirect.evil", "redirect.plain", "redirect.port", "redirect.inside",
                                         "cookie.sent_back", "cancel.mid_body", "big"};
    // Near misses of the allowed origin, such as plain http, the bare parent domain, the host name
    // as a prefix, in the path or as user info, a trailing dot, another port and an encoded dot.
    // Each has its own "refused." result.
    for (const char* url : {"http://erp.zorvatech.vn/echo", "https://evil.example/echo", "https://zorvatech.vn/echo",
                            "https://erp.zorvatech.vn.evil.example/echo", "https://evil.example/erp.zorvatech.vn",
                            "https://erp.zorvatech.vn@evil.example/echo", "https://erp.zorvatech.vn./echo",
                            "https://erp.zorvatech.vn:8443/echo", "https://erp.zorvatech.vn%2eevil.example/echo"})
        expected.push_back(std::string("refused.") + url);
    for (const auto& name : expected) {
        // Looked up with count first, since operator[] would add an empty entry for a missing name
        // and hide that the page never reported it.
        ASSERT_TRUE(r.count(name)) << name << "\n" << log;
        EXPECT_TRUE(r[name].first) << name << ": " << r[name].second;
    }
    std::printf("100 MiB body: idle RSS %.1f MiB, peak %.1f MiB (+%.1f MiB); %s\n", idle / 1048576.0,
                peak / 1048576.0, (peak - idle) / 1048576.0, r["big"].second.c_str());
    EXPECT_GT(idle, 0);
    EXPECT_GE(peak, idle);
    EXPECT_LT(peak - idle, kBigBody / 8) << "the body streams; it never sits whole in memory";

    // The cookie file: private, and holding the server's cookie as it was set.
    struct stat st{};
    ASSERT_EQ(stat(cookies.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(e2e::read_file(cookies).find("sid=e2e-session; Path=/; Max-Age=86400; Secure; HttpOnly"), std::string::npos)
        << e2e::read_file(cookies);

    // A second start sends the cookie that the first one kept.
    e2e::Program second(ZORVA_PROGRAM_HTTP, program_env(home));
    // The first program has already exited, so the cookie can reach this one only through the file
    // in the shared home.
    ASSERT_TRUE(second.wait_for_stderr("E2E main.done", 60s)) << second.stderr_text();
    ASSERT_EQ(second.wait(30s), std::optional<int>(0)) << second.stderr_text();
    auto again = e2e::console_results(second.stderr_text());
    ASSERT_TRUE(again.count("restart.cookie")) << second.stderr_text();
    EXPECT_TRUE(again["restart.cookie"].first) << again["restart.cookie"].second;
}

TEST(HttpStart, EndsWithThePluginsMessageWhenTheCookieFolderCannotBeMade) {
    e2e::TempHome home;
    const fs::path folder = fs::path(home.path()) / ".local/share/vn.zorvatech.erp";
    // A plain file at the folder's path makes creating the folder fail. The stream makes no parent
    // folders, so .local/share must already exist in the temporary home.
    std::ofstream(folder) << "a file where the folder should be";
    e2e::Program program(ZORVA_PROGRAM_HTTP, home.env());
    ASSERT_EQ(program.wait(30s), std::optional<int>(1)) << program.stderr_text();
    // Compared whole, so one extra line on stderr fails the test. That is why the environment here
    // leaves console logging off.
    EXPECT_EQ(program.stderr_text(),
              "không khởi động được Zorva ERP Desktop: failed to initialize plugin `http`: cannot create the cookie "
              "folder: failed to create " +
                  folder.string() + ": not a folder\n");
}

}  // namespace
