// gtest before the X11 headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include "focus_check.hpp"

#include <optional>

using namespace std::chrono_literals;

namespace e2e {

void expect_focus_from_another_program(const Display& display, RootMessages& root, Window main,
                                       const std::function<void()>& bring_back) {
    // Hidden comes first: that round leaves the main window mapped, which the second round needs
    // to find it merely covered.
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "behind another window");
        if (hidden) {
            display.request_close(main);
            ASSERT_TRUE(display.wait_until([&] { return !display.mapped(main); }, 10s));
        }
        Window other = display.user_window("another program");
        // user_window() returns after its click has taken effect, so this time is not before the
        // click.
        const unsigned long clicked = root.server_time();
        // Requests seen so far are left out of the judgement: if the first round caused one, the
        // second starts at index 1.
        const size_t before = root.activations(main).size();
        bring_back();
        EXPECT_TRUE(display.wait_until([&] { return display.mapped(main); }, 10s));
        EXPECT_TRUE(display.wait_until([&] { return display.active_window() == std::optional<Window>(main); }, 5s))
            << "the focus stayed with the other program";
        EXPECT_TRUE(root.activated_since(main, before, clicked))
            << "the activation does not carry a time after the user's click";
        display.destroy(other);
    }
}

}  // namespace e2e
