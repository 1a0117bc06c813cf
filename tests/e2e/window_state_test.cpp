// The main window's place and state across runs of the real program: changed as a user would
// through the window manager, the program quit through the tray menu, started again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "harness.hpp"
#include "tray_host.hpp"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Starts the real program once or twice on one temporary home and follows the main window's
// geometry through .window-state.json, which carries it from run to run. A ProgramRun owns the
// process and the tray host, and started() must hold before its window or tray item is used. The
// tests act on the window from outside, quit through the tray, and read the file after that,
// because it is written at the exit. Where a test has two runs, the first sits in a block of its
// own, so it is gone before the second starts on the same home.
fs::path state_folder(const e2e::TempHome& home) { return fs::path(home.path()) / ".config" / "vn.zorvatech.erp"; }
fs::path state_file(const e2e::TempHome& home) { return state_folder(home) / ".window-state.json"; }

// A missing or broken file gives a discarded value instead of an exception, so a caller can test
// it with is_object() before indexing.
nlohmann::json read_state(const e2e::TempHome& home) {
    std::ifstream in(state_file(home));
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str(), nullptr, false);
}

// Has to run before the program starts, in a home where no run has made the folder yet.
void write_state(const e2e::TempHome& home, const nlohmann::json& state) {
    fs::create_directories(state_folder(home));
    std::ofstream(state_file(home)) << state.dump();
}

