// Both windows in one web process: the pages stay apart, and a crash of the process is said on
// standard error and both pages come back with IPC working, in the real engine.
#include <gtest/gtest.h>
#include <signal.h>

#ifdef ZORVA_PROGRAM_WEBPROCESS

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <regex>
#include <vector>

#include "harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The web content processes among the program's children.
std::vector<int> web_processes(int parent) {
    std::vector<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || state == "Z") continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.starts_with("WebKitWebProces")) out.push_back(std::stoi(name));
    }
    return out;
}

// Each "E2E <window>.<name> <pass|fail> <detail>" finding of the pages, in order.
struct Finding {
    std::string name;
    bool pass;
    std::string detail;
};
std::vector<Finding> findings(const std::string& log) {
    std::vector<Finding> out;
    static const std::regex line(R"(console\.log: E2E (\S+) (pass|fail) ?([^\n]*))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        out.push_back({(*it)[1], (*it)[2] == "pass", (*it)[3]});
    return out;
}

size_t count_of(const std::string& log, const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// Waits until both pages have reported `loads` complete loads.
bool wait_for_loads(const e2e::Program& program, size_t loads) {
    for (int i = 0; i < 600; ++i) {
        std::string log = program.stderr_text();
        if (count_of(log, "console.log: E2E main.done") >= loads && count_of(log, "console.log: E2E toast.done") >= loads)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

void expect_pages_apart(const std::string& log, size_t expected_runs) {
    auto found = findings(log);
    const std::vector<std::string> names = {"other-global", "own-global", "device_name", "events"};
    for (const char* view : {"main", "toast"})
        for (const auto& name : names) {
            std::string key = std::string(view) + "." + name;
            size_t runs = 0;
            for (const auto& f : found)
                if (f.name == key) {
                    ++runs;
                    EXPECT_TRUE(f.pass) << key << ": " << f.detail;
                }
            EXPECT_EQ(runs, expected_runs) << key << "\n" << log;
        }
}

// The program in a fresh home with the pages' console on standard error.
class WebProcess : public ::testing::Test {
protected:
    std::map<std::string, std::string> env() const {
        auto env = m_home.env();
        env["WEBVIEW_LOG_CONSOLE"] = "1";
        return env;
    }
    e2e::TempHome m_home;
    e2e::Program program{ZORVA_PROGRAM_WEBPROCESS, env()};
};

TEST_F(WebProcess, BothWindowsShareOneAndTheirPagesStayApart) {
    ASSERT_TRUE(wait_for_loads(program, 1)) << program.stderr_text();
    EXPECT_EQ(web_processes(program.pid()).size(), 1u) << program.stderr_text();
    expect_pages_apart(program.stderr_text(), 1);
    EXPECT_TRUE(program.running());
}

TEST_F(WebProcess, ACrashIsSaidAndBothPagesComeBackWithIpc) {
    ASSERT_TRUE(wait_for_loads(program, 1)) << program.stderr_text();
    auto before = web_processes(program.pid());
    ASSERT_EQ(before.size(), 1u) << program.stderr_text();

    ASSERT_EQ(kill(before[0], SIGKILL), 0);
    ASSERT_TRUE(program.wait_for_stderr("the web process of window \"main\" crashed; loading its page again", 10s))
        << program.stderr_text();
    ASSERT_TRUE(program.wait_for_stderr("the web process of window \"toast\" crashed; loading its page again", 10s))
        << program.stderr_text();
    ASSERT_TRUE(wait_for_loads(program, 2)) << program.stderr_text();

    // The second load's findings: the own command answers in main and is refused in the toast,
    // events reach only their window, and the pages still see nothing of each other.
    expect_pages_apart(program.stderr_text(), 2);
    auto after = web_processes(program.pid());
    ASSERT_EQ(after.size(), 1u) << program.stderr_text();
    EXPECT_NE(after[0], before[0]);
    EXPECT_TRUE(program.running());
}

}  // namespace

#endif
