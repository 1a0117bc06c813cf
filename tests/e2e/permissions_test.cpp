// The web engine's permission requests from a page of the program's own origin: the user is
// asked once per kind in a dialog modal to the page's window, and the answer holds for later
// requests, in the same document and after a reload, without a second question. The page and
// the dialog are driven with xdotool, as a user would.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

std::optional<Window> transient_for(const e2e::Display& display, Window w) {
    Window parent = 0;
    if (!XGetTransientForHint(display.raw(), w, &parent) || !parent) return std::nullopt;
    return parent;
}

// The program's windows other than its main and toast windows: its dialogs.
std::vector<Window> dialogs(const e2e::Display& display, const e2e::Program& program,
                            const e2e::ProgramWindows& windows) {
    std::vector<Window> out;
    for (Window w : display.windows_of(program.pid()))
        if (w != windows.main && w != windows.toast && display.mapped(w)) out.push_back(w);
    return out;
}

TEST(PermissionRequests, TheUserIsAskedOncePerKindAndTheAnswerHoldsAfterAReload) {
    e2e::TempHome home;
    e2e::Display display;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    e2e::Program program(ZORVA_PROGRAM_PERMISSIONS, env);
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();

    std::set<Window> seen;
    // Waits for the next question, checks it is a modal dialog of the main window with the
    // focus, and answers it with the button's mnemonic.
    auto answer = [&](const char* keys) {
        std::optional<Window> dialog;
        bool shown = display.wait_until(
            [&] {
                for (Window w : dialogs(display, program, *windows))
                    if (!seen.contains(w)) dialog = w;
                return dialog.has_value();
            },
            20s);
        ASSERT_TRUE(shown) << "no question\n" << program.stderr_text();
        seen.insert(*dialog);
        EXPECT_EQ(display.title(*dialog), "Zorva ERP");
        EXPECT_TRUE(transient_for(display, *dialog) == std::optional<Window>(windows->main));
        auto state = display.net_wm_state(*dialog);
        EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_MODAL"), state.end());
        EXPECT_TRUE(display.wait_until([&] { return display.active_window() == dialog; }, 5s))
            << "the question does not have the focus";
        ASSERT_EQ(std::system((std::string("xdotool key ") + keys).c_str()), 0);
        EXPECT_TRUE(display.wait_until([&] { return !display.mapped(*dialog); }, 5s)) << "the question stays";
    };

    // A click on the page asks for the notifications, then for the location.
    ASSERT_TRUE(program.wait_for_stderr("E2E 1 loaded default", 20s)) << program.stderr_text();
    std::this_thread::sleep_for(300ms);
    e2e::Geometry g = display.geometry(windows->main);
    const int x = g.x + static_cast<int>(g.width) / 2, y = g.y + static_cast<int>(g.height) / 2;
    display.click(x, y);
    answer("alt+c");  // "Cho phép" for the notifications
    ASSERT_TRUE(program.wait_for_stderr("E2E 1 notifications granted", 10s)) << program.stderr_text();
    answer("alt+t");  // "Từ chối" for the location
    ASSERT_TRUE(program.wait_for_stderr("E2E 1 geolocation denied", 10s)) << program.stderr_text();

    // The same requests again, in the same document and in the reloaded one: no question.
    ASSERT_TRUE(program.wait_for_stderr("E2E 2 loaded granted", 20s)) << program.stderr_text();
    std::this_thread::sleep_for(300ms);
    display.click(x, y);
    bool done = display.wait_until(
        [&] {
            for (Window w : dialogs(display, program, *windows)) seen.insert(w);
            return program.stderr_text().find("E2E 2 done") != std::string::npos;
        },
        30s);
    ASSERT_TRUE(done) << program.stderr_text();
    EXPECT_EQ(seen.size(), 2u) << "a kind was asked about twice";
    const std::string err = program.stderr_text();
    for (const char* line : {"E2E 1 notifications-state granted", "E2E 1 geolocation-again denied",
                             "E2E 2 notifications granted", "E2E 2 notifications-state granted",
                             "E2E 2 geolocation denied", "E2E 2 geolocation-again denied"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_TRUE(program.running());
}

}  // namespace
