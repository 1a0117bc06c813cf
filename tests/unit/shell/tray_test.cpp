// The tray icon and its menu on the headless backend: what setup builds, what clicks and menu
// choices do, and the framework's tray facility under them.
#include <gtest/gtest.h>

#include <algorithm>

#include "framework/core/tray.hpp"
#include "src/lib/tray.hpp"
#include "test_app.hpp"

namespace {

using fw::headless::HeadlessBackend;

// Changes to a run of the app, all optional. A hook left unset is an empty function and is
// skipped, or in the case of setup replaced by the program's own.
struct RunOptions {
    fw::Context context = test::program_context();
    // Called before the app is built, which is early enough to plant failures for windows or the
    // tray.
    std::function<void(HeadlessBackend&)> before_run;
    // In place of the program's setup hook; gets the hook's own result.
    std::function<fw::Result<void>(fw::App&, HeadlessBackend&)> setup;
    // After the loop and the clean-up, while the app still exists.
    std::function<void(fw::AppHandle, HeadlessBackend&)> after_run;
};

// Runs the program's app like test::with_app, and returns the loop's exit code.
int run_app(const std::function<void(fw::AppHandle, HeadlessBackend&)>& body, RunOptions options = {}) {
    auto [backend, ctl] = fw::headless::make_backend();
    if (options.before_run) options.before_run(*ctl);
    auto builder = fw::Builder::create();
    builder.invoke_handler(zorva::invoke_handler);
    // The lambda refers to options instead of copying it, which holds because options is a
    // parameter that lives until run has returned.
    if (options.setup) builder.setup([&, ctl = ctl](fw::App& app) { return options.setup(app, *ctl); });
    else builder.setup(zorva::setup);
    builder.on_window_event(zorva::on_window_event);
    builder.backend(std::move(backend));
    auto app = builder.build(std::move(options.context));
    EXPECT_TRUE(app) << app.error().message;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed build is recorded
    // by the line above and ends here with -1.
    if (!app) return -1;
    fw::AppHandle handle = app->handle();
    ctl->set_body([&, ctl = ctl] { body(handle, *ctl); });
    int code = app->run();
    if (options.after_run) options.after_run(handle, *ctl);
    return code;
}

// The names of the events of interest in the order the native listeners hear them.
struct EventLog {
    // One listener per name, all writing to the same list, so the order between different events
    // is kept. Each of these events must also carry a null payload.
    EventLog(const fw::AppHandle& app, std::initializer_list<const char*> names) {
        for (const char* name : names)
            app.listen(name, [this](const fw::Event& e) {
                events.push_back(e.name);
                EXPECT_TRUE(e.payload.is_null()) << e.name;
            });
    }
    std::vector<std::string> events;
};

// Four bytes for each pixel, so a 2 by 1 image needs 2 * 1 * 4 = 8 of them.
fw::Image two_pixels() { return fw::Image{{1, 2, 3, 4, 5, 6, 7, 8}, 2, 1}; }

TEST(TraySetup, BuildsTheThreeItemsTheTooltipAndTheIconWhenThereIsOne) {
    struct Case {
        const char* name;
        std::optional<fw::Image> default_icon;
    };
    for (const Case& c : {Case{"with_icon", two_pixels()}, Case{"without_icon", std::nullopt}}) {
        RunOptions options;
        // The tray takes its icon from the context's default window icon. Without one the tray is
        // still built, only with no icon.
        options.context.default_window_icon = c.default_icon;
        run_app(
            [&](fw::AppHandle app, HeadlessBackend& ctl) {
                auto* tray = ctl.tray("main-tray");
                ASSERT_TRUE(tray) << c.name;
                const auto& menu = tray->setup.menu;
                ASSERT_EQ(menu.size(), 3u) << c.name;
                // The order matters as well as the contents, since the loop below compares by
                // index.
                const std::pair<const char*, const char*> expected[] = {
                    {"open", "M\xe1\xbb\x9f Zorva ERP"},
                    {"check_update", "Ki\xe1\xbb\x83m tra c\xe1\xba\xad"
                                     "p nh\xe1\xba\xad"
                                     "t\xe2\x80\xa6"},
                    {"quit", "Th" "o\xc3\xa1" "t"}};
                // Lengths in bytes, not characters. The first text is M (1), a three-byte letter
                // (3), a blank (1) and "Zorva ERP" (9), which makes 14. The second ends in a
                // single three-byte ellipsis, not in three dots.
                const size_t bytes[] = {14, 26, 6};
                for (size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(menu[i].id(), expected[i].first) << c.name;
                    EXPECT_EQ(menu[i].text(), expected[i].second) << c.name;
                    EXPECT_EQ(menu[i].text().size(), bytes[i]) << c.name;
                    EXPECT_TRUE(menu[i].enabled()) << c.name;
                }
                EXPECT_EQ(tray->setup.tooltip, "Zorva ERP");
                // A left click is used to show the main window, so it must not open the menu as
                // well.
                EXPECT_FALSE(tray->setup.menu_on_left_click);
                // Stops the test when only one of the two has an icon, before the block below
                // dereferences both.
                ASSERT_EQ(tray->setup.icon.has_value(), c.default_icon.has_value()) << c.name;
                if (c.default_icon) {
                    EXPECT_EQ(tray->setup.icon->rgba, c.default_icon->rgba);
                    EXPECT_EQ(tray->setup.icon->width, 2u);
                    EXPECT_EQ(tray->setup.icon->height, 1u);
                }
                auto found = app.tray_by_id("main-tray");
                ASSERT_TRUE(found);
                EXPECT_EQ(found->tooltip().value(), "Zorva ERP");
                // The id has to match in full, and the window's label is not the tray's id.
                EXPECT_FALSE(app.tray_by_id("main"));
                const auto& log = ctl.log();
                EXPECT_NE(std::find(log.begin(), log.end(), "main:set_decorations false"), log.end()) << c.name;
            },
            std::move(options));
    }
}

TEST(TraySetup, AFailedTrayEndsTheHookWithItsErrorBeforeTheDecorationsAreTouched) {
    bool ran = false;
    RunOptions options;
    options.before_run = [](HeadlessBackend& ctl) { ctl.fail_tray_creation("no tray host"); };
    // Calls the program's hook itself to look at its result, then returns success so that the run
    // goes on and ends in the normal way.
    options.setup = [&](fw::App& app, HeadlessBackend& ctl) -> fw::Result<void> {
        ran = true;
        auto result = zorva::setup(app);
        EXPECT_FALSE(result);
        if (!result) {
            EXPECT_EQ(result.error().message, "no tray host");
        }
        EXPECT_FALSE(app.handle().tray_by_id("main-tray"));
        // The decorations are switched off after the tray is built, so a failed tray must leave no
        // such operation in the log.
        for (const auto& op : ctl.log()) EXPECT_EQ(op.find("set_decorations"), std::string::npos) << op;
        return {};
    };
    run_app([](fw::AppHandle, HeadlessBackend&) {}, std::move(options));
    // Without this the test would pass silently if the hook were never called, as all its checks
    // are inside it.
    EXPECT_TRUE(ran);
}

TEST(TraySetup, ASetupWithoutAMainWindowStillBuildsTheTray) {
    RunOptions options;
    // Removes main, the first window of the list. Setup has to cope with the missing window and
    // must not fail before or after building the tray.
    options.context.config.windows.erase(options.context.config.windows.begin());
    run_app([](fw::AppHandle app, HeadlessBackend&) { EXPECT_TRUE(app.tray_by_id("main-tray")); },
            std::move(options));
}

// The release is what counts, not the press, and only for the left button. Double clicks are
// ignored as events of their own, because the releases that come with them already do the work.
TEST(TrayIconEvent, OnlyAReleaseOfTheLeftButtonShowsTheMainWindow) {
    using fw::ButtonState;
    using fw::MouseButton;
    struct Case {
        const char* name;
        std::vector<fw::TrayIconEvent> events;
        bool shown;
    };
    // The last row contains two left releases. The first shows the hidden window and emits
    // app-reopened, the second finds it visible, so one event is expected and not two.
    const Case cases[] = {
        {"left_up", {fw::TrayClick{MouseButton::Left, ButtonState::Up}}, true},
        {"left_down", {fw::TrayClick{MouseButton::Left, ButtonState::Down}}, false},
        {"right_down_up",
         {fw::TrayClick{MouseButton::Right, ButtonState::Down}, fw::TrayClick{MouseButton::Right, ButtonState::Up}},
         false},
        {"middle_down_up",
         {fw::TrayClick{MouseButton::Middle, ButtonState::Down}, fw::TrayClick{MouseButton::Middle, ButtonState::Up}},
         false},
        {"double_left", {fw::TrayDoubleClick{MouseButton::Left}}, false},
        {"double_right", {fw::TrayDoubleClick{MouseButton::Right}}, false},
        {"double_middle", {fw::TrayDoubleClick{MouseButton::Middle}}, false},
        {"enter_move_leave", {fw::TrayEnter{}, fw::TrayMove{}, fw::TrayLeave{}}, false},
        // A double click as the platform reports it: two presses and releases and the double click.
        {"double_click_sequence",
         {fw::TrayClick{MouseButton::Left, ButtonState::Down}, fw::TrayClick{MouseButton::Left, ButtonState::Up},
          fw::TrayClick{MouseButton::Left, ButtonState::Down}, fw::TrayDoubleClick{MouseButton::Left},
          fw::TrayClick{MouseButton::Left, ButtonState::Up}},
         true},
    };
    for (const Case& c : cases) {
        run_app([&](fw::AppHandle app, HeadlessBackend& ctl) {
            EventLog log(app, {"app-reopened"});
            auto* main = ctl.window("main");
            // Hidden and without focus, so that both flags turn true only if the handler ran.
            main->visible = false;
            main->focused = false;
            for (const auto& e : c.events) ctl.tray("main-tray")->fire_icon_event(e);
            EXPECT_EQ(main->visible, c.shown) << c.name;
            EXPECT_EQ(main->focused, c.shown) << c.name;
            EXPECT_EQ(log.events.size(), c.shown ? 1u : 0u) << c.name;
        });
    }
}

TEST(TrayIconEvent, ALeftClickOnAVisibleWindowOnlyBringsItToTheFront) {
    run_app([](fw::AppHandle app, HeadlessBackend& ctl) {
        EventLog log(app, {"app-reopened"});
        // The window stays visible and is only minimised, which does not count as hidden, so it is
        // restored and focused without an app-reopened event.
        ctl.window("main")->minimized = true;
        ctl.window("main")->focused = false;
        ctl.tray("main-tray")->fire_icon_event(fw::TrayClick{fw::MouseButton::Left, fw::ButtonState::Up});
        EXPECT_FALSE(ctl.window("main")->minimized);
        EXPECT_TRUE(ctl.window("main")->focused);
        EXPECT_TRUE(log.events.empty());
    });
}

TEST(TrayMenu, OpenAndCheckUpdateShowTheWindowThenTellThePages) {
    struct Case {
        const char* id;
        bool hidden;
        std::vector<std::string> events;
        bool shown;
    };
    // Ids are compared exactly: another case, a hyphen for the underscore or a trailing blank does
    // nothing at all. For check_update on a hidden window app-reopened comes first, so the window
    // is back before the pages are told to check.
    const Case cases[] = {
        {"open", true, {"app-reopened"}, true},
        {"open", false, {}, true},
        {"check_update", true, {"app-reopened", "tray-check-update"}, true},
        {"check_update", false, {"tray-check-update"}, true},
        {"Open", true, {}, false},
        {"check-update", true, {}, false},
        {"quit ", true, {}, false},
        {"", true, {}, false},
    };
    for (const Case& c : cases) {
        int code = run_app([&](fw::AppHandle app, HeadlessBackend& ctl) {
            EventLog log(app, {"app-reopened", "tray-check-update"});
            ctl.window("main")->visible = !c.hidden;
            ctl.tray("main-tray")->fire_menu_event(c.id);
            EXPECT_EQ(log.events, c.events) << c.id;
            // A window that was visible stays so whatever the id, and a hidden one appears only
            // for a known id. For "Open" on a hidden window this is false || false, so it must
            // remain hidden.
            EXPECT_EQ(ctl.window("main")->visible, c.shown || !c.hidden) << c.id;
            // Only "quit" ends the loop; this code shows whether anything else did.
            app.exit(7);
        });
        // Anything but 7 would mean that the menu choice itself had ended the loop.
        EXPECT_EQ(code, 7) << c.id;
    }
}

TEST(TrayMenu, QuitEndsTheLoopWithZeroAndTheCleanUpRemovesTheTray) {
    // Declared outside the body so that the handle outlives the loop and can be tried after the
    // clean-up.
    std::optional<fw::TrayIcon> icon;
    bool checked = false;
    RunOptions options;
    options.after_run = [&](fw::AppHandle app, HeadlessBackend& ctl) {
        // Proves that after_run was reached, since the checks in it would otherwise be skipped
        // without notice.
        checked = true;
        EXPECT_TRUE(ctl.tray("main-tray")->removed);
        EXPECT_FALSE(app.tray_by_id("main-tray"));
        EXPECT_FALSE(ctl.window("main")->visible);
        ASSERT_TRUE(icon);
        // A handle kept beyond the clean-up stays callable and gives an error, since the icon
        // behind it is gone.
        auto late = icon->set_tooltip("late");
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error().message, "tray icon not found");
    };
    int code = run_app(
        [&](fw::AppHandle app, HeadlessBackend& ctl) {
            icon = app.tray_by_id("main-tray");
            // Quit requests the end with code 0. The first request wins, so the later 7 is dropped
            // and run_app returns 0.
            ctl.tray("main-tray")->fire_menu_event("quit");
            // A later request does not change the code the loop ends with.
            app.exit(7);
            // Quit only asks the loop to end. The icon is removed by the clean-up after it, so it
            // is still there at this point.
            EXPECT_FALSE(ctl.tray("main-tray")->removed);
        },
        std::move(options));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(checked);
}

