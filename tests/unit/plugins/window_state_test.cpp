// Window state: the file's codec against hostile input, its atomic write, the monitor check,
// and the plugin on the headless backend (restore order and conditions, tracking, the write at
// the exit only) with the program's windows and settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "framework/core/files.hpp"
#include "framework/plugins/plugins.hpp"
#include "framework/plugins/window_state.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using fw::plugins::SavedWindow;
using fw::plugins::SavedWindows;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the missing parent folders, with default modes, and replaces the old contents in place.
// Tests that check the modes of folders therefore let save_window_state create them.
void write_file(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions(); }

// A fresh folder as XDG_CONFIG_HOME for the test's lifetime.
class SettingsHome {
public:
    // The variable points at a "config" folder that does not exist yet, so a test can see the code
    // under test create it. The old value is copied before setenv replaces it.
    SettingsHome() {
        std::string templ = testing::TempDir() + "window-state-XXXXXX";
        m_root = mkdtemp(templ.data());
        if (const char* saved = getenv("XDG_CONFIG_HOME")) m_saved = saved;
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    }
    ~SettingsHome() {
        if (m_saved) setenv("XDG_CONFIG_HOME", m_saved->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(m_root);
    }
    fs::path folder() const { return m_root / "config" / "vn.zorvatech.erp"; }
    // The plugin works out its own path from XDG_CONFIG_HOME, the program's identifier and the
    // configured file name. This path has to match it, or the tests would look at a file the
    // plugin never touches.
    fs::path file() const { return folder() / ".window-state.json"; }
    // Reads the file anew on each call, through the same reader the plugin's own code offers, so
    // an invalid file shows up as an empty result.
    SavedWindows saved() const { return fw::plugins::load_window_state(file()); }

private:
    fs::path m_root;
    std::optional<std::string> m_saved;
};

std::string entry(const std::string& fields) {
    return "{\"main\":{" + fields + "}}";
}

// Written without spaces because with_field finds a field by its exact text and takes the next
// comma as the end of its value.
constexpr const char* kGoodFields =
    R"("width":1000,"height":700,"x":100,"y":50,"prev_x":100,"prev_y":50,"maximized":false,"visible":true,)"
    R"("decorated":true,"fullscreen":false)";

// The good entry with one field's value replaced.
std::string with_field(const std::string& name, const std::string& value) {
    std::string fields = kGoodFields;
    // The quotes belong to the search, so "x" does not match inside "prev_x". For "width" the
    // match is at 0 and the value starts at 0 + 5 + 3 = 8, past two quotes and the colon. After
    // the last field there is no comma; the length is then far too large, and replace cuts it at
    // the end of the string.
    auto at = fields.find("\"" + name + "\":");
    auto value_at = at + name.size() + 3;
    fields.replace(value_at, fields.find_first_of(",", value_at) - value_at, value);
    return entry(fields);
}

TEST(WindowStateFile, WritesTheTenFieldsAndReadsThemBack) {
    SavedWindows windows;
    // The order of the values is width, height, x, y, prev_x, prev_y, maximized, visible,
    // decorated, fullscreen. The initialisers in the tests below rely on it, so a reordered struct
    // would change their meaning without a compile error where the types agree.
    windows["main"] = {1000, 700, -1920, 50, -1800, 60, true, false, true, true};
    // The ends of the ranges: an unsigned 32-bit size and signed 32-bit positions have to survive
    // the round trip unchanged.
    windows["other"] = {4294967295u, 1, 2147483647, -2147483648, 0, 0, false, true, false, false};
    std::string text = fw::plugins::serialize_window_state(windows);
    EXPECT_EQ(fw::plugins::parse_window_state(text), windows);
    // Compared as parsed JSON, so the field names and values are fixed but not the order of keys
    // or the white space.
    EXPECT_EQ(nlohmann::json::parse(text)["main"],
              nlohmann::json::parse(R"({"width":1000,"height":700,"x":-1920,"y":50,"prev_x":-1800,"prev_y":60,
                                        "maximized":true,"visible":false,"decorated":true,"fullscreen":true})"));
}

TEST(WindowStateFile, HostileTextIsNoWindowAndABadEntryIsLeftOutWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> labels;  // the windows read
    };
    const std::string good = entry(kGoodFields);
    // A bad field costs the entry it stands in, without a default in its place, while the entries
    // beside it are kept. Text that is not a JSON object as a whole gives no window. Numbers must
    // be written as integers in range: 1e3 and 50.0 are refused although their values are whole,
    // 4294967295 is accepted as a width and 4294967296 is not.
    const Case cases[] = {
        {"good", good, {"main"}},
        {"empty", "", {}},
        {"whitespace", std::string(100000, ' '), {}},
        {"truncated", good.substr(0, good.size() / 2), {}},
        {"trailing garbage", good + "}", {}},
        {"array", "[" + good + "]", {}},
        {"string", "\"main\"", {}},
        {"null", "null", {}},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), {}},
        {"deep nesting in an entry", "{\"main\":" + std::string(5000, '{') + "}", {}},
        {"invalid UTF-8 label", "{\"ma\xffin\":{" + std::string(kGoodFields) + "}}", {}},
        {"entry not an object", R"({"main":[1000,700]})", {}},
        {"missing field", entry(R"("width":1000,"height":700,"x":100,"y":50,"prev_x":100,"prev_y":50,)"
                                R"("maximized":false,"visible":true,"decorated":true)"),
         {}},
        {"unknown field kept out of the way", entry(std::string(kGoodFields) + R"(,"theme":"dark")"), {"main"}},
        {"width as text", with_field("width", "\"1000\""), {}},
        {"width negative", with_field("width", "-1"), {}},
        {"width over 32 bits", with_field("width", "4294967296"), {}},
        {"width largest", with_field("width", "4294967295"), {"main"}},
        {"width fraction", with_field("width", "1000.5"), {}},
        {"width as float", with_field("width", "1e3"), {}},
        {"width huge", with_field("width", "1" + std::string(400, '0')), {}},
        {"height null", with_field("height", "null"), {}},
        {"x over 32 bits", with_field("x", "2147483648"), {}},
        {"x under 32 bits", with_field("x", "-2147483649"), {}},
        {"x smallest", with_field("x", "-2147483648"), {"main"}},
        {"prev_y as float", with_field("prev_y", "50.0"), {}},
        {"maximized as number", with_field("maximized", "1"), {}},
        {"visible as text", with_field("visible", "\"true\""), {}},
        {"fullscreen as object", with_field("fullscreen", "{}"), {}},
        {"one bad entry beside a good one",
         R"({"other":{"width":-5},"main":{)" + std::string(kGoodFields) + "}}", {"main"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        for (const auto& [label, w] : fw::plugins::parse_window_state(c.text)) labels.push_back(label);
        EXPECT_EQ(labels, c.labels) << c.name;
    }
    // The smallest position must arrive as itself, not clamped or wrapped on the way to 32 bits;
    // the table above checks only that the entry was read.
    EXPECT_EQ(fw::plugins::parse_window_state(with_field("x", "-2147483648"))["main"].x, -2147483648);
}

