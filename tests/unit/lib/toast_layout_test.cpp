// Placement of the toast window: the arithmetic, then the window operations in order.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "framework/core/builder.hpp"
#include "framework/platform/headless/headless.hpp"
#include "src/lib/toast_layout.hpp"

namespace {

using Log = std::vector<std::string>;

// Builds a monitor whose work area is given in physical pixels. The monitor's own position stays
// at 0,0, so a layout that measured from the monitor instead of the work area would be off by x
// and y.
fw::Monitor monitor(double scale, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    fw::Monitor m;
    m.name = "primary";
    m.position = {0, 0};
    m.size = {w, h};
    m.work_position = {x, y};
    m.work_size = {w, h};
    m.scale_factor = scale;
    return m;
}

// The table fixes this arithmetic: width is 380 × scale rounded, height is the given height ×
// scale rounded up and capped at the work area's height, margin is 8 × scale rounded, and the
// window sits one margin in from the right and bottom edges. At scale 1.25 and height 100.4 that
// gives 475, 126 (from 125.5) and 10, so x = 2400 - 475 - 10 = 1915 and y = 1300 - 126 - 10 =
// 1164.
TEST(ToastGeometry, FollowsTheScaleAndTheWorkArea) {
    constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
    constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        fw::Monitor monitor;
        double height;
        std::uint32_t w, h;
        std::int32_t m, x, y;
    };
    // The height cap leaves out the margin, so a toast as tall as the work area starts above it:
    // 1040 - 1040 - 8 = -8. Sizes and margin saturate at their type's limits, but positions wrap
    // modulo 2^32: 2147483000 + 1920 - 380 - 8 = 2147484532 becomes -2147482764. With scale -1 the
    // sizes clamp to 0 while the margin keeps its sign, which pushes the position out to 1920 + 8
    // = 1928.
    const Case cases[] = {
        {"scale 1", monitor(1.0, 0, 0, 1920, 1040), 250, 380, 250, 8, 1532, 782},
        {"scale 1.25, height rounded up", monitor(1.25, 0, 0, 2400, 1300), 100.4, 475, 126, 10, 1915, 1164},
        {"scale 1.5", monitor(1.5, 0, 0, 2880, 1560), 250, 570, 375, 12, 2298, 1173},
        {"taller than the work area", monitor(1.0, 0, 0, 1920, 1040), 5000, 380, 1040, 8, 1532, -8},
        {"scale 1.75", monitor(1.75, 0, 0, 3360, 1820), 100, 665, 175, 14, 2681, 1631},
        // 522.5 and 8.5: halves go away from zero, not to even.
        {"half pixel width", monitor(1.375, 0, 0, 2640, 1430), 8, 523, 11, 11, 2106, 1408},
        {"half pixel margin", monitor(1.0625, 0, 0, 2040, 1105), 16, 404, 17, 9, 1627, 1079},
        {"scaled height exactly whole", monitor(2.0, 0, 0, 3840, 2080), 120, 760, 240, 16, 3064, 1824},
        {"tiny height", monitor(1.0, 0, 0, 1920, 1040), 1e-9, 380, 1, 8, 1532, 1031},
        {"taskbar on the left and at the top", monitor(1.0, 64, 27, 1856, 1053), 250, 380, 250, 8, 1532, 822},
        {"taskbar on the right", monitor(1.0, 0, 0, 1856, 1080), 250, 380, 250, 8, 1468, 822},
        {"work area left of the origin", monitor(1.0, -1920, -200, 1920, 1040), 250, 380, 250, 8, -388, 582},
        {"taller than the work area, moved", monitor(1.25, 100, 40, 2400, 1300), 2000, 475, 1300, 10, 2015, 30},
        {"height saturates", monitor(1.0, 0, 0, kU32Max, kU32Max), 1e300, 380, kU32Max, 8, -389, -8},
        {"infinite height", monitor(1.0, 0, 0, 1920, 1040), HUGE_VAL, 380, 1040, 8, 1532, -8},
        // W + M = 4294967295 + 2147483647, taken modulo 2^32.
        {"width and margin saturate", monitor(1e9, 0, 0, 1920, 1040), 1, kU32Max, 1040, kI32Max, -2147481726,
         -2147483647},
        {"position wraps", monitor(1.0, 2147483000, 0, 1920, 1040), 250, 380, 250, 8, -2147482764, 782},
        {"negative scale", monitor(-1.0, 0, 0, 1920, 1040), 250, 0, 0, -8, 1928, 1048},
    };
    for (const Case& c : cases) {
        const zorva::ToastGeometry g = zorva::toast_geometry(c.height, c.monitor);
        EXPECT_EQ(g.size, (fw::PhysicalSize{c.w, c.h})) << c.name << ": " << g.size.width << "x" << g.size.height;
        EXPECT_EQ(g.margin, c.m) << c.name;
        EXPECT_EQ(g.position, (fw::PhysicalPosition{c.x, c.y})) << c.name << ": " << g.position.x << "," << g.position.y;
    }
}