// The app is built but run is never called, so no loop could carry out the request. Quit has to
// end the process itself, which is why this needs a child process.
TEST(TrayMenuDeathTest, QuitWithoutARunningLoopEndsTheProcessWithZero) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.backend(std::move(backend));
    auto app = builder.build(test::program_context());
    ASSERT_TRUE(app);
    fw::AppHandle handle = app->handle();
    EXPECT_EXIT(zorva::on_menu_event(handle, "quit"), testing::ExitedWithCode(0), "");
}

TEST(SetTrayUnread, RewritesTheTooltipOfTheLiveTrayIcon) {
    struct Case {
        // Wider than 32 bits. The row with 4294967295, the largest unsigned 32-bit value, checks
        // that a big count is written out in full and does not turn negative.
        std::uint64_t count;
        const char* tooltip;
    };
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: \xb0 directly before an "a" would be read as one longer number. A count of 0 gives
    // the plain name with no brackets.
    for (const Case& c : {Case{3, "Zorva ERP (3 th\xc3\xb4ng b\xc3\xa1o ch\xc6\xb0"
                                  "a \xc4\x91\xe1\xbb\x8d"
                                  "c)"},
                          Case{0, "Zorva ERP"},
                          Case{4294967295ull, "Zorva ERP (4294967295 th\xc3\xb4ng b\xc3\xa1o ch\xc6\xb0"
                                              "a \xc4\x91\xe1\xbb\x8d"
                                              "c)"}}) {
        run_app([&](fw::AppHandle app, HeadlessBackend& ctl) {
            // Another text first, so that the row for 0, whose result equals the tooltip set at
            // start, still proves that something was written.
            ASSERT_TRUE(app.tray_by_id("main-tray")->set_tooltip("before"));
            // Goes straight to the program's dispatcher, past the key and access checks, which are
            // not the subject here.
            auto r = test::call(app, "set_tray_unread", {{"count", c.count}});
            ASSERT_TRUE(r.response);
            EXPECT_EQ(r.response->kind, fw::InvokeResponse::Kind::Json);
            // Read from the backend's state and again through the app's handle, as both must give
            // the new text.
            EXPECT_EQ(ctl.tray("main-tray")->setup.tooltip, c.tooltip);
            EXPECT_EQ(app.tray_by_id("main-tray")->tooltip().value(), c.tooltip);
        });
    }
}

