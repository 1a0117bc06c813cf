// The link-click script in the real engine: which clicks reach the system's handler (a fake
// xdg-open first on PATH that records its argument) and which stay with the page.
#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef ZORVA_PROGRAM_OPENER

#include <set>
#include <thread>

#include "fake_opener.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

TEST(OpenerInTheEngine, LinkClicksForAnotherWindowGoToTheSystemHandler) {
    e2e::TempHome home;
    e2e::FakeOpener opener(home.path());
    e2e::Display display;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    opener.add_to(env);
    e2e::Program program(ZORVA_PROGRAM_OPENER, env);
    ASSERT_TRUE(program.wait_for_stderr("E2E opener.done", 30s)) << program.stderr_text();

    const std::map<std::string, std::string> expected = {
        {"blank", "prevented"},     {"blank_alt", "default"},   {"blank_meta", "default"},
        {"blank_middle", "default"}, {"blank_file", "default"},  {"blank_js", "default"},
        {"blank_custom", "default"}, {"self", "default"},        {"mail_ctrl", "prevented"},
        {"tel_shift", "prevented"}, {"nested", "prevented"},    {"shadow", "prevented"},
        {"handled", "prevented"},   {"no_href", "default"},     {"by_base", "prevented"},
        {"after_base", "default"},  {"done", "default"},
    };
    // "E2E opener.<case> <prevented|default>" lines of the page's console.
    EXPECT_EQ(e2e::console_values(program.stderr_text(), "opener."), expected) << program.stderr_text();

    // What reached the handler: the prevented clicks, less the one the page handled itself.

    using namespace std::string_literals;
    const std::set<std::string> opened = {
        "https://example.vn/blank?x=1\0"s, "mailto:ke.toan@example.vn\0"s, "tel:+842838221234\0"s,
        "https://example.vn/nested\0"s,    "https://example.vn/shadow\0"s, "https://example.vn/base\0"s,
    };
    ASSERT_TRUE(display.wait_until([&] { return opener.records().size() >= opened.size(); }, 20s))
        << program.stderr_text();
    std::this_thread::sleep_for(500ms);  // room for a stray extra call to show
    EXPECT_EQ(opener.records(), opened);
    EXPECT_TRUE(program.running());
}

}  // namespace

#endif  // ZORVA_PROGRAM_OPENER