TEST(WindowStateFile, ReadingTakesOnlyASmallRegularFile) {
    SettingsHome home;
    const std::string good = entry(kGoodFields);
    EXPECT_TRUE(home.saved().empty()) << "missing";

    // Leading white space is valid JSON, so the padding changes nothing but the size. Here padding
    // and entry together are exactly kMaxWindowStateFile bytes; the next write is one byte longer
    // and otherwise the same.
    write_file(home.file(), std::string(fw::plugins::kMaxWindowStateFile - good.size(), ' ') + good);
    EXPECT_EQ(home.saved().size(), 1u) << "at the limit";
    write_file(home.file(), std::string(fw::plugins::kMaxWindowStateFile - good.size() + 1, ' ') + good);
    EXPECT_TRUE(home.saved().empty()) << "over the limit";

    fs::remove(home.file());
    fs::create_directory(home.file());
    EXPECT_TRUE(home.saved().empty()) << "a folder";
    fs::remove(home.file());
    // Opening a pipe for reading normally waits until a writer appears. A reader that did so would
    // hang this test, and the program's start with it.
    ASSERT_EQ(mkfifo(home.file().c_str(), 0600), 0);
    EXPECT_TRUE(home.saved().empty()) << "a pipe with no writer, read without blocking";
}

TEST(WindowStateFile, TheWriteCreatesAPrivateFolderAndFileAndReplacesTheOldFileWhole) {
    SettingsHome home;
    SavedWindows windows{{"main", {1000, 700, 100, 50, 100, 50, false, true, true, false}}};
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), windows));
    EXPECT_EQ(mode_of(home.folder()), fs::perms::owner_all);
    EXPECT_EQ(mode_of(home.folder().parent_path()), fs::perms::owner_all) << "a missing parent too";
    EXPECT_EQ(mode_of(home.file()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(home.saved(), windows);

    // A reader of the old file keeps it whole: the new one takes the name by a rename.
    std::ifstream old_reader(home.file(), std::ios::binary);
    // old_reader, opened just above, has not read anything yet. It holds the old file open across
    // the second save, so what it reads later shows whether that file was altered.
    const std::string old_text = read_file(home.file());
    struct stat before{};
    ASSERT_EQ(stat(home.file().c_str(), &before), 0);
    windows["main"].maximized = true;
    // Opens the old file to everyone, so that the mode check after the next save proves the new
    // file does not inherit it.
    fs::permissions(home.file(), fs::perms::all);
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), windows));
    struct stat after{};
    ASSERT_EQ(stat(home.file().c_str(), &after), 0);
    // A different inode shows that the name now leads to a new file. Truncating and rewriting the
    // old one would keep the number, and a crash in the middle would leave a damaged state.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old_reader), {}), old_text);
    EXPECT_EQ(home.saved(), windows);
    EXPECT_EQ(mode_of(home.file()), fs::perms::owner_read | fs::perms::owner_write) << "whatever the old mode";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.folder())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"}) << "no temporary file left";
}

