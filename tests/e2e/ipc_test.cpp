// The IPC road in the real engine: a test UI reports each call's outcome on the console.
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// Two pages report here, main and toast, and each result carries its page's prefix. The unread
// count is checked from outside as well, through the window title that the X server holds.
TEST(IpcInTheEngine, OwnCommandsAccessAndTheKey) {
    e2e::TempHome home;
    e2e::Display display;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    e2e::Program program(ZORVA_PROGRAM_IPC, env);

    std::optional<Window> main;
    // The title with the count is only passing, so it is waited for first. The window found here
    // is kept, and the next wait watches that same window return to the plain title.
    ASSERT_TRUE(display.wait_until(
        [&] {
            main = display.window_titled(program.pid(), "(3) Zorva ERP");
            return main.has_value();
        },
        30s))
        << program.stderr_text();
    ASSERT_TRUE(display.wait_until([&] { return display.title(*main) == "Zorva ERP"; }, 15s)) << program.stderr_text();
    // Both pages must have finished before the log is parsed, or results still to come would count
    // as missing.
    ASSERT_TRUE(program.wait_for_stderr("E2E main.done", 20s)) << program.stderr_text();
    ASSERT_TRUE(program.wait_for_stderr("E2E toast.done", 10s)) << program.stderr_text();

    auto r = e2e::console_results(program.stderr_text());
    for (const char* name :
         {"main.shell", "main.device_name", "main.show_window", "main.secret_get", "main.secret_delete",
          "main.secret_set", "main.toast_layout", "main.no_key", "main.wrong_key", "main.unread3", "main.unread0",
          "toast.secret_get", "toast.device_name", "toast.emit", "toast.outer_position"}) {
        ASSERT_TRUE(r.count(name)) << name << "\n" << program.stderr_text();
        EXPECT_TRUE(r[name].first) << name << ": " << r[name].second;
    }
    EXPECT_TRUE(program.running());
}

// Closing must leave the process and both windows alive, with the main one merely unmapped.
TEST(IpcInTheEngine, ClosingTheMainWindowHidesItToTheTray) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto [main, toast] = *windows;
    std::this_thread::sleep_for(300ms);
    display.request_close(main);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(main); }, 10s));
    // Time for a wrongly triggered exit to show; without it the running check could pass just
    // before the process ends.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.running());
    // A destroyed window would also count as no longer mapped, so finding it again by title is
    // what tells hiding from destroying.
    EXPECT_TRUE(display.window_titled(program.pid(), "Zorva ERP")) << "the main window is hidden, not destroyed";
    EXPECT_TRUE(display.window_titled(program.pid(), "Thông báo Zorva ERP"));
}

// The same outcome as above, but reached by a real click inside the page instead of a close
// request to the window.
TEST(IpcInTheEngine, TheStandInsCloseButtonHidesToTheTrayToo) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    Window main = windows->main;
    std::this_thread::sleep_for(1500ms);  // the page draws its title bar
    // The click is aimed from the window's right edge, so it holds for other widths: a window at
    // 100,50 that is 1200 wide is clicked at 1276,64.
    auto g = display.geometry(main);
    // The close button is the last one of the page's own title bar, at its right end.
    display.click(g.x + static_cast<int>(g.width) - 24, g.y + 14);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(main); }, 10s)) << program.stderr_text();
    std::this_thread::sleep_for(300ms);
    // The zero wait only fetches an exit code for the failure message, and 999 stands for none
    // being available.
    ASSERT_TRUE(program.running()) << "exit " << program.wait(0ms).value_or(999) << "\n" << program.stderr_text();
    EXPECT_TRUE(display.window_titled(program.pid(), "Zorva ERP"));
}

}  // namespace
