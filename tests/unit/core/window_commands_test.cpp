// The window module's questions through the pages' IPC road, asked by both windows on two
// monitors: the calling window's own answers, its frame, the monitor it is on.
#include <gtest/gtest.h>

#include "unit/core/command_cases.hpp"

namespace {

fw::Monitor monitor(const char* name, int x, int y, unsigned w, unsigned h, double scale) {
    fw::Monitor m;
    m.name = name;
    m.position = {x, y};
    m.size = {w, h};
    m.work_position = {x, y};
    m.work_size = {w, h - 40};
    m.scale_factor = scale;
    return m;
}

nlohmann::json monitor_json(const char* name, int x, int y, unsigned w, unsigned h, double scale) {
    return {{"name", name},
            {"position", {{"x", x}, {"y", y}}},
            {"size", {{"width", w}, {"height", h}}},
            {"workArea", {{"position", {{"x", x}, {"y", y}}}, {"size", {{"width", w}, {"height", h - 40}}}}},
            {"scaleFactor", scale}};
}

TEST(WindowCommands, TheCallingWindowAnswersForItself) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        ctl.set_monitors({monitor("Left", 0, 0, 1920, 1080, 1), monitor("Right", 1920, 0, 1280, 1024, 2)});
        auto* main = ctl.window("main");
        main->position = {100, 50};
        main->size = {800, 600};
        // The toast has a frame here, so that outer and inner answers differ; it straddles the
        // monitors' border with most of it on the right one.
        auto* toast = ctl.window("toast");
        toast->position = {1900, 100};
        toast->size = {300, 200};
        toast->frame = {2, 30, 2, 2};
        toast->fullscreen = true;
        ctl.set_cursor_position(fw::PhysicalPosition{2000, -5});
        ctl.set_theme("dark");
        const nlohmann::json left = monitor_json("Left", 0, 0, 1920, 1080, 1);
        const nlohmann::json right = monitor_json("Right", 1920, 0, 1280, 1024, 2);
        const nlohmann::json none;
        const test::CommandCase cases[] = {
            {"main", "outer_size", {}, 200, {{"width", 800}, {"height", 600}}},
            {"main", "inner_position", {}, 200, {{"x", 100}, {"y", 50}}},
            {"toast", "inner_size", {}, 200, {{"width", 300}, {"height", 200}}},
            {"toast", "outer_size", {}, 200, {{"width", 304}, {"height", 232}}},
            {"toast", "outer_position", {}, 200, {{"x", 1900}, {"y", 100}}},
            {"toast", "inner_position", {}, 200, {{"x", 1902}, {"y", 130}}},
            {"main", "current_monitor", {}, 200, left},
            {"toast", "current_monitor", {}, 200, right},
            {"main", "available_monitors", {}, 200, nlohmann::json::array({left, right})},
            {"main", "monitor_from_point", {{"x", 1919.5}, {"y", 0}}, 200, left},
            {"main", "monitor_from_point", {{"x", 1920}, {"y", 1023}}, 200, right},
            {"toast", "monitor_from_point", {{"x", 2500}, {"y", 1024}}, 200, none},
            {"toast", "monitor_from_point", {{"x", -1}, {"y", 10}}, 200, none},
            {"main", "monitor_from_point", {{"x", "1"}, {"y", 10}}, 400,
             "invalid args `x` for command `plugin:window|monitor_from_point`: expected a number, found a string"},
            {"main", "monitor_from_point", {{"x", 1}}, 400,
             "invalid args `y` for command `plugin:window|monitor_from_point`: command "
             "plugin:window|monitor_from_point missing required key y"},
            {"main", "cursor_position", {}, 200, {{"x", 2000}, {"y", -5}}},
            {"toast", "theme", {}, 200, "dark"},
            {"main", "get_all_windows", {}, 200, {"main", "toast"}},
            {"main", "is_fullscreen", {}, 200, false},
            {"toast", "is_fullscreen", {}, 200, true},
            {"main", "is_always_on_top", {}, 200, false},
            {"toast", "is_always_on_top", {}, 200, true},
            {"main", "is_enabled", {}, 200, true},
            {"main", "is_resizable", {}, 200, true},
            {"toast", "is_resizable", {}, 200, false},
            {"main", "is_maximizable", {}, 200, true},
            {"toast", "is_maximizable", {}, 200, false},
            {"main", "is_minimizable", {}, 200, true},
            {"toast", "is_minimizable", {}, 200, false},
            {"main", "is_closable", {}, 200, true},
            {"toast", "is_closable", {}, 200, true},
            {"main", "activity_name", {}, 400,
             "plugin:window|activity_name is not supported on this platform: a desktop window has no Android activity"},
            {"toast", "scene_identifier", {}, 400,
             "plugin:window|scene_identifier is not supported on this platform: a desktop window has no iOS scene"},
        };
        test::expect_answers(ctl, "window", cases);

        // A window off every monitor is on the nearest one; without the pointer there is no
        // position to tell.
        toast->position = {4000, 300};
        EXPECT_EQ(test::ipc(ctl, "toast", "plugin:window|current_monitor").value, right);
        ctl.set_cursor_position(std::nullopt);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|cursor_position").value, "the pointer's position is not known");
        ctl.set_monitors({});
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|current_monitor").value, none);
        ctl.set_monitor_error("the display went away");
        auto failed = test::ipc(ctl, "main", "plugin:window|available_monitors");
        EXPECT_EQ(failed.status, 400);
        EXPECT_EQ(failed.value, "the display went away");
    });
}

}  // namespace
