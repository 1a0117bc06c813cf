/*
 * Plays the desktop's side of the tray protocol: it owns the watcher name on the session bus,
 * notes which items register and offers calls that read and click them. Incoming calls are handled
 * on the test's own thread, and only while wait_until pumps the watcher's private main context, so
 * the recorded lists need no lock. The free functions go the other way, as blocking calls on a
 * connection passed in. A typical run waits for a registration, reads the item's Menu path, polls
 * the layout until it answers and then sends a click by entry id.
 */
#include "tray_host.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

using namespace std::chrono_literals;

namespace e2e {
namespace {

// GDBus checks incoming calls against this description before it calls the handlers, so on_call
// and on_get_property meet only the members listed here, with arguments of the declared types.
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

}  // namespace

// GDBus delivers callbacks to the context that is the thread's default at the time of
// registration. The private context must therefore be pushed before the object and the name are
// set up, or pump would never see their calls.
Watcher::Watcher() : m_context(g_main_context_new()) {
    g_main_context_push_thread_default(m_context);
    // A connection of its own, so that closing it drops the name as a host's exit would.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // If the address lookup failed, the connection stays null with the error already set, so one
    // branch below reports both failures.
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
        // Leaving early is allowed for the destructor: the ids are still 0 and the node is null,
        // and it tests each before releasing it.
        return;
    }
    m_node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_get_property, nullptr, {}};
    m_object = g_dbus_connection_register_object(m_connection, "/StatusNotifierWatcher", m_node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    // The object is registered before the name is requested, so a program that reacts to the
    // name's appearance finds the object already there.
    m_owner = g_bus_own_name_on_connection(m_connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                           &Watcher::on_acquired, nullptr, this, nullptr);
    // The name is granted asynchronously and on_acquired runs only when the context is pumped,
    // hence the wait inside the constructor.
    EXPECT_TRUE(wait_until([this] { return m_owned; }, 10s)) << "the watcher did not get its name";
}

// Tears down in reverse order. The pump dispatches what is still queued while the context is the
// thread's default, and only then is it popped and released.
Watcher::~Watcher() {
    if (m_owner) g_bus_unown_name(m_owner);
    if (m_object) g_dbus_connection_unregister_object(m_connection, m_object);
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    if (m_node) g_dbus_node_info_unref(m_node);
    pump();
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

// The predicate is tested after each pump and before the clock, so it runs at least once even with
// a zero time-out. A predicate that itself makes blocking calls can carry the wait past the limit.
bool Watcher::wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pump();
        if (predicate()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

void Watcher::pump() {
    // FALSE means that an iteration does not block; the loop ends as soon as nothing was ready to
    // dispatch.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
}

void Watcher::on_acquired(GDBusConnection*, const char*, gpointer self) { static_cast<Watcher*>(self)->m_owned = true; }

void Watcher::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
        const char* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        // The "&s" string points into the parameters, and the vector keeps its own copy. Both
        // lists grow together, so one index fits both.
        static_cast<Watcher*>(self)->m_items.push_back(service);
        static_cast<Watcher*>(self)->m_senders.push_back(g_dbus_method_invocation_get_sender(invocation));
    }
    // This also answers RegisterStatusNotifierHost, which is accepted without being recorded.
    // Without a reply the caller would wait for its time-out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* Watcher::on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                                   gpointer self) {
    std::string_view n(name);
    if (n == "RegisteredStatusNotifierItems") {
        GVariantBuilder b;
        // Giving the type up front lets an empty list still produce a valid "as" value.
        g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
        for (const auto& item : static_cast<Watcher*>(self)->m_items) g_variant_builder_add(&b, "s", item.c_str());
        return g_variant_builder_end(&b);
    }
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    // Only ProtocolVersion is left of the properties in the description.
    return g_variant_new_int32(0);
}

// Blocks for at most five seconds. A floating parameters value is consumed by the call, and the
// caller must unref a reply that is not null.
GVariant* call(GDBusConnection* bus, const std::string& name, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* message) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name.c_str(), path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        if (message) *message = error->message;
        g_error_free(error);
    }
    return reply;
}

GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* property, const char* path) {
    GVariant* reply = call(bus, item, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // "(v)" unpacks the variant into a reference of its own, so the value outlives the reply and
    // belongs to the caller.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

std::string string_property(GDBusConnection* bus, const std::string& item, const char* property, const char* path) {
    GVariant* v = item_property(bus, item, property, path);
    // The marker makes a failed read show up as readable text in a comparison, instead of passing
    // for an empty string.
    if (!v) return "<none>";
    std::string out = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(v, nullptr)
                          : g_variant_print(v, TRUE);
    g_variant_unref(v);
    return out;
}

std::optional<std::vector<MenuEntry>> menu_layout(GDBusConnection* bus, const std::string& item,
                                                  const std::string& path) {
    const char* no_properties[] = {nullptr};
    // Parent 0 is the menu's root, -1 asks for all depths, and the empty name list asks for all
    // properties, among them the label and enabled state read below.
    GVariant* reply = call(bus, item, path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii^as)", 0, -1, no_properties));
    if (!reply) return std::nullopt;
    guint revision = 0;
    GVariant* layout = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
    // A layout node is (id, properties, children), so index 2 holds the entries. Each is boxed in
    // a variant of its own and must be unwrapped first.
    GVariant* children = g_variant_get_child_value(layout, 2);
    std::vector<MenuEntry> entries;
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        GVariant* grandchildren = nullptr;
        g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
        const char* label = nullptr;
        std::string text = g_variant_lookup(props, "label", "&s", &label) ? label : "<no label>";
        // An entry may leave out "enabled" when it has the default, true. The suffixes put the
        // state into the label: a greyed entry "Open" becomes "Open (disabled)".
        gboolean enabled = TRUE;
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

void click_menu_item(GDBusConnection* bus, const std::string& item, const std::string& menu_path, int id) {
    g_dbus_connection_call(bus, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // The call above only queues the message. The flush makes sure it has been written out before
    // the test goes on.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

std::optional<std::string> wait_for_registration(Watcher& watcher) {
    if (!watcher.wait_until([&] { return !watcher.items().empty(); }, 20s)) return std::nullopt;
    return watcher.items().front();
}

// The label must match exactly, suffixes included, so a disabled entry is not clicked. A layout
// that does not answer yet counts as not found and is asked for again.
bool click_menu_entry(Watcher& watcher, const std::string& item, const std::string& label) {
    GDBusConnection* bus = watcher.connection();
    const std::string menu_path = string_property(bus, item, "Menu");
    std::optional<int> id;
    watcher.wait_until(
        [&] {
            if (auto menu = menu_layout(bus, item, menu_path))
                for (const auto& entry : *menu)
                    if (entry.label == label) id = entry.id;
            return id.has_value();
        },
        10s);
    if (!id) return false;
    click_menu_item(bus, item, menu_path, *id);
    return true;
}

}  // namespace e2e
