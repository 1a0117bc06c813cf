// The tray icon as a tray host sees it on the session bus: a StatusNotifierWatcher of the test's
// own takes the item's registration, then the test reads the item and its dbusmenu and calls
// them as the host would on the user's clicks.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "focus_check.hpp"
#include "harness.hpp"
#include "tray_host.hpp"

using namespace std::chrono_literals;

namespace {

using e2e::call;
using e2e::click_menu_item;
using e2e::item_property;
using e2e::MenuEntry;
using e2e::menu_layout;
using e2e::string_property;
using e2e::wait_for_registration;
using e2e::Watcher;

// The watcher is created before the program, so the name is already owned when the item looks for
// it. The quit click has to come last, since it ends the program that the other checks talk to.
TEST(TrayIcon, AHostReadsTheItemAndItsMenuAndItsClicksShowTheWindowAndQuit) {
    e2e::TempHome home;
    e2e::Display display;
    Watcher watcher;
    e2e::Program program(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto item = wait_for_registration(watcher);
    ASSERT_TRUE(item) << "the item did not register\n" << program.stderr_text();
    EXPECT_EQ(watcher.items().size(), 1u);
    // The name carries the process id: for process 4242 it must begin with
    // "org.kde.StatusNotifierItem-4242-". This ties the registration to the program started here.
    EXPECT_TRUE(item->starts_with("org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-")) << *item;
    GDBusConnection* bus = watcher.connection();

    EXPECT_EQ(string_property(bus, *item, "Id"), "main-tray");
    EXPECT_EQ(string_property(bus, *item, "Category"), "ApplicationStatus");
    EXPECT_EQ(string_property(bus, *item, "Status"), "Active");
    GVariant* is_menu = item_property(bus, *item, "ItemIsMenu");
    ASSERT_TRUE(is_menu);
    EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "a left click activates the item, not the menu";
    g_variant_unref(is_menu);

    GVariant* tooltip = item_property(bus, *item, "ToolTip");
    ASSERT_TRUE(tooltip);
    // The type is checked before unpacking, because reading a child with a format that does not
    // fit is an error in GLib. The tuple holds icon name, pixmaps, title and text, so the title is
    // child 2.
    ASSERT_TRUE(g_variant_is_of_type(tooltip, G_VARIANT_TYPE("(sa(iiay)ss)"))) << g_variant_get_type_string(tooltip);
    const char* title = nullptr;
    g_variant_get_child(tooltip, 2, "&s", &title);
    // The title points into the tooltip value, so the comparison must come before the unref.
    EXPECT_STREQ(title, "Zorva ERP");
    g_variant_unref(tooltip);

    // The program's own icon, as ARGB words: square, with some opaque pixels.
    GVariant* pixmaps = item_property(bus, *item, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    // The property is a list of (width, height, bytes), one for each size offered; here exactly
    // one is expected.
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_GT(width, 0);
    EXPECT_EQ(width, height);
    gsize size = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    // Four bytes for each pixel and no row padding: a 32 by 32 icon must have 4096 bytes. The loop
    // below relies on a size that is a multiple of four.
    ASSERT_EQ(size, static_cast<gsize>(width) * height * 4);
    size_t opaque = 0;
    // The words are in network byte order, so alpha is the first byte of each. The comparison adds
    // 1 for a fully opaque pixel and 0 otherwise.
    for (gsize i = 0; i < size; i += 4) opaque += argb[i] == 0xff;
    EXPECT_GT(opaque, 0u);
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);

    std::string menu_path = string_property(bus, *item, "Menu");
    EXPECT_EQ(menu_path, "/MenuBar");
    std::optional<std::vector<MenuEntry>> menu;
    // The lambda stores the layout and tests it in one step, so the successful answer is the one
    // kept in menu. The program may register its item before the menu can be read.
    ASSERT_TRUE(watcher.wait_until([&] { return (menu = menu_layout(bus, *item, menu_path)).has_value(); }, 10s))
        << "the menu is not exported";
    ASSERT_EQ(menu->size(), 3u);
    // menu_layout appends a suffix to disabled entries and submenus, so equality with the bare
    // labels also shows that the three entries are enabled and plain.
    EXPECT_EQ((*menu)[0].label, "Mở Zorva ERP");
    EXPECT_EQ((*menu)[1].label, "Kiểm tra cập nhật…");
    EXPECT_EQ((*menu)[2].label, "Thoát");

    // The left click (Activate) brings the hidden main window back.
    std::this_thread::sleep_for(300ms);
    // Closing hides the window while the program goes on running, which gives Activate a visible
    // effect to check.
    display.request_close(windows->main);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(windows->main); }, 10s));
    std::string error;
    GVariant* reply = call(bus, *item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0), &error);
    ASSERT_TRUE(reply) << error;
    g_variant_unref(reply);
    EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s)) << program.stderr_text();

    // "Thoát" clicked in the host's menu ends the program with 0.
    click_menu_item(bus, *item, menu_path, (*menu)[2].id);
    // The click itself reports no result, so the end of the process is the evidence that it
    // arrived. An empty code means that the time ran out.
    auto code = program.wait(20s);
    ASSERT_TRUE(code) << "the program did not end after quit\n" << program.stderr_text();
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