TEST(WindowStateFile, AFailedWriteLeavesWhatWasThereAndNoTemporaryFile) {
    SettingsHome home;
    // The target's name is taken by a folder that is not empty, which a file cannot replace by a
    // rename. The write therefore fails at its last step, when a temporary file may already exist.
    fs::create_directories(home.file() / "keep");
    auto written = fw::plugins::save_window_state(home.file(), {{"main", {}}});
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().message.starts_with("failed to write " + home.file().string())) << written.error().message;
    EXPECT_TRUE(fs::is_directory(home.file() / "keep"));
    // The one entry left is the folder in the target's place; a forgotten temporary file would
    // make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(home.folder()), fs::directory_iterator()), 1);

    // A file where the folder should be.
    fs::remove_all(home.folder());
    // Now the failure comes at the first step: the settings folder cannot be created because a
    // file has its name, and that file must not be removed to make room.
    write_file(home.folder(), "not a folder");
    EXPECT_FALSE(fw::plugins::save_window_state(home.file(), {{"main", {}}}));
    EXPECT_EQ(read_file(home.folder()), "not a folder");
}

TEST(WindowStateMonitors, APositionCountsWhenACornerOfTheWindowLiesOnAMonitor) {
    fw::Monitor left;
    left.position = {-1920, 0};
    left.size = {1920, 1080};
    // Its position stays at the default, the origin, so it covers columns 0 to 2559 and rows 0 to
    // 1439, directly right of the left monitor.
    fw::Monitor main;
    main.size = {2560, 1440};
    const std::vector<fw::Monitor> both{left, main};
    struct Case {
        fw::PhysicalPosition at;
        fw::PhysicalSize size;
        bool on;
    };
    // The right column of a window is x + width - 1: from -2920 that is -1921, one short of the
    // left monitor, and from -2919 it is -1920, its first column. The two extreme cases need sums
    // wider than 32 bits, as 2147483647 + 4294967294 does not fit. In the second of them the
    // window spans both monitors, yet none of its corners lies on one, so it does not count.
    const Case cases[] = {
        {{100, 100}, {1000, 700}, true},
        {{-1800, 100}, {1000, 700}, true},           // on the left monitor
        {{2000, 1000}, {1000, 700}, true},           // only the top-left corner is on a monitor
        {{-2900, -600}, {1000, 700}, true},          // only the bottom-right corner
        {{2560, 100}, {1000, 700}, false},           // just right of the main monitor
        {{-2920, 100}, {1000, 700}, false},          // ends one pixel left of the left monitor
        {{-2919, 100}, {1000, 700}, true},           // its right column on the left monitor's first
        {{100, 1440}, {1000, 700}, false},           // below both
        {{-1000, 1080}, {1000, 700}, false},         // below the left monitor, left of the main one
        {{5000, 5000}, {1000, 700}, false},
        {{2147483647, 2147483647}, {4294967295u, 4294967295u}, false},
        {{-2147483648, -2147483648}, {4294967295u, 4294967295u}, false},  // corners beyond both ends
        {{-500, -500}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::plugins::lies_on_a_monitor(c.at, c.size, both), c.on) << c.at.x << "," << c.at.y;
    EXPECT_FALSE(fw::plugins::lies_on_a_monitor({0, 0}, {100, 100}, {})) << "no monitor present";
}

// --- The plugin with the program's windows and settings on the headless backend.

fw::plugins::WindowStateOptions program_options() {
    fw::plugins::WindowStateOptions options;
    // The toast is neither restored nor tracked nor stored, and the tests below check each of
    // these.
    options.denylist = {"toast"};
    options.state_flags = 47;
    options.filename = ".window-state.json";
    return options;
}

struct Run {
    // Both functions may be left empty, and an empty Run simply starts the app and lets it exit,
    // which is enough to write the file.
    std::function<void(fw::headless::HeadlessBackend&)> prepare;  // before the windows exist
    std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)> body;
    fw::plugins::WindowStateOptions options = program_options();
};

