// The content-security policy as the real engine enforces it, on both windows' pages.
#include <gtest/gtest.h>

#include <regex>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

TEST(PolicyInTheEngine, BothWindowsLoadFromTheTableAndThePolicyHolds) {
    e2e::TempHome home;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    e2e::Program program(ZORVA_PROGRAM_CSP, env);
    // Both windows' closing lines are awaited before the log is read once, so the counts below
    // cover finished runs of both pages.
    ASSERT_TRUE(program.wait_for_stderr("[main] console.log: E2E done", 30s)) << program.stderr_text();
    ASSERT_TRUE(program.wait_for_stderr("[toast] console.log: E2E done", 10s)) << program.stderr_text();
    const std::string log = program.stderr_text();

    // Matches one check, such as "[main] console.log: E2E name pass detail". The closing "E2E done
    // 12/12" is not counted, since "12/12" is neither pass nor fail.
    static const std::regex line(R"(\[(main|toast)\] console\.log: E2E (\S+) (pass|fail) ?(.*))");
    std::map<std::string, int> passed;
    int checks = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        ++checks;
        EXPECT_EQ((*it)[3], "pass") << (*it)[1] << " " << (*it)[2] << ": " << (*it)[4];
        if ((*it)[3] == "pass") ++passed[(*it)[1]];
    }
    // The two numbers are compared as text: "12/12" holds and "11/12" fails, naming the window.
    static const std::regex done(R"(\[(main|toast)\] console\.log: E2E done (\d+)/(\d+))");
    int pages = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), done), end; it != end; ++it) {
        ++pages;
        EXPECT_EQ((*it)[2], (*it)[3]) << (*it)[1];
    }
    EXPECT_EQ(pages, 2) << "both windows load the page from the embedded table";
    // A page that stops early could report no failure at all, so at least 21 checks must have been
    // seen.
    EXPECT_GT(checks, 20);
    EXPECT_GT(passed["main"], 0);
    EXPECT_GT(passed["toast"], 0);
}

}  // namespace