// The user has just clicked into another program when the tray's left click brings the main
// window back, hidden or behind: the window manager's focus-stealing prevention lets it take the
// focus only with a time of that click or later.
TEST(TrayIcon, ActivateGivesTheMainWindowTheFocusFromAnotherProgram) {
    e2e::TempHome home;
    e2e::Display display;
    Watcher watcher;
    e2e::RootMessages root;
    e2e::Program program(e2e::program_path(), home.env());
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto item = wait_for_registration(watcher);
    ASSERT_TRUE(item) << program.stderr_text();
    std::this_thread::sleep_for(300ms);

    // The helper is given the action to run, so that it can set up the other program's focus
    // around it. The ASSERT inside the lambda leaves only the lambda, not the whole test.
    e2e::expect_focus_from_another_program(display, root, windows->main, [&] {
        std::string error;
        GVariant* reply = call(watcher.connection(), *item, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                               "Activate", g_variant_new("(ii)", 0, 0), &error);
        ASSERT_TRUE(reply) << error;
        g_variant_unref(reply);
    });
}

// This runs the program whose pages log the events they hear, with console logging on, because the
// order of two events can be read only from its stderr.
TEST(TrayIcon, CheckUpdateOnAHiddenWindowShowsItThenThePagesHearReopenedAndCheckUpdate) {
    e2e::TempHome home;
    e2e::Display display;
    Watcher watcher;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    e2e::Program program(ZORVA_PROGRAM_EVENTS, env);
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    auto item = wait_for_registration(watcher);
    ASSERT_TRUE(item) << program.stderr_text();
    // The pages must be ready before the click, so that both events can be observed as they
    // arrive.
    ASSERT_TRUE(program.wait_for_stderr("E2E ready main", 20s)) << program.stderr_text();
    GDBusConnection* bus = watcher.connection();
    std::optional<std::vector<MenuEntry>> menu;
    ASSERT_TRUE(watcher.wait_until([&] { return (menu = menu_layout(bus, *item, "/MenuBar")).has_value(); }, 10s));
    ASSERT_EQ(menu->size(), 3u);

    std::this_thread::sleep_for(300ms);
    display.request_close(windows->main);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(windows->main); }, 10s));
    // Index 1 is the update entry; the first test in this file pins down the order of the three
    // labels.
    click_menu_item(bus, *item, "/MenuBar", (*menu)[1].id);
    ASSERT_TRUE(program.wait_for_stderr("E2E event tray-check-update null", 20s)) << program.stderr_text();
    EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s));
    // The text is copied after the later of the two events has been seen. The reopened event must
    // then already be in it, and at an earlier position.
    std::string err = program.stderr_text();
    auto reopened = err.find("E2E event app-reopened null");
    ASSERT_NE(reopened, std::string::npos) << err;
    EXPECT_LT(reopened, err.find("E2E event tray-check-update null")) << err;
    EXPECT_TRUE(program.running());
}

// The program starts with no watcher on the bus, so it has to notice one that comes later, and
// then notice a change of owner as well.
TEST(TrayIcon, RegistersWhenAWatcherAppearsAfterTheStartAndAgainForTheNextOne) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(e2e::program_path(), home.env());
    ASSERT_TRUE(e2e::wait_for_program_windows(display, program)) << program.stderr_text();
    // Declared outside the block, because the name has to outlive the first watcher for the
    // comparison below.
    std::string first;
    {
        Watcher watcher;
        auto item = wait_for_registration(watcher);
        ASSERT_TRUE(item) << "no registration with a late watcher\n" << program.stderr_text();
        first = *item;
    }
    // The block above has ended, so the first watcher's connection is closed and its name is free.
    // With both alive, this one would only be queued for the name and its constructor would report
    // a failure.
    Watcher next;
    auto item = wait_for_registration(next);
    ASSERT_TRUE(item) << "no registration with the next watcher\n" << program.stderr_text();
    // The same running program must come back under the same name, not as a second item.
    EXPECT_EQ(*item, first);
    EXPECT_EQ(string_property(next.connection(), *item, "Id"), "main-tray");
    EXPECT_TRUE(program.running());

    // The exit code 0 shows an orderly end on SIGTERM, rather than a process killed by the signal.
    program.signal(SIGTERM);
    auto code = program.wait(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