// Runs the app once; the loop ends after the body, with the exit event.
void run_app(const Run& run) {
    auto [backend, ctl] = fw::headless::make_backend();
    // Has to come before the build: monitors and planned failures set any later would miss the
    // restore, whose operations are already in the log when the body starts.
    if (run.prepare) run.prepare(*ctl);
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::window_state(run.options));
    // The program's own handler runs beside the plugin, because closing the main window only hides
    // it, and the saved state depends on that.
    builder.on_window_event(zorva::on_window_event);
    builder.backend(std::move(backend));
    test::key() = builder.invoke_key();
    auto app = builder.build(test::program_context());
    // A failed assertion leaves only this function. The calling test goes on, so its later checks
    // of the file may fail as well; the first message is the one to look at.
    ASSERT_TRUE(app) << app.error().message;
    auto handle = app->handle();
    // The lambda refers to run and handle, which live until app->run() returns.
    ctl->set_body([&, ctl = ctl] {
        if (run.body) run.body(handle, *ctl);
    });
    (void)app->run();
}

// What was done to the window after its creation, questions left out.
std::vector<std::string> operations_on(const fw::headless::HeadlessBackend& ctl, const std::string& label) {
    // Log entries have the form "label:operation arguments". The colon in the prefix keeps a label
    // from matching a longer one that begins with it, and the "is_" entries are queries.
    // "main:set_position 100,50" comes out as "set_position 100,50", in the order the calls were
    // made.
    std::vector<std::string> out;
    for (const auto& op : ctl.log())
        if (op.starts_with(label + ":") && !op.starts_with(label + ":is_") && op != label + ":create")
            out.push_back(op.substr(label.size() + 1));
    return out;
}

using Ops = std::vector<std::string>;

// What the window manager does to a window, told to the core as it would be.
void move(fw::headless::WindowState* w, fw::PhysicalPosition to) {
    // The field changes before the event fires, so a listener that asks the window while handling
    // it gets the new place.
    w->position = to;
    w->fire_moved();
}
// As with move, the size is in place before listeners hear of it.
void resize(fw::headless::WindowState* w, fw::PhysicalSize to) {
    w->size = to;
    w->fire_resized();
}
// The state first, then the new place and size, as window managers do.
void set_maximized(fw::headless::WindowState* w, bool on, fw::PhysicalPosition to, fw::PhysicalSize size) {
    // While the state event is handled the window still has its old place and size. Code that
    // files a position under the wrong state would be caught between these steps.
    w->maximized = on;
    w->fire_state_changed();
    move(w, to);
    resize(w, size);
}

TEST(WindowStatePlugin, AWindowWithoutSavedStateIsShownAndFocusedAndWrittenAtTheExit) {
    // Must come before run_app, so that the variable is set for the whole run, and must outlive
    // it, so that the written file can still be read. The tests below do the same.
    SettingsHome home;
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 EXPECT_EQ(operations_on(ctl, "main"), (Ops{"show", "set_focus"}));
                 EXPECT_EQ(operations_on(ctl, "toast"), Ops{}) << "the toast is left alone";
                 EXPECT_TRUE(ctl.window("main")->focused);
                 EXPECT_FALSE(fs::exists(home.file())) << "nothing is written before the exit";
             }});
    auto saved = home.saved();
    ASSERT_EQ(saved.size(), 1u) << read_file(home.file());
    // Nothing moved the window, so this is the size and place it was created with, seen as visible
    // and decorated.
    EXPECT_EQ(saved["main"], (SavedWindow{1280, 800, 0, 0, 0, 0, false, true, true, false}));
}

