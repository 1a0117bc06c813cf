// Events sent to a window while its page loads wait for the page instead of being lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/unit/shell/test_app.hpp"

namespace {

long count_containing(const std::vector<std::string>& scripts, const std::string& text) {
    return std::count_if(scripts.begin(), scripts.end(),
                         [&](const std::string& s) { return s.find(text) != std::string::npos; });
}

TEST(HeldEvents, EventsSentWhileThePageLoadsReachItMarkedHeldOnceItHasLoaded) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        auto* main = ctl.window("main");
        auto* toast = ctl.window("toast");
        ASSERT_TRUE(main && toast);
        main->loading = true;
        const size_t before = main->scripts.size();

        ASSERT_TRUE(app.emit("deep-link-url", "zorva-erp://orders/42"));
        ASSERT_TRUE(app.emit_to("main", "app-reopened", nullptr));
        // Nothing reaches a page that is still loading; the loaded toast page hears at once.
        EXPECT_EQ(main->scripts.size(), before);
        EXPECT_EQ(count_containing(toast->scripts, "\"deep-link-url\""), 1);

        main->finish_loading();
        ASSERT_EQ(main->scripts.size(), before + 2);
        // In the order sent, each marked as held so that the page keeps it for a late listener.
        EXPECT_NE(main->scripts[before].find("\"deep-link-url\",\"zorva-erp://orders/42\",true)"), std::string::npos)
            << main->scripts[before];
        EXPECT_NE(main->scripts[before + 1].find("\"app-reopened\",null,true)"), std::string::npos);

        // Once loaded, events go straight through, unmarked, and nothing is held twice.
        ASSERT_TRUE(app.emit("deep-link-url", "zorva-erp://orders/43"));
        ASSERT_EQ(main->scripts.size(), before + 3);
        EXPECT_NE(main->scripts.back().find("\"zorva-erp://orders/43\")"), std::string::npos);
        main->finish_loading();
        EXPECT_EQ(main->scripts.size(), before + 3);
    });
}

TEST(HeldEvents, AFloodWhileLoadingKeepsOnlyTheNewestSixtyFour) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        auto* main = ctl.window("main");
        ASSERT_TRUE(main);
        main->loading = true;
        const size_t before = main->scripts.size();
        for (int i = 0; i < 1000; ++i) ASSERT_TRUE(app.emit_to("main", "tick", i));
        main->finish_loading();
        ASSERT_EQ(main->scripts.size(), before + 64);
        EXPECT_NE(main->scripts[before].find("\"tick\",936,true)"), std::string::npos) << main->scripts[before];
        EXPECT_NE(main->scripts.back().find("\"tick\",999,true)"), std::string::npos);
    });
}

}  // namespace
