// The toast window placed by the toast page through toast_layout, next to a taskbar.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

bool has(const std::vector<std::string>& list, const char* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(ToastWindow, SitsAtTheWorkAreasBottomRightAboveOthersWithoutFocusOrTaskbarEntry) {
    e2e::TempHome home;
    e2e::Display display;
    auto bar = display.dock(e2e::Display::Edge::Bottom, 40);
    e2e::Program program(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto [main, toast] = *windows;
    // The window manager takes a moment to manage a new window; ask until it has maximised it.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(display.wait_until(
        [&] {
            if (has(display.net_wm_state(main), "_NET_WM_STATE_MAXIMIZED_VERT")) return true;
            display.maximize(main);
            std::this_thread::sleep_for(300ms);
            return false;
        },
        10s));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(display.active_window() == std::optional<Window>(main)) << "the main window has the focus";

    // The stand-in's "test notification" button sends one toast item to the toast window.
    auto g = display.geometry(main);
    display.click(g.x + 196, g.y + 252);
    ASSERT_TRUE(display.wait_until([&] { return display.mapped(toast); }, 10s)) << program.stderr_text();
    std::this_thread::sleep_for(500ms);

    auto area = display.workarea();
    ASSERT_EQ(area.size() % 4, 0u);
    ASSERT_GE(area.size(), 4u);
    auto [sw, sh] = display.screen_size();
    EXPECT_EQ(area[3], sh - 40) << "the window manager reserves the taskbar";
    auto t = display.geometry(toast);
    EXPECT_EQ(t.width, 380u);
    EXPECT_GT(t.height, 20u);
    EXPECT_EQ(t.x, area[0] + area[2] - 380 - 8);
    EXPECT_EQ(t.y, area[1] + area[3] - static_cast<long>(t.height) - 8);

    auto state = display.net_wm_state(toast);
    EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    auto stack = display.stacking();
    auto main_at = std::find(stack.begin(), stack.end(), main);
    auto toast_at = std::find(stack.begin(), stack.end(), toast);
    ASSERT_TRUE(main_at != stack.end() && toast_at != stack.end());
    EXPECT_GT(toast_at, main_at) << "the toast stays above the maximised main window";
    EXPECT_TRUE(display.active_window() == std::optional<Window>(main)) << "showing the toast does not take the focus";

    // With the taskbar on the right, the next layout follows the new work area.
    display.destroy(bar);
    bar = display.dock(e2e::Display::Edge::Right, 60);
    ASSERT_TRUE(display.wait_until([&] { auto a = display.workarea(); return a.size() >= 4 && a[2] == sw - 60; }, 10s));
    display.click(g.x + 196, g.y + 252);  // a second item: the page lays out again
    ASSERT_TRUE(display.wait_until(
        [&] {
            auto now = display.geometry(toast);
            return now.x == sw - 60 - 380 - 8 && now.y == sh - static_cast<int>(now.height) - 8;
        },
        10s))
        << display.geometry(toast).x << "," << display.geometry(toast).y;

    // Closing both items empties the list, which hides the window.
    for (int i = 0; i < 2 && display.mapped(toast); ++i) {
        auto before = display.geometry(toast);
        // The close action of the first item sits at its lower right.
        display.click(before.x + static_cast<int>(before.width) - 40, before.y + 70);
        // Each close lays the page out again: the window shrinks, or goes when the list is empty.
        ASSERT_TRUE(display.wait_until(
            [&] { return !display.mapped(toast) || display.geometry(toast).height != before.height; }, 10s))
            << "closing item " << i;
    }
    EXPECT_TRUE(display.wait_until([&] { return !display.mapped(toast); }, 10s));
    display.destroy(bar);
}

}  // namespace