TEST(WindowStatePlugin, RestoresPositionSizeMaximisedFullScreenThenShowsInThatOrder) {
    struct Case {
        const char* name;
        SavedWindow saved;
        Ops ops;
    };
    // A normal window goes to x and y, here 100,50 and not the earlier 90,40. A maximised one goes
    // to prev_x and prev_y, since its own 0,0 is only where maximising put it. A place off the
    // monitors drops set_position alone; maximize is called only when saved as true, but
    // set_fullscreen with either value.
    const Case cases[] = {
        {"normal", {1000, 700, 100, 50, 90, 40, false, true, true, false},
         {"set_position 100,50", "set_inner_size 1000x700", "set_fullscreen false", "show", "set_focus"}},
        {"maximised: the position from before",
         {1000, 700, 0, 0, 100, 50, true, true, true, false},
         {"set_position 100,50", "set_inner_size 1000x700", "maximize", "set_fullscreen false", "show", "set_focus"}},
        {"full screen", {1000, 700, 100, 50, 100, 50, false, true, true, true},
         {"set_position 100,50", "set_inner_size 1000x700", "set_fullscreen true", "show", "set_focus"}},
        {"hidden: never hides, nor shows", {1000, 700, 100, 50, 100, 50, false, false, true, false},
         {"set_position 100,50", "set_inner_size 1000x700", "set_fullscreen false"}},
        {"undecorated: decorations are not restored", {1000, 700, 100, 50, 100, 50, false, true, false, false},
         {"set_position 100,50", "set_inner_size 1000x700", "set_fullscreen false", "show", "set_focus"}},
        {"off every monitor: not placed", {1000, 700, 1920, 50, 1920, 50, false, true, true, false},
         {"set_inner_size 1000x700", "set_fullscreen false", "show", "set_focus"}},
        {"maximised before, off every monitor", {1000, 700, 0, 0, -3000, 50, true, true, true, false},
         {"set_inner_size 1000x700", "maximize", "set_fullscreen false", "show", "set_focus"}},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, since the exit of each run rewrites the file.
        SettingsHome home;
        // The toast gets an entry as well, which shows that the denylist also holds against what
        // is already in the file.
        ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"main", c.saved}, {"toast", c.saved}}));
        run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                     EXPECT_EQ(operations_on(ctl, "main"), c.ops) << c.name;
                     EXPECT_EQ(operations_on(ctl, "toast"), Ops{}) << c.name;
                     // Holds for the hidden case too: the window is created visible, and the
                     // restore merely leaves out show and focus.
                     EXPECT_TRUE(ctl.window("main")->visible) << c.name;
                 }});
        EXPECT_FALSE(home.saved().contains("toast")) << c.name;
    }
}

TEST(WindowStatePlugin, ThePositionIsCheckedAgainstEveryPresentMonitor) {
    SettingsHome home;
    // Saved as maximised, so the place checked is 2200,100. That lies on the second monitor, which
    // covers columns 1920 to 4479, and right of the primary one, which ends at 1919.
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"main", {1000, 700, 0, 0, 2200, 100, true, true, true, false}}}));
    fw::Monitor primary, second;
    primary.size = {1920, 1080};
    second.position = {1920, 0};
    second.size = {2560, 1440};
    // The scale factor must not enter the check or the call: positions are physical pixels, and
    // 2200,100 is passed on as saved.
    second.scale_factor = 2;
    // This run also writes the file at its exit, and the second run starts from what it wrote. The
    // place must pass through unchanged, or the check against the primary monitor alone would not
    // be tested.
    run_app({[&](fw::headless::HeadlessBackend& ctl) { ctl.set_monitors({primary, second}); },
             [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 EXPECT_EQ(operations_on(ctl, "main").front(), "set_position 2200,100");
             }});
    // The second monitor is gone: maximised where the configuration put the window.
    run_app({[&](fw::headless::HeadlessBackend& ctl) { ctl.set_monitors({primary}); },
             [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 EXPECT_EQ(operations_on(ctl, "main"),
                           (Ops{"set_inner_size 1000x700", "maximize", "set_fullscreen false", "show", "set_focus"}));
             }});
}

