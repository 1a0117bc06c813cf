// Two real starts of the program: the second hands its command line to the first and ends; a
// link given to a first start is held for the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// The tests below read what the pages log out of the program's stderr, so the console switch must
// be set before a start. Each start in a test gets this same environment, so that the later one
// finds the first.
std::map<std::string, std::string> events_env(const e2e::TempHome& home) {
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    return env;
}

// The first start is brought to a known state, pages ready, no link held and main window hidden,
// before the second one runs. Each later check then shows a change that the second start made.
TEST(SingleInstance, ASecondStartShowsTheFirstsMainWindowAndForwardsItsLinkThenEndsWithZero) {
    e2e::TempHome home;
    e2e::Display display;
    const auto env = events_env(home);
    e2e::Program first(ZORVA_PROGRAM_EVENTS, env);
    auto windows = e2e::wait_for_program_windows(display, first);
    ASSERT_TRUE(windows) << first.stderr_text();
    ASSERT_TRUE(first.wait_for_stderr("E2E ready main", 20s)) << first.stderr_text();
    // This is the baseline: the page reports null as its current link, so the link seen later did
    // not come from the first command line.
    EXPECT_TRUE(first.wait_for_stderr("E2E deep-link current null", 10s)) << first.stderr_text();

    std::this_thread::sleep_for(300ms);
    // The close request hides the main window instead of ending the program. Without this step the
    // window would still be mapped, and the check for it after the hand-over would prove nothing.
    display.request_close(windows->main);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(windows->main); }, 10s));

    e2e::Program second(ZORVA_PROGRAM_EVENTS, env, {"zorva-erp://tasks/12"});
    auto code = second.wait(20s);
    // An empty result means that the time ran out. It has to stop the test here, because the next
    // line dereferences it.
    ASSERT_TRUE(code) << "the second start did not end\n" << second.stderr_text();
    EXPECT_EQ(*code, 0) << second.stderr_text();
    EXPECT_TRUE(display.windows_of(second.pid()).empty());
    // The second start has console logging switched on too, so a page loaded in it would be
    // expected to leave such a line in its stderr.
    EXPECT_EQ(second.stderr_text().find("console.log"), std::string::npos) << "the second start loaded pages";

    EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s)) << first.stderr_text();
    const std::string link_line = "[main] console.log: E2E event deep-link-url \"zorva-erp://tasks/12\"";
    ASSERT_TRUE(first.wait_for_stderr(link_line, 20s)) << first.stderr_text();
    // The copy is taken after the link line has arrived, so both searches run on the same text.
    // The page must hear of the reopening first and of the link after it, which the comparison of
    // the two positions checks.
    const std::string err = first.stderr_text();
    auto reopened = err.find("[main] console.log: E2E event app-reopened null");
    ASSERT_NE(reopened, std::string::npos) << err;
    EXPECT_LT(reopened, err.find(link_line)) << err;
    EXPECT_TRUE(first.running());
}

// That something is not forwarded cannot be waited for. The test therefore sends a known link
// afterwards and counts the link events once that one has arrived.
TEST(SingleInstance, ASecondStartWithoutArgumentsForwardsNoLink) {
    e2e::TempHome home;
    e2e::Display display;
    const auto env = events_env(home);
    e2e::Program first(ZORVA_PROGRAM_EVENTS, env);
    ASSERT_TRUE(e2e::wait_for_program_windows(display, first)) << first.stderr_text();
    ASSERT_TRUE(first.wait_for_stderr("E2E ready main", 20s)) << first.stderr_text();

    e2e::Program second(ZORVA_PROGRAM_EVENTS, env);
    auto code = second.wait(20s);
    ASSERT_TRUE(code) << second.stderr_text();
    EXPECT_EQ(*code, 0) << second.stderr_text();
    // A third start with a link comes after the second's hand-over, so its link is the first
    // that may reach the pages.
    e2e::Program third(ZORVA_PROGRAM_EVENTS, env, {"zorva-erp://chat/3"});
    ASSERT_TRUE(third.wait(20s)) << third.stderr_text();
    ASSERT_TRUE(first.wait_for_stderr("E2E event deep-link-url \"zorva-erp://chat/3\"", 20s)) << first.stderr_text();
    const std::string err = first.stderr_text();
    size_t links = 0;
    // The prefix stops before the payload, so an event with any value is counted, even an empty or
    // null one. Had the second start forwarded something, there would be two matches, its own and
    // the one for chat/3. Searching on from at + 1 keeps the loop from finding the same match
    // again.
    const std::string main_link = "[main] console.log: E2E event deep-link-url";
    for (size_t at = err.find(main_link); at != std::string::npos; at = err.find(main_link, at + 1))
        ++links;
    EXPECT_EQ(links, 1u) << err;
}

TEST(SingleInstance, ASecondStartDuringTheFirstsStartUpShowsTheWindowAndItsLinkReachesThePage) {
    const std::string link_line = "[main] console.log: E2E event deep-link-url \"zorva-erp://orders/7\"";
    // The outcome depends on timing, so the race is run three times. Home, display and both
    // programs are local to the round and are torn down before the next.
    for (int round = 0; round < 3; ++round) {
        e2e::TempHome home;
        e2e::Display display;
        const auto env = events_env(home);
        // The appearance of this socket file is the sign that the first start is listening.
        // Waiting for a window or a ready line instead would let the start-up finish and lose the
        // race under test.
        const std::string socket = home.path() + "/runtime/vn.zorvatech.erp-sim";
        e2e::Program first(ZORVA_PROGRAM_EVENTS, env);
        // The second start comes as soon as the first listens, long before its page has loaded.
        ASSERT_TRUE(display.wait_until([&] { return std::filesystem::exists(socket); }, 20s)) << first.stderr_text();
        e2e::Program second(ZORVA_PROGRAM_EVENTS, env, {"zorva-erp://orders/7"});
        auto code = second.wait(20s);
        ASSERT_TRUE(code) << second.stderr_text();
        EXPECT_EQ(*code, 0) << second.stderr_text();

        // The windows are looked up only now, since the first start may not have created them when
        // the second one ran.
        auto windows = e2e::wait_for_program_windows(display, first);
        ASSERT_TRUE(windows) << first.stderr_text();
        EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s));
        // No ready line was awaited before the link was sent, so it must survive until the page
        // can receive it.
        EXPECT_TRUE(first.wait_for_stderr(link_line, 20s)) << "round " << round << "\n" << first.stderr_text();
    }
}

// A link on the first command line is reported as the current value, a list with one element, and
// not looked for as an event as in the hand-over tests.
TEST(DeepLink, AFirstStartWithOneLinkHoldsItForThePages) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(ZORVA_PROGRAM_EVENTS, events_env(home), {"zorva-erp://tasks/12"});
    ASSERT_TRUE(e2e::wait_for_program_windows(display, program)) << program.stderr_text();
    EXPECT_TRUE(program.wait_for_stderr("E2E deep-link current [\"zorva-erp://tasks/12\"]", 20s))
        << program.stderr_text();
}

// The link is the same as in the test before, and only the extra argument differs. The expected
// null shows that a link is taken only when it stands alone.
TEST(DeepLink, AFirstStartWithALinkAndASecondArgumentHoldsNone) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(ZORVA_PROGRAM_EVENTS, events_env(home), {"zorva-erp://tasks/12", "--x"});
    ASSERT_TRUE(e2e::wait_for_program_windows(display, program)) << program.stderr_text();
    EXPECT_TRUE(program.wait_for_stderr("E2E deep-link current null", 20s)) << program.stderr_text();
}

}  // namespace