// The mask strips the file type and keeps the permission bits: 0100600 gives 0600. A path that
// can't be examined gives 0, which matches none of the expected modes.
unsigned mode_of(const fs::path& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Asks the window manager to restore the maximised window, as the user would.
void unmaximize(Window w) {
    // With -i, wmctrl takes the window's number instead of a title. Both directions go in one
    // request, so the window isn't left maximised in one of them.
    std::string command = "wmctrl -i -r " + std::to_string(w) + " -b remove,maximized_vert,maximized_horz";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Needs both states; a window stretched in one direction only doesn't count as maximised.
bool maximized(const e2e::Display& display, Window w) {
    auto state = display.net_wm_state(w);
    auto has = [&](const char* s) { return std::find(state.begin(), state.end(), s) != state.end(); };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
}

// Compares exactly, with no tolerance. Callers put it in wait_until, as the window manager acts
// some time after the request.
bool at(const e2e::Display& display, Window w, int x, int y, unsigned width, unsigned height) {
    auto g = display.geometry(w);
    return g.x == x && g.y == y && g.width == width && g.height == height;
}

// For failure messages, in a form like "210,130 1100x720 maximised".
std::string describe(const e2e::Display& display, Window w) {
    auto g = display.geometry(w);
    return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
           std::to_string(g.height) + (maximized(display, w) ? " maximised" : "");
}

// One run of the program with a tray host of the test's own.
class ProgramRun {
public:
    // Doesn't throw when the windows or the tray item fail to appear; the optionals stay empty and
    // started() tells. The tray wait is skipped without windows, so a failed start isn't waited
    // for twice.
    ProgramRun(const e2e::TempHome& home, const e2e::Display& display) : m_program(e2e::program_path(), home.env()) {
        m_windows = e2e::wait_for_program_windows(display, m_program);
        if (m_windows) m_item = e2e::wait_for_registration(m_watcher);
    }
    bool started() const { return m_windows && m_item; }
    // Dereferences the optional, so started() must be true.
    Window main() const { return m_windows->main; }
    e2e::Program& program() { return m_program; }

    // Moves and resizes the main window through the window manager, as the user would, and
    // waits until the window is there and as long as a user takes to do something else.
    bool place(const e2e::Display& display, int x, int y, unsigned width, unsigned height) {
        std::this_thread::sleep_for(300ms);  // the window manager settles the first place
        // The argument is gravity, x, y, width, height, with 0 for the window's own gravity:
        // "0,210,130,1100,720".
        std::string command = "wmctrl -i -r " + std::to_string(main()) + " -e 0," + std::to_string(x) + "," +
                              std::to_string(y) + "," + std::to_string(width) + "," + std::to_string(height);
        if (std::system(command.c_str()) != 0) return false;
        if (!display.wait_until([&] { return at(display, main(), x, y, width, height); }, 10s)) return false;
        std::this_thread::sleep_for(500ms);
        return true;
    }

    // Picks the tray menu's quit; true when the program then ends with 0.
    bool quit_through_tray() {
        if (!e2e::click_menu_entry(m_watcher, *m_item, e2e::kQuitLabel)) return false;
        // A program still running after 20 seconds gives no code, which counts as a failure like a
        // nonzero exit.
        auto code = m_program.wait(20s);
        return code && *code == 0;
    }

private:
    // Members are built in this order and destroyed in reverse, so the tray host is there before
    // the program starts and outlasts it.
    e2e::Watcher m_watcher;
    e2e::Program m_program;
    std::optional<e2e::ProgramWindows> m_windows;
    std::optional<std::string> m_item;
};

TEST(WindowState, MovedAndResizedComesBackThereAfterAQuitThroughTheTray) {
    e2e::TempHome home;
    e2e::Display display;
    {
        ProgramRun run(home, display);
        ASSERT_TRUE(run.started()) << run.program().stderr_text();
        ASSERT_TRUE(run.place(display, 210, 130, 1100, 720)) << describe(display, run.main());
        // Checked while the program runs, after the move, so a write at each change of place would
        // be caught.
        EXPECT_FALSE(fs::exists(state_file(home))) << "nothing is written before the exit";
        ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
    }
    auto state = read_state(home);
    // Stops here when the file is missing or broken, before the lines below index into it.
    ASSERT_TRUE(state.is_object()) << state;
    EXPECT_EQ(state.size(), 1u) << "the toast is never stored: " << state;
    EXPECT_EQ(state["main"]["x"], 210);
    EXPECT_EQ(state["main"]["width"], 1100);
    EXPECT_EQ(state["main"]["maximized"], false);
    // Readable and writable by the user alone, and the folder likewise, whatever the umask would
    // have allowed.
    EXPECT_EQ(mode_of(state_file(home)), 0600u);
    EXPECT_EQ(mode_of(state_folder(home)), 0700u);

    ProgramRun again(home, display);
    ASSERT_TRUE(again.started()) << again.program().stderr_text();
    EXPECT_TRUE(display.wait_until([&] { return at(display, again.main(), 210, 130, 1100, 720); }, 10s))
        << describe(display, again.main());
    EXPECT_FALSE(maximized(display, again.main()));
    EXPECT_EQ(display.active_window(), std::optional<Window>(again.main())) << "shown and focused";
    ASSERT_TRUE(again.quit_through_tray()) << again.program().stderr_text();
}

TEST(WindowState, QuitMaximisedComesBackMaximisedAndThenRestoresToThePlaceBefore) {
    e2e::TempHome home;
    e2e::Display display;
    {
        ProgramRun run(home, display);
        ASSERT_TRUE(run.started()) << run.program().stderr_text();
        // Gives the window a known normal place first, so that the values kept behind the
        // maximised state can be told from the defaults.
        ASSERT_TRUE(run.place(display, 150, 90, 1000, 660)) << describe(display, run.main());
        display.maximize(run.main());
        ASSERT_TRUE(display.wait_until([&] { return maximized(display, run.main()); }, 10s));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
    }
    auto state = read_state(home);
    // While maximised, the stored size and prev_x and prev_y must be those of the normal window,
    // 1000 wide at 150,90, not those of the screen.
    EXPECT_EQ(state["main"]["maximized"], true) << state;
    EXPECT_EQ(state["main"]["prev_x"], 150) << state;
    EXPECT_EQ(state["main"]["prev_y"], 90) << state;
    EXPECT_EQ(state["main"]["width"], 1000) << "the size before maximising: " << state;

    ProgramRun again(home, display);
    ASSERT_TRUE(again.started()) << again.program().stderr_text();
    EXPECT_TRUE(display.wait_until([&] { return maximized(display, again.main()); }, 10s))
        << describe(display, again.main());
    auto [screen_w, screen_h] = display.screen_size();
    // Expects the window to fill the screen from 0,0, so the display used for the test must have
    // no panel that reserves an edge.
    EXPECT_TRUE(display.wait_until(
        [&] { return at(display, again.main(), 0, 0, static_cast<unsigned>(screen_w), static_cast<unsigned>(screen_h)); },
        10s))
        << describe(display, again.main());
    // The user restores it: back where it was and as large as it was before maximising.
    unmaximize(again.main());
    EXPECT_TRUE(display.wait_until([&] { return at(display, again.main(), 150, 90, 1000, 660); }, 10s))
        << describe(display, again.main());
    ASSERT_TRUE(again.quit_through_tray()) << again.program().stderr_text();
    // The second exit replaces the stored state: "maximized" was true from the first run and must
    // now follow the restored window.
    EXPECT_EQ(read_state(home)["main"]["maximized"], false);
}

TEST(WindowState, QuitHiddenInTheTrayIsStoredNotVisibleAndTheNextStartShowsTheWindow) {
    e2e::TempHome home;
    e2e::Display display;
    {
        ProgramRun run(home, display);
        ASSERT_TRUE(run.started()) << run.program().stderr_text();
        std::this_thread::sleep_for(300ms);
        display.request_close(run.main());
        // Closing hides the window and leaves the program running; the quit through the tray right
        // after depends on that.
        ASSERT_TRUE(display.wait_until([&] { return !display.mapped(run.main()); }, 10s));
        ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
    }
    EXPECT_EQ(read_state(home)["main"]["visible"], false) << read_state(home);

    // Shown (wait_for_program_windows waits for the main window to be mapped) and focused.
    ProgramRun again(home, display);
    ASSERT_TRUE(again.started()) << "the main window did not show\n" << again.program().stderr_text();
    EXPECT_TRUE(display.wait_until([&] { return display.active_window() == std::optional<Window>(again.main()); }, 10s));
    // A termination signal ends the loop too, and the exit writes the file.
    again.program().signal(SIGTERM);
    auto code = again.program().wait(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    // The first run left false here, so true shows that the exit after the signal wrote the file
    // anew.
    EXPECT_EQ(read_state(home)["main"]["visible"], true) << read_state(home);
}

TEST(WindowState, APlaceOnNoPresentMonitorIsNotAppliedTheWindowStaysCentredAndIsMaximisedWhenSavedSo) {
    e2e::Display display;
    auto [screen_w, screen_h] = display.screen_size();
    // Centred for the configured 1280x800, not for the saved size: on a 1920x1080 screen this is
    // 320,140. The saved 1100x700 is then applied at that same corner, so the window itself isn't
    // exactly in the middle.
    const int centred_x = (screen_w - 1280) / 2, centred_y = (screen_h - 800) / 2;
    for (bool was_maximized : {false, true}) {
        SCOPED_TRACE(was_maximized ? "saved maximised" : "saved normal");
        e2e::TempHome home;
        const int away = screen_w + 500;  // right of the only monitor
        // The previous place is off the screen too, so restoring the maximised window can't bring
        // it to a usable saved place either.
        write_state(home, {{"main",
                            {{"width", 1100}, {"height", 700}, {"x", away}, {"y", 100}, {"prev_x", away},
                             {"prev_y", 100}, {"maximized", was_maximized}, {"visible", true}, {"decorated", true},
                             {"fullscreen", false}}}});
        ProgramRun run(home, display);
        ASSERT_TRUE(run.started()) << run.program().stderr_text();
        if (was_maximized) {
            EXPECT_TRUE(display.wait_until([&] { return maximized(display, run.main()); }, 10s))
                << describe(display, run.main());
            // The position can be seen only on the normal window, so the maximised round restores
            // it before the shared check below.
            unmaximize(run.main());
        }
        // Where the configuration put it, at the saved size.
        EXPECT_TRUE(display.wait_until([&] { return at(display, run.main(), centred_x, centred_y, 1100, 700); }, 10s))
            << describe(display, run.main());
        ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
    }
}

TEST(WindowState, AHostileFileIsAnEmptyStateAndTheProgramStartsAsConfigured) {
    e2e::Display display;
    auto [screen_w, screen_h] = display.screen_size();
    // In order: 3 MiB of blanks; brackets nested 100000 deep; a width of 2^32, which would turn
    // into 0 if cut to 32 bits; and text that breaks off inside an entry.
    const std::string hostile[] = {
        std::string(3 * 1024 * 1024, ' '),
        std::string(100000, '[') + std::string(100000, ']'),
        R"({"main":{"width":4294967296,"height":700,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":true,)"
        R"("visible":true,"decorated":true,"fullscreen":false}})",
        R"({"main":{"width":1100,"height":700,"x":"0")",
    };
    for (const auto& text : hostile) {
        // Just the start of the text, as the first two would flood the failure message.
        SCOPED_TRACE(text.substr(0, 30));
        e2e::TempHome home;
        fs::create_directories(state_folder(home));
        // Written directly, because write_state() takes a JSON value and these texts must reach
        // the file as they are.
        std::ofstream(state_file(home)) << text;
        ProgramRun run(home, display);
        ASSERT_TRUE(run.started()) << run.program().stderr_text();
        EXPECT_TRUE(display.wait_until(
            [&] { return at(display, run.main(), (screen_w - 1280) / 2, (screen_h - 800) / 2, 1280, 800); }, 10s))
            << describe(display, run.main());
        // The entry with the oversized width also says "maximized": true, so one bad value must
        // make the whole entry void, not just its own field.
        EXPECT_FALSE(maximized(display, run.main()));
        ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
        // The exit writes a normal state over the bad text, so the next start finds a usable file.
        EXPECT_EQ(read_state(home)["main"]["width"], 1280) << "replaced at the exit";
    }
    // A folder in the file's place: the program starts, and the failed write at the exit is
    // reported without changing the exit code.
    e2e::TempHome home;
    // The folder has something in it, so it can't be removed as an empty one to make room for the
    // file.
    fs::create_directories(state_file(home) / "keep");
    ProgramRun run(home, display);
    ASSERT_TRUE(run.started()) << run.program().stderr_text();
    ASSERT_TRUE(run.quit_through_tray()) << run.program().stderr_text();
    EXPECT_NE(run.program().stderr_text().find("failed to save the window state"), std::string::npos)
        << run.program().stderr_text();
    // The failed save must leave what stood in the file's place untouched.
    EXPECT_TRUE(fs::is_directory(state_file(home) / "keep"));
}

}  // namespace