TEST(TrayFacility, ItemsAndMenusRefuseWhatAMenuEventCouldNotName) {
    EXPECT_FALSE(fw::MenuItem::create("", "Empty id", true));
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 is not a valid second byte, so the text
    // is not UTF-8 and the item is refused.
    EXPECT_FALSE(fw::MenuItem::create("bad", std::string("\xc3\x28", 2), true));
    auto a = fw::MenuItem::create("a", "A", true);
    auto b = fw::MenuItem::create("b", "B", false);
    // Both must exist before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(b->enabled());
    EXPECT_TRUE(fw::Menu::create({*a, *b}));
    // A menu event carries nothing but the id, so two items with the same id could not be told
    // apart. The error names the repeated one.
    auto twice = fw::Menu::create({*a, *b, *a});
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "duplicate menu item id: a");
}

// Builds a second tray icon beside the program's, to test the builder with its defaults and to
// show that icons with different ids do not share state.
TEST(TrayFacility, HandlersGetTheAppAndTheEventAndTheDefaultShowsTheMenuOnLeftClick) {
    run_app([](fw::AppHandle app, HeadlessBackend& ctl) {
        std::vector<std::string> seen;
        auto item = fw::MenuItem::create("x", "X", true);
        ASSERT_TRUE(item);
        auto menu = fw::Menu::create({*item});
        ASSERT_TRUE(menu);
        fw::TrayIconBuilder builder("other");
        builder.menu(std::move(*menu))
            .on_menu_event([&](const fw::AppHandle& a, const std::string& id) {
                EXPECT_TRUE(a.get_webview_window("main"));
                seen.push_back("menu " + id);
            })
            .on_tray_icon_event([&](const fw::AppHandle&, const fw::TrayIconEvent& e) {
                // get_if gives null for the other kinds of event, so only a double click with the
                // right button is recorded as "double right".
                const auto* d = std::get_if<fw::TrayDoubleClick>(&e);
                seen.push_back(d && d->button == fw::MouseButton::Right ? "double right" : "other");
            });
        auto icon = builder.build(app);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->id(), "other");
        auto* state = ctl.tray("other");
        ASSERT_TRUE(state);
        // The builder was told nothing about left clicks or an icon, so these are its defaults:
        // the menu opens on a left click, and there is no icon. The program's own tray switches
        // the first one off.
        EXPECT_TRUE(state->setup.menu_on_left_click);
        EXPECT_FALSE(state->setup.icon);
        state->fire_menu_event("x");
        state->fire_icon_event(fw::TrayDoubleClick{fw::MouseButton::Right});
        EXPECT_EQ(seen, (std::vector<std::string>{"menu x", "double right"}));
        // The program's icon is untouched by the other one.
        EXPECT_EQ(app.tray_by_id("main-tray")->tooltip().value(), "Zorva ERP");
    });
}

// Alpha moves from the last byte of each pixel to the first and the colours keep their order: 11
// 22 33 44 becomes 44 11 22 33, the word 0x44112233 with its highest byte first.
TEST(TrayFacility, IconPixelsBecomeArgbWordsInNetworkOrder) {
    struct Case {
        std::vector<std::uint8_t> rgba;
        std::vector<std::uint8_t> argb;
    };
    // The row with two pixels shows that each is converted on its own: alpha 80 goes in front of
    // the first and alpha 00 in front of the second.
    const Case cases[] = {
        {{}, {}},
        {{0x11, 0x22, 0x33, 0x44}, {0x44, 0x11, 0x22, 0x33}},
        {{0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff, 0x00}, {0x80, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff}},
    };
    for (const Case& c : cases) {
        // One row of pixels, four bytes each, so 8 bytes give a width of 2 and no bytes a width of
        // 0.
        fw::Image image{c.rgba, static_cast<std::uint32_t>(c.rgba.size() / 4), 1};
        EXPECT_EQ(fw::argb32_network_order(image), c.argb);
    }
}

}  // namespace