// An app with a hidden, unfocusable "toast" window (when asked for) on the headless backend.
void with_toast_app(const std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)>& body,
                    bool toast_window = true) {
    // The backend itself is moved into the builder below; ctl is what the tests keep to steer it
    // and to read its log and windows.
    auto [backend, ctl] = fw::headless::make_backend();
    fw::Context context;
    context.config.identifier = "vn.zorvatech.erp";
    fw::WindowConfig main;
    main.label = "main";
    context.config.windows.push_back(main);
    if (toast_window) {
        fw::WindowConfig toast;
        toast.label = "toast";
        toast.url = "index.html?view=toast";
        toast.width = 380;
        toast.height = 120;
        // Starts hidden and unfocusable, so a visible toast in a test is the work of toast_layout.
        toast.visible = false;
        toast.focus = false;
        toast.focusable = false;
        context.config.windows.push_back(toast);
    }
    auto builder = fw::Builder::create();
    builder.backend(std::move(backend));
    auto app = builder.build(std::move(context));
    // A failed ASSERT only returns from this helper. The body then does not run, but the test is
    // still marked as failed.
    ASSERT_TRUE(app) << app.error().message;
    fw::AppHandle handle = app->handle();
    // The body is registered here and runs inside run() below, while the locals captured by
    // reference are still alive. The init-capture gives the lambda its own copy of ctl, which is a
    // structured binding.
    ctl->set_body([&, ctl = ctl] {
        ctl->set_primary_monitor(monitor(1.0, 0, 0, 1920, 1040));
        // Cleared last, so a body's log holds nothing from startup or from setting the monitor.
        ctl->clear_log();
        body(handle, *ctl);
    });
    (void)app->run();
}

TEST(ToastLayout, SizesPlacesShowsAndRaisesInThatOrder) {
    with_toast_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        ASSERT_TRUE(zorva::toast_layout(app, 250));
        // The order matters on screen: size and position are settled while the window is still
        // hidden, so it does not appear in the wrong place and jump.
        EXPECT_EQ(ctl.log(), (Log{"toast:set_inner_size 380x250", "toast:set_position 1532,782", "toast:show",
                                  "toast:set_always_on_top true"}));
        const auto* toast = ctl.window("toast");
        EXPECT_TRUE(toast->visible && toast->always_on_top);
        // Showing and raising the toast must not take the keyboard focus from the window the user
        // is typing in.
        EXPECT_FALSE(toast->focused);
        EXPECT_FALSE(ctl.window("main")->always_on_top);

        // The next call follows the primary monitor of its moment.
        ctl.clear_log();
        // This monitor starts at x = 1920, so x = 1920 + 2400 - 475 - 10 = 3835.
        ctl.set_primary_monitor(monitor(1.25, 1920, 0, 2400, 1300));
        ASSERT_TRUE(zorva::toast_layout(app, 100.4));
        EXPECT_EQ(ctl.log(), (Log{"toast:set_inner_size 475x126", "toast:set_position 3835,1164", "toast:show",
                                  "toast:set_always_on_top true"}));
    });
}