TEST(WindowStatePlugin, EachStepOnlyWhenTheOneBeforeSucceeded) {
    // The full sequence for a maximised window with a valid place. Each case expects a prefix of
    // it that ends with the failing call, which is logged although it is refused: a failing
    // maximize gives three entries, and neither set_fullscreen nor show follows.
    const Ops all{"set_position 100,50", "set_inner_size 1000x700", "maximize", "set_fullscreen false", "show",
                  "set_focus"};
    struct Case {
        const char* failing;
        std::size_t done;  // the operations tried, the failing one included
    };
    const Case cases[] = {{"set_position", 1}, {"set_inner_size", 2}, {"maximize", 3},
                          {"set_fullscreen", 4}, {"show", 5},       {"set_focus", 6}};
    for (const Case& c : cases) {
        SettingsHome home;
        ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"main", {1000, 700, 0, 0, 100, 50, true, true, true, false}}}));
        run_app({[&](fw::headless::HeadlessBackend& ctl) { ctl.fail(std::string("main:") + c.failing, "refused"); },
                 [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                     EXPECT_EQ(operations_on(ctl, "main"), Ops(all.begin(), all.begin() + c.done)) << c.failing;
                 }});
    }
    // No monitor list: the position cannot be checked, and nothing else is done.
    SettingsHome home;
    // The monitor list is needed before the first operation, so an error there stops the chain at
    // its start and even show and set_focus are left out.
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"main", {1000, 700, 100, 50, 100, 50, false, true, true, false}}}));
    run_app({[&](fw::headless::HeadlessBackend& ctl) { ctl.set_monitor_error("no display"); },
             [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) { EXPECT_EQ(operations_on(ctl, "main"), Ops{}); }});
}

TEST(WindowStatePlugin, FollowsMovesResizesAndMaximisingKeepingTheNormalPlaceAndSize) {
    SettingsHome home;
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 auto* main = ctl.window("main");
                 move(main, {300, 200});
                 resize(main, {1100, 750});
                 set_maximized(main, true, {0, 0}, {1920, 1040});
                 move(ctl.window("toast"), {1500, 900});  // not followed
             }});
    // x and y follow the maximised window to 0,0, while prev_x and prev_y keep 300,200 and the
    // size keeps 1100x750. The maximised 1920x1040 must not be stored, or unmaximising after the
    // next start would give a window as large as the screen.
    EXPECT_EQ(home.saved(), (SavedWindows{{"main", {1100, 750, 0, 0, 300, 200, true, true, true, false}}}));

    // The next start puts it back where it was before maximising, at its normal size, then
    // maximises it; unmaximised and moved, it is followed again.
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 EXPECT_EQ(operations_on(ctl, "main"), (Ops{"set_position 300,200", "set_inner_size 1100x750", "maximize",
                                                            "set_fullscreen false", "show", "set_focus"}));
                 auto* main = ctl.window("main");
                 // Plays the window manager's answer to the restore's maximize request. After that
                 // the step back to normal is a real change of state, and later moves count again.
                 set_maximized(main, true, {0, 0}, {1920, 1040});
                 set_maximized(main, false, {300, 200}, {1100, 750});
                 move(main, {310, 210});
             }});
    // A move in the normal state sets both pairs, so x, y and prev_x, prev_y agree again; the 0,0
    // from the maximised time is gone.
    EXPECT_EQ(home.saved(), (SavedWindows{{"main", {1100, 750, 310, 210, 310, 210, false, true, true, false}}}));
}

TEST(WindowStatePlugin, WhatTheWindowShowsBeforeTheWindowManagerMaximisedItIsNotItsNormalPlace) {
    SettingsHome home;
    const SavedWindow saved{1100, 750, 0, 0, 300, 200, true, true, true, false};
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"main", saved}}));
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 // The window manager reports the place the window was mapped at before it takes
                 // the restore's requests, and the program quits before it has maximised.
                 auto* main = ctl.window("main");
                 // Set without a state event, so the plugin hears only of the move and the resize,
                 // which would look like those of a normal window.
                 main->maximized = false;
                 move(main, {320, 140});
                 resize(main, {1280, 800});
             }});
    // All ten fields must be as loaded, maximized included. Taking over 320,140 and 1280x800 would
    // lose the user's normal place and size through a quick quit.
    EXPECT_EQ(home.saved()["main"], saved);
}

TEST(WindowStatePlugin, FullScreenAndMinimisedKeepTheNormalPlaceAndSize) {
    SettingsHome home;
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 auto* main = ctl.window("main");
                 move(main, {300, 200});
                 main->minimized = true;
                 // A move reported while the window is minimised gives a place far outside the
                 // monitors. Stored, it would count as the normal place, and the next start could
                 // not use it.
                 move(main, {-32000, -32000});
                 main->minimized = false;
                 main->fullscreen = true;
                 // Place and size are changed without their own events, and only the state event
                 // fires, so the plugin meets full screen and the new geometry at once.
                 main->position = {0, 0};
                 main->size = {1920, 1080};
                 main->fire_state_changed();
             }});
    // x and y hold the full-screen 0,0, but the normal place stays 300,200 and the size is still
    // 1280x800, not 1920x1080.
    EXPECT_EQ(home.saved(), (SavedWindows{{"main", {1280, 800, 0, 0, 300, 200, false, true, true, true}}}));
}

