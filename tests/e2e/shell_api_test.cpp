// The window, webview, monitor, menu and tray commands in the real engine: what the pages are told
// of their windows agrees with what the X server and the window manager say of the same
// windows, and the tray icon a page makes is read and clicked over D-Bus as a tray host does.
#include <X11/Xatom.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "harness.hpp"
#include "tray_host.hpp"

using namespace std::chrono_literals;

namespace {

// The frame the window manager put around the window (_NET_FRAME_EXTENTS: left, right, top,
// bottom); zeros when it says none.
std::array<long, 4> frame_extents(const e2e::Display& display, Window w) {
    std::array<long, 4> out{};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display.raw(), "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(display.raw(), w, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        for (int i = 0; i < 4; ++i) out[i] = values[i];
    }
    if (data) XFree(data);
    return out;
}

nlohmann::json value(const std::map<std::string, std::string>& values, const std::string& name) {
    auto it = values.find(name);
    if (it == values.end()) return nullptr;
    return nlohmann::json::parse(it->second, nullptr, false);
}

struct Started {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Watcher watcher;
    std::unique_ptr<e2e::Program> program;
    e2e::ProgramWindows windows{};
};

void start(Started& s) {
    auto env = s.home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    s.program = std::make_unique<e2e::Program>(ZORVA_PROGRAM_SHELLAPI, env);
    auto windows = e2e::wait_for_program_windows(s.display, *s.program);
    ASSERT_TRUE(windows) << s.program->stderr_text();
    s.windows = *windows;
    for (const char* view : {"main", "toast"})
        ASSERT_TRUE(s.program->wait_for_stderr(std::string("E2E ") + view + ".done", 30s)) << s.program->stderr_text();
}