TEST(ToastLayout, NothingToShowOnlyHides) {
    // NaN compares false with everything, so a plain "height <= 0" test would let it through to
    // the layout. Negative zero equals zero and must hide as well.
    for (double height : {0.0, -0.0, -1.0, -1e300, -HUGE_VAL, std::nan("")}) {
        with_toast_app([height](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            // Lays out a visible toast first, so that hiding has something to change and the
            // checks below can tell that the old size and position stay.
            ASSERT_TRUE(zorva::toast_layout(app, 250));
            ctl.clear_log();
            // The monitor is not asked: its failure would otherwise be answered.
            ctl.set_monitor_error("no monitor answer");
            ASSERT_TRUE(zorva::toast_layout(app, height)) << height;
            EXPECT_EQ(ctl.log(), Log{"toast:hide"}) << height;
            const auto* toast = ctl.window("toast");
            EXPECT_FALSE(toast->visible);
            EXPECT_EQ(toast->size, (fw::PhysicalSize{380, 250}));
            EXPECT_EQ(toast->position, (fw::PhysicalPosition{1532, 782}));
        });
    }
}

TEST(ToastLayout, NoToastWindowOrNoMonitorChangesNothing) {
    with_toast_app(
        [](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            // An app without a toast window is a normal case: both showing and hiding succeed and
            // do nothing.
            EXPECT_TRUE(zorva::toast_layout(app, 250));
            EXPECT_TRUE(zorva::toast_layout(app, 0));
            EXPECT_TRUE(ctl.log().empty());
        },
        false);
    with_toast_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        ASSERT_TRUE(zorva::toast_layout(app, 250));
        ctl.clear_log();
        // No primary monitor is not the same as a failed monitor query: here the call succeeds and
        // leaves the toast as it was, while an error from the query is passed on.
        ctl.set_primary_monitor(std::nullopt);
        // A height other than the first 250, so a resize would show in both the log and the size.
        EXPECT_TRUE(zorva::toast_layout(app, 400));
        EXPECT_TRUE(ctl.log().empty());
        EXPECT_TRUE(ctl.window("toast")->visible);
        EXPECT_EQ(ctl.window("toast")->size, (fw::PhysicalSize{380, 250}));
    });
}

TEST(ToastLayout, AFailureIsAnsweredAndTheLaterStepsAreNotDone) {
    struct Case {
        const char* fail;  // the operation made to fail, or "monitor"
        double height;
        // The operations expected in the log, ending with the failed one, since the headless
        // backend logs an operation even when it is made to fail. For "monitor" it is empty,
        // because the monitor is asked before the window is touched.
        Log log;
    };
    const Case cases[] = {
        {"monitor", 250, {}},
        {"toast:set_inner_size", 250, {"toast:set_inner_size 380x250"}},
        {"toast:set_position", 250, {"toast:set_inner_size 380x250", "toast:set_position 1532,782"}},
        {"toast:show", 250, {"toast:set_inner_size 380x250", "toast:set_position 1532,782", "toast:show"}},
        {"toast:set_always_on_top", 250,
         {"toast:set_inner_size 380x250", "toast:set_position 1532,782", "toast:show", "toast:set_always_on_top true"}},
        {"toast:hide", 0, {"toast:hide"}},
    };
    for (const Case& c : cases) {
        // A new app for each case, so a failure set up for one does not carry over into the next.
        with_toast_app([&c](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            // Names the operation, so comparing the message also proves that the error comes from
            // that step and is passed on unchanged.
            const std::string text = std::string("refused: ") + c.fail;
            if (std::string_view(c.fail) == "monitor")
                ctl.set_monitor_error(text);
            else
                ctl.fail(c.fail, text);
            auto result = zorva::toast_layout(app, c.height);
            ASSERT_FALSE(result) << c.fail;
            EXPECT_EQ(result.error().message, text);
            EXPECT_EQ(ctl.log(), c.log) << c.fail;
        });
    }
}

}  // namespace