TEST(WindowStatePlugin, HiddenToTheTrayIsSavedNotVisibleAndTheNextStartStillShowsTheWindow) {
    SettingsHome home;
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 auto* main = ctl.window("main");
                 move(main, {300, 200});
                 set_maximized(main, true, {0, 0}, {1920, 1040});
                 // The program's handler turns the close into a hide, so the window lives on and
                 // keeps sending events that no longer describe what the user last saw.
                 main->request_close();
                 EXPECT_FALSE(main->visible);
                 // A window manager drops the state of a window that is not shown.
                 set_maximized(main, false, {0, 0}, {1280, 800});
             }});
    auto saved = home.saved();
    ASSERT_TRUE(saved.contains("main"));
    // maximized is still true although the window reported false after it was hidden. Without this
    // rule, quitting from the tray would lose the maximised state each time.
    EXPECT_EQ(saved["main"], (SavedWindow{1280, 800, 0, 0, 300, 200, true, false, true, false}))
        << "not visible, and as it was when last shown";
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                 EXPECT_TRUE(ctl.window("main")->visible) << "created visible, and the restore never hides";
                 // Looks through the whole log, because a hide followed by a show would leave the
                 // window visible and pass the check above.
                 EXPECT_EQ(std::count(ctl.log().begin(), ctl.log().end(), "main:hide"), 0);
             }});
}

TEST(WindowStatePlugin, OnlyTheExitWritesTheFileAndAFailedWriteIsReportedAndTheExitGoesOn) {
    SettingsHome home;
    // The file starts with another place than the one the test moves the window to, so 100 or 400
    // in x tells whether a write has happened.
    const std::string before = fw::plugins::serialize_window_state({{"main", {1000, 700, 100, 50, 100, 50, false, true, true, false}}});
    write_file(home.file(), before);
    run_app({nullptr, [&](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
                 move(ctl.window("main"), {400, 300});
                 ctl.window("main")->request_close();
                 app.exit(0);  // an exit request, handled before the loop ends
                 // Read inside the body, after the move, the close and the exit request, so none
                 // of these may have written. The new place appears only once the loop has ended.
                 EXPECT_EQ(read_file(home.file()), before);
             }});
    EXPECT_EQ(home.saved()["main"].x, 400);

    // A folder in the file's place: the write fails, the exit still finishes.
    fs::remove(home.file());
    // A folder under the file's name reads as an empty state at the start and makes the rename
    // fail at the exit, so one run covers both.
    fs::create_directory(home.file());
    // The capture has to be closed by GetCapturedStderr before the next one can start, so it
    // surrounds just this run.
    testing::internal::CaptureStderr();
    bool body_ran = false;
    run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend&) { body_ran = true; }});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(body_ran);
    EXPECT_NE(err.find("failed to save the window state: failed to write " + home.file().string()), std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_directory(home.file()));
}

TEST(WindowStatePlugin, AHostileFileIsAnEmptyStateAndTheStartGoesOn) {
    // These fail at different stages: no text, cut off, nested too deeply, a field of the wrong
    // type, a number out of range, and one byte over the size limit.
    const std::string hostile[] = {
        "", "{\"main\":", std::string(200000, '['), entry(R"("width":"wide")"), with_field("x", "99999999999"),
        std::string(fw::plugins::kMaxWindowStateFile + 1, '\n'),
    };
    for (const auto& text : hostile) {
        SettingsHome home;
        write_file(home.file(), text);
        run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                     // The same two operations as with no file at all. The streamed text is cut to
                     // 40 characters, as some of these inputs are very long.
                     EXPECT_EQ(operations_on(ctl, "main"), (Ops{"show", "set_focus"})) << text.substr(0, 40);
                 }});
        EXPECT_EQ(home.saved().size(), 1u) << "replaced at the exit by a good file";
    }
}

TEST(WindowStatePlugin, WindowsOfOtherRunsAreKeptAndTheToastIsNeverStored) {
    SettingsHome home;
    SavedWindow other{640, 480, 10, 10, 10, 10, false, true, true, false};
    // "settings" names a window that this run never creates, and "toast" one on the denylist. The
    // first must be carried over to the new file, the second dropped from it.
    ASSERT_TRUE(fw::plugins::save_window_state(home.file(), {{"settings", other}, {"toast", other}}));
    run_app({});
    auto saved = home.saved();
    // The kept "settings" and the newly tracked "main"; the toast's old entry is gone.
    EXPECT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved["settings"], other);
    EXPECT_TRUE(saved.contains("main"));
    EXPECT_FALSE(saved.contains("toast"));
}

