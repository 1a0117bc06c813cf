// A second start while the user works in another program: the running instance's main window
// takes the focus past the window manager's focus-stealing prevention, and the desktop's
// start-up feedback for the second start ends (the "remove" message of the X start-up
// notification protocol for its DESKTOP_STARTUP_ID).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "focus_check.hpp"
#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// Whether a "remove" message for the sequence came; its value may be quoted.
bool startup_ended(e2e::RootMessages& root, const std::string& id) {
    for (const auto& m : root.startup_messages())
        if (m == "remove: ID=" + id || m == "remove: ID=\"" + id + "\"") return true;
    return false;
}

TEST(SecondStartFocus, TheMainWindowTakesTheFocusFromAnotherProgramAndTheStartupFeedbackEnds) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::RootMessages root;
    e2e::Program first(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, first);
    ASSERT_TRUE(windows) << first.stderr_text();
    std::this_thread::sleep_for(300ms);

    int n = 0;
    e2e::expect_focus_from_another_program(display, root, windows->main, [&] {
        // A desktop's launcher names the sequence and the time of the user's click on it.
        const std::string id = "e2e-launcher-" + std::to_string(first.pid()) + "-" + std::to_string(++n) + "_TIME0";
        auto env = home.env();
        env["DESKTOP_STARTUP_ID"] = id;
        e2e::Program second(e2e::program_path(), env);
        auto code = second.wait(20s);
        ASSERT_TRUE(code) << second.stderr_text();
        EXPECT_EQ(*code, 0) << second.stderr_text();
        EXPECT_TRUE(display.wait_until([&] { return startup_ended(root, id); }, 5s))
            << "the start-up feedback of the second start was not ended";
    });
    EXPECT_TRUE(first.running());
}

}  // namespace