TEST(ShellApi, WindowGeometryAndMonitorsAgreeWithTheXServer) {
    Started s;
    start(s);
    if (HasFatalFailure()) return;
    auto values = e2e::console_values(s.program->stderr_text());
    auto [screen_w, screen_h] = s.display.screen_size();
    auto work = s.display.workarea();
    for (const auto& [view, window] : {std::pair{"main", s.windows.main}, std::pair{"toast", s.windows.toast}}) {
        SCOPED_TRACE(view);
        const std::string p = std::string(view) + ".";
        ASSERT_EQ(value(values, p + "scale_factor"), 1.0);
        auto client = s.display.geometry(window);
        auto frame = frame_extents(s.display, window);
        EXPECT_EQ(value(values, p + "inner_position"), nlohmann::json({{"x", client.x}, {"y", client.y}}));
        EXPECT_EQ(value(values, p + "inner_size"), nlohmann::json({{"width", client.width}, {"height", client.height}}));
        EXPECT_EQ(value(values, p + "outer_position"),
                  nlohmann::json({{"x", client.x - frame[0]}, {"y", client.y - frame[2]}}));
        EXPECT_EQ(value(values, p + "outer_size"), nlohmann::json({{"width", client.width + frame[0] + frame[1]},
                                                                   {"height", client.height + frame[2] + frame[3]}}));
        // The one screen of the display, with the work area the window manager published.
        nlohmann::json monitor = {{"position", {{"x", 0}, {"y", 0}}},
                                  {"size", {{"width", screen_w}, {"height", screen_h}}},
                                  {"scaleFactor", 1.0}};
        if (work.size() >= 4)
            monitor["workArea"] = {{"position", {{"x", work[0]}, {"y", work[1]}}},
                                   {"size", {{"width", work[2]}, {"height", work[3]}}}};
        auto monitors = value(values, p + "available_monitors");
        ASSERT_TRUE(monitors.is_array() && monitors.size() == 1) << monitors;
        for (const auto& m : {monitors[0], value(values, p + "current_monitor"), value(values, p + "monitor_at_origin")}) {
            ASSERT_TRUE(m.is_object()) << m;
            for (const auto& [key, expected] : monitor.items()) EXPECT_EQ(m[key], expected) << key;
        }
    }
    // The toast is decorated here: its frame counts in its outer answers.
    auto toast_frame = frame_extents(s.display, s.windows.toast);
    EXPECT_GT(toast_frame[2], 0) << "the window manager gave the toast no title bar";
    EXPECT_EQ(frame_extents(s.display, s.windows.main), (std::array<long, 4>{0, 0, 0, 0}));
    EXPECT_EQ(value(values, "toast.is_always_on_top"), true);
    EXPECT_EQ(value(values, "main.is_always_on_top"), false);
    EXPECT_EQ(value(values, "toast.is_resizable"), false);

    // The main window's menu bar sits above its web view, inside the content area.
    auto view_position = value(values, "main.webview_position");
    auto view_size = value(values, "main.webview_size");
    auto inner = value(values, "main.inner_size");
    ASSERT_TRUE(view_position.is_object() && view_size.is_object()) << view_position << view_size;
    EXPECT_EQ(view_position["x"], 0);
    EXPECT_GT(view_position["y"].get<int>(), 0);
    EXPECT_EQ(view_size["width"], inner["width"]);
    EXPECT_EQ(view_position["y"].get<int>() + view_size["height"].get<int>(), inner["height"].get<int>());
    EXPECT_EQ(value(values, "toast.webview_position"), nlohmann::json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(value(values, "toast.webview_size"), value(values, "toast.inner_size"));
}

TEST(ShellApi, APageMadeTrayIconIsReadAndClickedAsTheProgramsOwn) {
    Started s;
    start(s);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(s.program->wait_for_stderr("E2E main.tray \"page-tray\"", 10s)) << s.program->stderr_text();
    ASSERT_TRUE(s.watcher.wait_until([&] { return s.watcher.items().size() >= 2; }, 20s))
        << "the page's icon did not register\n" << s.program->stderr_text();
    GDBusConnection* bus = s.watcher.connection();
    // The program's icon registers by its bus name, the page's by its path on the same connection.
    EXPECT_EQ(e2e::string_property(bus, s.watcher.items()[0], "Id"), "main-tray");
    const std::string path = s.watcher.items()[1];
    const std::string sender = s.watcher.senders()[1];
    ASSERT_TRUE(path.starts_with("/StatusNotifierItem/")) << path;
    EXPECT_EQ(e2e::string_property(bus, sender, "Id", path.c_str()), "page-tray");
    EXPECT_EQ(e2e::string_property(bus, sender, "Status", path.c_str()), "Active");
    GVariant* tooltip = e2e::item_property(bus, sender, "ToolTip", path.c_str());
    ASSERT_TRUE(tooltip);
    const char* text = nullptr;
    g_variant_get_child(tooltip, 2, "&s", &text);
    EXPECT_STREQ(text, "Trang đã đồng bộ");
    g_variant_unref(tooltip);

    const std::string menu_path = e2e::string_property(bus, sender, "Menu", path.c_str());
    EXPECT_NE(menu_path, "/MenuBar");
    std::optional<std::vector<e2e::MenuEntry>> menu;
    ASSERT_TRUE(s.watcher.wait_until([&] { return (menu = e2e::menu_layout(bus, sender, menu_path)).has_value(); }, 10s));
    ASSERT_EQ(menu->size(), 4u);
    EXPECT_EQ((*menu)[0].label, "Đồng bộ");
    EXPECT_EQ((*menu)[1].label, "Tự động");
    EXPECT_EQ((*menu)[2].label, "<no label>");  // the separator
    EXPECT_EQ((*menu)[3].label, "Thêm (submenu)");
    // The program's own menu is untouched.
    auto own = e2e::menu_layout(bus, s.watcher.items()[0], "/MenuBar");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->size(), 3u);

    // The host's clicks reach the page that made the icon.
    e2e::click_menu_item(bus, sender, menu_path, (*menu)[0].id);
    EXPECT_TRUE(s.program->wait_for_stderr("E2E main.chosen \"sync\"", 10s)) << s.program->stderr_text();
    GVariant* reply = e2e::call(bus, sender, path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                                g_variant_new("(ii)", 0, 0));
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    EXPECT_TRUE(s.program->wait_for_stderr(
        R"(E2E main.tray-event {"button":"Left","buttonState":"Up","id":"page-tray","type":"Click"})", 10s))
        << s.program->stderr_text();
    // A check entry flips when chosen, and the host is shown the new state.
    e2e::click_menu_item(bus, sender, menu_path, (*menu)[1].id);
    EXPECT_TRUE(s.program->wait_for_stderr("E2E main.chosen \"auto\"", 10s)) << s.program->stderr_text();
    auto toggle_state = [&]() -> int {
        const char* no_properties[] = {nullptr};
        GVariant* layout = e2e::call(bus, sender, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii^as)", 0, -1, no_properties));
        if (!layout) return -2;
        GVariant* root = g_variant_get_child_value(layout, 1);
        GVariant* children = g_variant_get_child_value(root, 2);
        int state = -1;
        if (g_variant_n_children(children) > 1) {
            GVariant* boxed = g_variant_get_child_value(children, 1);
            GVariant* child = g_variant_get_variant(boxed);
            GVariant* props = g_variant_get_child_value(child, 1);
            gint32 v = -1;
            if (g_variant_lookup(props, "toggle-state", "i", &v)) state = v;
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(root);
        g_variant_unref(layout);
        return state;
    };
    EXPECT_TRUE(s.watcher.wait_until([&] { return toggle_state() == 0; }, 10s)) << toggle_state();
    EXPECT_TRUE(s.program->running());
}

// The page shows its menu as a context menu at a point of its window; the user picks the first
// entry there.
TEST(ShellApi, AContextMenuOpensWhereThePageSaysAndTheChoiceReachesThePage) {
    Started s;
    start(s);
    if (HasFatalFailure()) return;
    auto client = s.display.geometry(s.windows.main);
    auto values = e2e::console_values(s.program->stderr_text());
    int bar = value(values, "main.webview_position")["y"].get<int>();
    s.display.click(client.x + 300, client.y + bar + 300);
    ASSERT_TRUE(s.program->wait_for_stderr("E2E main.popup true", 10s)) << s.program->stderr_text();
    std::this_thread::sleep_for(500ms);  // the menu maps
    s.display.click(client.x + 40 + 25, client.y + 60 + 12);
    EXPECT_TRUE(s.program->wait_for_stderr("E2E main.chosen \"sync\"", 10s)) << s.program->stderr_text();
}

}  // namespace