TEST(WindowStatePlugin, TheCommandsAreGrantedToNoWindowAndWorkWhenCalled) {
    SettingsHome home;
    for (const char* label : {"main", "toast"})
        for (const char* command : {"plugin:window-state|save_window_state", "plugin:window-state|restore_state",
                                    "plugin:window-state|filename"}) {
            // Each pair of window and command gets an app of its own. The arguments would suit the
            // command, so the 403 comes from the missing grant and not from a bad call.
            run_app({nullptr, [&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
                         auto a = test::ipc(ctl, label, command, {{"flags", 47}, {"label", "main"}});
                         EXPECT_EQ(a.status, 403) << label << " " << command;
                         EXPECT_EQ(a.value, test::not_allowed(command));
                     }});
        }
    // Six runs have ended by now, and the file holds main alone, with no second entry from the
    // calls that named it.
    EXPECT_EQ(home.saved().size(), 1u) << "written at the exits only";

    // Called as the framework would once a grant admitted them.
    fs::remove(home.file());
    auto options = program_options();
    auto plugin = fw::plugins::window_state(options);
    // Taken before the plugin is moved into the builder, which hands it on to the app. It is used
    // only inside the body, while the app still holds the plugin.
    auto* raw = plugin.get();
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    // Neither the program's window handler nor the invoke key is set up here, because the calls go
    // straight to the plugin and pass no permission check.
    builder.plugin(std::move(plugin));
    builder.backend(std::move(backend));
    auto app = builder.build(test::program_context());
    ASSERT_TRUE(app);
    auto handle = app->handle();
    ctl->set_body([&, ctl = ctl] {
        auto call = [&](const std::string& command, nlohmann::json args) {
            std::optional<fw::InvokeResponse> out;
            // The responder writes into a local of this call, so the answer must arrive before
            // invoke returns. If none does, the caller gets the error "no answer" instead of a
            // stale value.
            auto responder = std::make_shared<fw::Responder>([&](fw::InvokeResponse r) { out = std::move(r); });
            fw::Invoke invoke{"plugin:window-state|" + command, std::move(args), {}, false,
                              *handle.get_webview_window("main"), handle, responder, {}, {}, nullptr};
            // True means that the plugin took the command, not that it succeeded: the calls below
            // that end in an error return true as well.
            EXPECT_TRUE(raw->invoke(invoke)) << command;
            return out.value_or(fw::InvokeResponse::err("no answer"));
        };
        EXPECT_EQ(call("filename", nlohmann::json::object()).value, ".window-state.json");
        // Changed without an event, so the 222 in the file below shows that the command asks the
        // window for its present place and does not rely on the last move it heard of.
        ctl->window("main")->position = {222, 111};
        auto saved = call("save_window_state", {{"flags", 47}});
        EXPECT_EQ(saved.kind, fw::InvokeResponse::Kind::Json) << saved.error;
        EXPECT_EQ(home.saved()["main"].x, 222);
        // Drops the show and set_focus from the start, so that the log below holds only what
        // restore_state did.
        ctl->clear_log();
        ctl->window("main")->position = {0, 0};
        // With these flags the place is the only thing restored: no size, full-screen or show call
        // follows. The window was put at 0,0 without an event, so 222,111 can only come from the
        // saved state.
        EXPECT_EQ(call("restore_state", {{"label", "main"}, {"flags", 2}}).kind, fw::InvokeResponse::Kind::Json);
        EXPECT_EQ(operations_on(*ctl, "main"), Ops{"set_position 222,111"});
        EXPECT_EQ(call("restore_state", {{"label", "nowhere"}, {"flags", 47}}).error, "window not found");
        // The flags have no default; leaving them out is an error and not a save of everything.
        EXPECT_EQ(call("save_window_state", nlohmann::json::object()).kind, fw::InvokeResponse::Kind::Error);
        std::optional<fw::InvokeResponse> none;
        fw::Invoke unknown{"plugin:window-state|forget", nlohmann::json::object(), {}, false,
                           *handle.get_webview_window("main"), handle,
                           std::make_shared<fw::Responder>([&](fw::InvokeResponse r) { none = std::move(r); }), {}, {},
                           nullptr};
        // A name the plugin does not know gives false, unlike the known commands above, which
        // return true even when their answer is an error.
        EXPECT_FALSE(raw->invoke(unknown));
    });
    (void)app->run();
}

}  // namespace
