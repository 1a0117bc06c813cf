// The session secret in the Secret Service, across runs of the program.
#include <gtest/gtest.h>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// Runs the program until its page logs that it is done, then returns the stderr text for the tests
// to search. The first test makes two such runs with one environment: the first stores a secret,
// the second reads it back and deletes it. The other test makes the session bus unreachable and
// checks the error the page receives.
std::string run_once(const std::map<std::string, std::string>& env) {
    e2e::Program program(ZORVA_PROGRAM_SECRET, env);
    EXPECT_TRUE(program.wait_for_stderr("console.log: E2E done", 30s)) << program.stderr_text();
    EXPECT_TRUE(program.running()) << "the program keeps running";
    return program.stderr_text();
}

// The closing newline makes the match cover the line's end, so "get ok null" does not match a
// longer answer that starts alike.
bool has_line(const std::string& log, const std::string& line) {
    return log.find("[main] console.log: E2E " + line + "\n") != std::string::npos;
}

// The test session runs a Secret Service (see scripts/test); the program's own HOME is fresh,
// the store is the session's.
TEST(SecretStore, SurvivesARestartAndIsRemovedOnDelete) {
    e2e::TempHome home;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    std::string first = run_once(env);
    // An entry left in the session's store by an earlier run would fail here.
    ASSERT_TRUE(has_line(first, "get ok null")) << first;
    ASSERT_TRUE(has_line(first, "set ok null")) << first;

    std::string second = run_once(env);
    EXPECT_TRUE(has_line(second, "get ok \"{\\\"server\\\":\\\"erp\\\",\\\"token\\\":\\\"tôkén-𝒵-✓\\\"}\"")) << second;
    EXPECT_TRUE(has_line(second, "matches true")) << second;
    EXPECT_TRUE(has_line(second, "delete ok null")) << second;
    EXPECT_TRUE(has_line(second, "delete-again ok null")) << second;
    EXPECT_TRUE(has_line(second, "get-after-delete ok null")) << second;
}

TEST(SecretStore, WithoutASecretServiceTheCommandsAnswerTheNoAccessError) {
    e2e::TempHome home;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    // The path lies in the fresh home, where nothing listens.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-bus";
    std::string log = run_once(env);
    auto at = log.find("[main] console.log: E2E get error ");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out this one line, so the checks below cannot match text logged elsewhere.
    std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(line.find("not allowed"), std::string::npos) << line;
    EXPECT_NE(line.find("no access to the credential store"), std::string::npos) << line;
}

}  // namespace
