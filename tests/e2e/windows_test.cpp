// The two windows as the window manager sees them, and the end of the process on SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// Starts the program under a window manager and checks what X reports about its two windows. The
// main window must be shown, centred and undecorated with a minimum size, while the toast window
// exists but stays unmapped. A SIGTERM at the end must give a normal exit with code 0.
TEST(Windows, MainShownCentredUndecoratedToastHiddenAndSigtermEndsWithZero) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(e2e::program_path(), home.env());

    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto [main, toast] = *windows;
    EXPECT_EQ(display.windows_of(program.pid()).size(), 2u);

    // Let the window manager settle the main window's place.
    std::this_thread::sleep_for(300ms);
    auto [screen_w, screen_h] = display.screen_size();
    auto g = display.geometry(main);
    EXPECT_EQ(g.width, 1280u);
    EXPECT_EQ(g.height, 800u);
    // Allows two pixels either way: on a screen 1920 wide, (1920 - 1280) / 2 is 320, so 318 to 322
    // pass.
    EXPECT_NEAR(g.x, (screen_w - 1280) / 2, 2);
    EXPECT_NEAR(g.y, (screen_h - 800) / 2, 2);
    auto hints = display.size_hints(main);
    ASSERT_TRUE(hints.min);
    EXPECT_EQ(*hints.min, std::make_pair(960, 600));
    EXPECT_EQ(display.motif_decorated(main), std::optional<bool>(false));

    EXPECT_FALSE(display.mapped(toast));
    auto functions = display.motif_functions(toast);
    // The functions are optional and must be present before they are read.
    ASSERT_TRUE(functions) << "the toast window names the functions it offers";
    EXPECT_FALSE(functions->resize);
    EXPECT_FALSE(functions->maximize);
    EXPECT_FALSE(functions->minimize);
    EXPECT_TRUE(functions->move);
    EXPECT_EQ(display.motif_decorated(toast), std::optional<bool>(false));

    program.signal(SIGTERM);
    auto code = program.wait(10s);
    ASSERT_TRUE(code) << "the program did not end on SIGTERM";
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
