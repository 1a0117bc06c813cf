// The webview module through the pages' IPC road: each window's one web view, its place, the
// engine's zoom (main only) and the inspector, which a build without developer tools refuses.
#include <gtest/gtest.h>

#include "unit/core/command_cases.hpp"

namespace {

TEST(WebviewCommands, AnswersAndErrors) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        ctl.window("toast")->size = {360, 120};
        const nlohmann::json views = {{{"label", "main"}, {"windowLabel", "main"}},
                                      {{"label", "toast"}, {"windowLabel", "toast"}}};
        const test::CommandCase cases[] = {
            {"main", "get_all_webviews", {}, 200, views},
            {"toast", "get_all_webviews", {}, 200, views},
            {"toast", "webview_position", {}, 200, {{"x", 0}, {"y", 0}}},
            {"toast", "webview_size", {}, 200, {{"width", 360}, {"height", 120}}},
            {"main", "set_webview_zoom", {{"value", 1.25}}, 200, nullptr},
            {"main", "set_webview_zoom", {{"value", 0}}, 400,
             "invalid args `value` for command `plugin:webview|set_webview_zoom`: expected a zoom level above 0 (1 is "
             "100 %)"},
            {"main", "set_webview_zoom", {{"value", -2}}, 400,
             "invalid args `value` for command `plugin:webview|set_webview_zoom`: expected a zoom level above 0 (1 is "
             "100 %)"},
            {"main", "set_webview_zoom", {{"value", "2"}}, 400,
             "invalid args `value` for command `plugin:webview|set_webview_zoom`: expected a number, found a string"},
            {"toast", "set_webview_zoom", {{"value", 2}}, 403, test::not_allowed("plugin:webview|set_webview_zoom")},
#ifdef FW_DEVTOOLS
            {"main", "internal_toggle_devtools", {}, 200, nullptr},
#else
            {"main", "internal_toggle_devtools", {}, 400,
             "plugin:webview|internal_toggle_devtools: the developer tools are switched off in this build (the build "
             "option FW_DEVTOOLS turns them on)"},
#endif
        };
        test::expect_answers(ctl, "webview", cases);
        EXPECT_EQ(ctl.window("main")->zoom, 1.25);  // the refused levels left it
        EXPECT_EQ(ctl.window("toast")->zoom, 1.0);
#ifdef FW_DEVTOOLS
        EXPECT_TRUE(ctl.window("main")->devtools_open);
#else
        EXPECT_FALSE(ctl.window("main")->devtools_open);
#endif
    });
}

}  // namespace
