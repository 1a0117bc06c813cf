// Showing the main window again, and closing it to the tray.
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace {

// The event tells whether the window was hidden before the call, so visibility has to be read
// before the window is shown. A minimised window still counts as visible and gives no event. In
// hidden_twice the first call shows the window and emits, and the second finds it visible, which
// leaves one event for two calls.
TEST(ShowMainWindow, EmitsAppReopenedOnlyWhenItWasHidden) {
    struct Case {
        const char* name;
        bool visible;
        bool minimized;
        int calls;
        size_t reopened;
    };
    for (const Case& c : {Case{"hidden", false, false, 1, 1}, Case{"visible", true, false, 1, 0},
                          Case{"minimised", true, true, 1, 0}, Case{"hidden_twice", false, false, 2, 1}}) {
        test::with_app([&](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            test::EventCounter reopened(app, "app-reopened");
            auto* main = ctl.window("main");
            main->visible = c.visible;
            main->minimized = c.minimized;
            // Cleared so that the focus expected below can only come from the call.
            main->focused = false;
            for (int i = 0; i < c.calls; ++i) zorva::show_main_window(app);
            EXPECT_TRUE(main->visible) << c.name;
            EXPECT_FALSE(main->minimized) << c.name;
            EXPECT_TRUE(main->focused) << c.name;
            EXPECT_EQ(reopened.payloads.size(), c.reopened) << c.name;
            for (const auto& p : reopened.payloads) EXPECT_TRUE(p.is_null());
        });
    }
}

TEST(ShowMainWindow, UnminimisesThenShowsThenFocuses) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        ctl.window("main")->visible = false;
        // Drops the entries that window creation and setup left, so the log holds this call's
        // operations alone.
        ctl.clear_log();
        zorva::show_main_window(app);
        // is_visible has to come first: asked after show, it would find the window visible and
        // app-reopened would never be emitted.
        EXPECT_EQ(ctl.log(), (std::vector<std::string>{"main:is_visible", "main:unminimize", "main:show", "main:set_focus"}));
    });
}

// When visibility cannot be read the window is taken as visible, so no event goes out although it
// was hidden. The refused unminimize does not stop the show that follows it.
TEST(ShowMainWindow, AFailedVisibilityQuestionCountsAsVisibleAndFailuresAreIgnored) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        test::EventCounter reopened(app, "app-reopened");
        ctl.window("main")->visible = false;
        ctl.fail("main:is_visible", "no answer");
        ctl.fail("main:unminimize", "refused");
        zorva::show_main_window(app);
        EXPECT_TRUE(ctl.window("main")->visible);
        EXPECT_TRUE(reopened.payloads.empty());
    });
}

TEST(ShowMainWindow, DoesNothingWithoutAMainWindow) {
    fw::Context context = test::program_context();
    // Relies on main being the first entry of the window list. The toast window stays, so the
    // empty log also proves that no other window is touched in its place.
    context.config.windows.erase(context.config.windows.begin());
    test::with_app(
        [](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            test::EventCounter reopened(app, "app-reopened");
            ctl.clear_log();
            zorva::show_main_window(app);
            EXPECT_TRUE(ctl.log().empty());
            EXPECT_TRUE(reopened.payloads.empty());
        },
        std::move(context));
}

TEST(CloseToTray, ClosingMainHidesItAndClosingToastDestroysIt) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        // The window manager's way of closing. The program's window event hook turns it into a
        // hide for main, while toast goes through the same hook and is destroyed.
        ctl.window("main")->request_close();
        EXPECT_FALSE(ctl.window("main")->destroyed);
        EXPECT_FALSE(ctl.window("main")->visible);
        // Must stop the test on failure, because the next lines dereference the lookup's result.
        ASSERT_TRUE(app.get_webview_window("main"));

        // A page asking its window to close takes the same road.
        ASSERT_TRUE(app.get_webview_window("main")->show());
        // close reports success even though the window is only hidden and can still be looked up.
        ASSERT_TRUE(app.get_webview_window("main")->close());
        EXPECT_FALSE(ctl.window("main")->visible);
        EXPECT_TRUE(app.get_webview_window("main"));

        ctl.window("toast")->request_close();
        EXPECT_TRUE(ctl.window("toast")->destroyed);
        EXPECT_FALSE(app.get_webview_window("toast"));
    });
}

}  // namespace
