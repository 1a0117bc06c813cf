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

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

// Plays the tray host against the real program over D-Bus. A watcher object owns the well-known
// name and collects registrations, and the helpers use its connection to read the item's
// properties and menu and to send clicks. The watcher's callbacks run on the test's own thread
// while its wait_until pumps the context, so a test has to wait there for a registration to
// arrive. Window state and the program's stderr then show what each click did.
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// Owns org.kde.StatusNotifierWatcher on the session bus and records the items that register.
// Its calls are handled while the test waits in wait_until.
class Watcher {
public:
    // Connects, exports the object, then claims the name and waits until it is owned. If there is
    // no bus it records a failure and returns with the remaining handles at zero or null, which
    // the destructor accepts.
    Watcher() : m_context(g_main_context_new()) {
        // GDBus delivers callbacks to the context that is the thread's default when the object and
        // name are registered. This must therefore come first, or the callbacks would go to a
        // context that pump does not run.
        g_main_context_push_thread_default(m_context);
        // A connection of its own, so that closing it drops the name as a host's exit would.
        GError* error = nullptr;
        // One error variable serves both steps: if no address is found, the connection attempt is
        // skipped and the error from here is the one reported below.
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address)
            m_connection = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
        g_free(address);
        if (!m_connection) {
            ADD_FAILURE() << "no session bus: " << error->message;
            g_error_free(error);
            return;
        }
        m_node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        // There is no setter because the properties in the XML are all read-only.
        static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_get_property, nullptr, {}};
        // The object is exported before the name is requested, so a program that reacts to the
        // name at once already finds the methods.
        m_object = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher", m_node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
        m_owner = g_bus_own_name_on_connection(m_connection, "org.kde.StatusNotifierWatcher",
                                               G_BUS_NAME_OWNER_FLAGS_NONE, &Watcher::on_acquired, nullptr, this,
                                               nullptr);
        // The name arrives through a callback, so it needs the pumping in wait_until.
        EXPECT_TRUE(wait_until([this] { return m_owned; }, 10s)) << "the watcher did not get its name";
    }

    // Releases in reverse order of setup: name, object, connection, then the context they report
    // to. Each handle is tested first because the constructor may have stopped early.
    ~Watcher() {
        if (m_owner) g_bus_unown_name(m_owner);
        if (m_object) g_dbus_connection_unregister_object(m_connection, m_object);
        if (m_connection) {
            // Closing the private connection makes the bus drop its names, which lets a program
            // notice that this watcher has gone.
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        if (m_node) g_dbus_node_info_unref(m_node);
        // Runs the callbacks still queued by the steps above while the context and this object
        // exist.
        pump();
        // Must happen on the thread that pushed the context, so a Watcher has to be created and
        // destroyed on the same thread.
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    // The callbacks hold this object's address as their user data, so a copy would not receive
    // them and would release the same handles twice.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    GDBusConnection* connection() const { return m_connection; }
    const std::vector<std::string>& items() const { return m_items; }

    // Handles the bus's calls until the predicate holds.
    bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
        // The predicate is tested before the deadline, so it runs at least once even with a zero
        // timeout. A predicate that blocks, such as one making a D-Bus call, can carry the wait
        // past its limit.
        auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            pump();
            if (predicate()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

private:
    void pump() {
        // FALSE makes each step non-blocking: the loop handles what is ready and stops when
        // nothing is left.
        while (g_main_context_iteration(m_context, FALSE)) {
        }
    }

    static void on_acquired(GDBusConnection*, const char*, gpointer self) { static_cast<Watcher*>(self)->m_owned = true; }

    // Serves both methods of the interface. Neither has an output argument, so an empty reply
    // answers each; without a reply the caller would wait until its timeout.
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        if (std::string_view(method) == "RegisterStatusNotifierItem") {
            const char* service = nullptr;
            // "&s" borrows the text from the parameters, so it is not freed here; the vector
            // stores its own copy.
            g_variant_get(parameters, "(&s)", &service);
            static_cast<Watcher*>(self)->m_items.push_back(service);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Returns a new value that GDBus takes over. Saying that a host is registered tells the item
    // that someone will display it.
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError**, gpointer self) {
        std::string_view n(name);
        if (n == "RegisteredStatusNotifierItems") {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
            for (const auto& item : static_cast<Watcher*>(self)->m_items) g_variant_builder_add(&b, "s", item.c_str());
            return g_variant_builder_end(&b);
        }
        if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        // ProtocolVersion is the one property left in the XML at this point.
        return g_variant_new_int32(0);
    }

    GMainContext* m_context;
    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    guint m_object = 0;
    guint m_owner = 0;
    // Needs no lock: on_acquired sets it from within pump, on the thread that reads it.
    bool m_owned = false;
    // In order of arrival and without removing duplicates, so a size of 1 shows that the item
    // registered once.
    std::vector<std::string> m_items;
};

// A synchronous D-Bus call; the reply, or nothing with the error in *message.
GVariant* call(GDBusConnection* bus, const std::string& name, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* message = nullptr) {
    GError* error = nullptr;
    // Blocks for at most 5000 ms and takes over a freshly built parameters value. The watcher's
    // context is not pumped meanwhile, so calls to the watcher wait until the next pump.
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        // The text is copied before the error that owns it is freed.
        if (message) *message = error->message;
        g_error_free(error);
    }
    return reply;
}

// An item property, or nothing.
GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* property) {
    // Get wraps its answer in a variant, hence the "(v)" below. The unpacked value has its own
    // reference, so the reply can be released here while the caller must unref what it receives.
    GVariant* reply = call(bus, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string string_property(GDBusConnection* bus, const std::string& item, const char* property) {
    GVariant* v = item_property(bus, item, property);
    if (!v) return "<none>";
    std::string out = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(v, nullptr)
                          : g_variant_print(v, TRUE);
    g_variant_unref(v);
    return out;
}

// The id is what click_menu_item sends back. The label may carry an added mark such as "
// (disabled)" or " (submenu)", so comparing it with the plain text also checks those states.
struct MenuEntry {
    int id;
    std::string label;
};

// The top level of the item's dbusmenu (GetLayout), or nothing when it does not answer yet.
std::optional<std::vector<MenuEntry>> menu_layout(GDBusConnection* bus, const std::string& item,
                                                  const std::string& path) {
    // The "^as" format reads up to a null pointer, so this is an empty list, which in dbusmenu
    // asks for all properties.
    const char* no_properties[] = {nullptr};
    // Parent 0 is the menu's root and depth -1 asks for the whole tree.
    GVariant* reply = call(bus, item, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, no_properties));
    if (!reply) return std::nullopt;
    guint revision = 0;
    GVariant* layout = nullptr;
    // "@" hands out the layout as a value with its own reference, released at the end.
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    // A node is (id, properties, children), so index 2 holds the entries.
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<MenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // The children array has type "av": each element is a variant that must be opened before
        // its node can be read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        GVariant* grandchildren = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
        const char* label = nullptr;
        // The label is borrowed from props, so it is copied into text before props is released
        // below.
        std::string text = g_variant_lookup(props, "label", "&s", &label) ? label : "<no label>";
        gboolean enabled = TRUE;
        // An entry without the property counts as enabled. With "enabled" set to false, "Thoát"
        // becomes "Thoát (disabled)".
        if (g_variant_lookup(props, "enabled", "b", &enabled) && !enabled) text += " (disabled)";
        if (g_variant_n_children(grandchildren) != 0) text += " (submenu)";
        entries.push_back({id, text});
        g_variant_unref(grandchildren);
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

// Sends the dbusmenu "clicked" event for the item, as a host does when the user picks it. The
// program may end before it answers, so the reply is not awaited.
void click_menu_item(GDBusConnection* bus, const std::string& item, const std::string& menu_path, int id) {
    // With no callback the answer is dropped. The event's own data is an unused integer 0, and the
    // last argument is a timestamp of 0.
    g_dbus_connection_call(bus, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // The call above just queues the message. Flushing blocks until it is written out, so the
    // click leaves even if the test does not use the bus again.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

// The name the first item registered with the watcher, once it has.
std::optional<std::string> wait_for_registration(Watcher& watcher) {
    // Returns a copy of the name, which stays valid after the watcher is destroyed; the last tray
    // test relies on that.
    if (!watcher.wait_until([&] { return !watcher.items().empty(); }, 20s)) return std::nullopt;
    return watcher.items().front();
}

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
    // The name contains the process id, so a registration from some other program in the session
    // fails here. For pid 4242 it must start with "org.kde.StatusNotifierItem-4242-".
    EXPECT_TRUE(item->starts_with("org.kde.StatusNotifierItem-" + std::to_string(program.pid()) + "-")) << *item;
    // Borrowed from the watcher, which closes and releases it.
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
    // The type is checked before index 2 is read as a string, since reading with the wrong format
    // is an error in GLib.
    ASSERT_TRUE(g_variant_is_of_type(tooltip, G_VARIANT_TYPE("(sa(iiay)ss)"))) << g_variant_get_type_string(tooltip);
    const char* title = nullptr;
    g_variant_get_child(tooltip, 2, "&s", &title);
    EXPECT_STREQ(title, "Zorva ERP");
    g_variant_unref(tooltip);

    // The program's own icon, as ARGB words: square, with some opaque pixels.
    GVariant* pixmaps = item_property(bus, *item, "IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    // The "@ay" value has its own reference, while argb below points into it, so bytes is released
    // after the pixel loop.
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_GT(width, 0);
    EXPECT_EQ(width, height);
    gsize size = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    // Four bytes per pixel: a 32 by 32 icon must have 4096. The cast comes first so that the
    // multiplication is done in gsize. This check also keeps the loop below within whole pixels.
    ASSERT_EQ(size, static_cast<gsize>(width) * height * 4);
    size_t opaque = 0;
    // Alpha is the first byte of each four. The comparison counts as 1 or 0, so this adds up the
    // fully opaque pixels.
    for (gsize i = 0; i < size; i += 4) opaque += argb[i] == 0xff;
    EXPECT_GT(opaque, 0u);
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);

    std::string menu_path = string_property(bus, *item, "Menu");
    EXPECT_EQ(menu_path, "/MenuBar");
    std::optional<std::vector<MenuEntry>> menu;
    // The menu may appear later than the item, so the layout is requested again until an answer
    // comes; the lambda keeps that answer in menu.
    ASSERT_TRUE(watcher.wait_until([&] { return (menu = menu_layout(bus, *item, menu_path)).has_value(); }, 10s))
        << "the menu is not exported";
    ASSERT_EQ(menu->size(), 3u);
    EXPECT_EQ((*menu)[0].label, "Mở Zorva ERP");
    EXPECT_EQ((*menu)[1].label, "Kiểm tra cập nhật…");
    EXPECT_EQ((*menu)[2].label, "Thoát");

    // The left click (Activate) brings the hidden main window back.
    std::this_thread::sleep_for(300ms);
    display.request_close(windows->main);
    // The window must be seen to disappear first, or the later check that it is mapped could pass
    // without Activate having done anything.
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(windows->main); }, 10s));
    std::string error;
    GVariant* reply = call(bus, *item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                           g_variant_new("(ii)", 0, 0), &error);
    // A failed call gives no reply, and its error text is printed here.
    ASSERT_TRUE(reply) << error;
    g_variant_unref(reply);
    EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s)) << program.stderr_text();

    // "Thoát" clicked in the host's menu ends the program with 0.
    click_menu_item(bus, *item, menu_path, (*menu)[2].id);
    auto code = program.wait(20s);
    ASSERT_TRUE(code) << "the program did not end after quit\n" << program.stderr_text();
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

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
    // The page must be listening before the click, or the events could pass unheard.
    ASSERT_TRUE(program.wait_for_stderr("E2E ready main", 20s)) << program.stderr_text();
    GDBusConnection* bus = watcher.connection();
    std::optional<std::vector<MenuEntry>> menu;
    ASSERT_TRUE(watcher.wait_until([&] { return (menu = menu_layout(bus, *item, "/MenuBar")).has_value(); }, 10s));
    ASSERT_EQ(menu->size(), 3u);

    std::this_thread::sleep_for(300ms);
    display.request_close(windows->main);
    ASSERT_TRUE(display.wait_until([&] { return !display.mapped(windows->main); }, 10s));
    // Index 1 is the update entry, as the labels in the test above show; the size check just
    // before makes the access valid.
    click_menu_item(bus, *item, "/MenuBar", (*menu)[1].id);
    ASSERT_TRUE(program.wait_for_stderr("E2E event tray-check-update null", 20s)) << program.stderr_text();
    EXPECT_TRUE(display.wait_until([&] { return display.mapped(windows->main); }, 10s));
    std::string err = program.stderr_text();
    auto reopened = err.find("E2E event app-reopened null");
    ASSERT_NE(reopened, std::string::npos) << err;
    // The page has to hear that the window is back before it is asked to check for updates. Both
    // texts are known to be in the log, so their positions can be compared.
    EXPECT_LT(reopened, err.find("E2E event tray-check-update null")) << err;
    EXPECT_TRUE(program.running());
}

TEST(TrayIcon, RegistersWhenAWatcherAppearsAfterTheStartAndAgainForTheNextOne) {
    e2e::TempHome home;
    e2e::Display display;
    e2e::Program program(e2e::program_path(), home.env());
    ASSERT_TRUE(e2e::wait_for_program_windows(display, program)) << program.stderr_text();
    std::string first;
    {
        // The inner block ends this watcher's life: its destructor drops the name, so the next one
        // appears as a new owner.
        Watcher watcher;
        auto item = wait_for_registration(watcher);
        ASSERT_TRUE(item) << "no registration with a late watcher\n" << program.stderr_text();
        first = *item;
    }
    Watcher next;
    auto item = wait_for_registration(next);
    ASSERT_TRUE(item) << "no registration with the next watcher\n" << program.stderr_text();
    // The item keeps its bus name across watchers, so it registers again under the name it gave
    // the first.
    EXPECT_EQ(*item, first);
    EXPECT_EQ(string_property(next.connection(), *item, "Id"), "main-tray");
    EXPECT_TRUE(program.running());

    program.signal(SIGTERM);
    auto code = program.wait(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << program.stderr_text();
}

}  // namespace
