// The tray icon as a StatusNotifierItem on the session bus (GDBus), its menu exported over
// com.canonical.dbusmenu by libdbusmenu-glib. The item registers with the
// StatusNotifierWatcher whenever one appears on the bus; without a bus or a watcher the icon
// simply is not shown.
//
// A tray host, not the item, decides what its clicks do: Activate is the left click,
// SecondaryActivate the middle one, and the host opens the exported menu on the right click.
// The show-menu-on-left-click flag is published as ItemIsMenu, which asks the host to open the
// menu on a left click too. Hosts report no button presses, double clicks or pointer motion,
// so only button releases reach the icon-event handler.
#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../core/backend.hpp"

namespace fw::gtk {
namespace {

// The first icon of the process is where a host looks for an item of a bus name; the ones after
// it have paths of their own on the same connection and register by path.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Like the item path, this one belongs to the first icon; later icons append their number to it.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Describes the object to GDBus and to hosts that introspect it. The property types here must
// match the variants property() builds, and a method added here also needs a branch in
// on_method_call, or it gets an empty reply and nothing else.
constexpr const char* kItemIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// dbusmenu labels treat "_" as the access-key mark; items have no access keys.
std::string menu_label(const std::string& text) {
    std::string out;
    for (char c : text) {
        // "my_file" goes out as "my__file", which a host shows with a single underscore.
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// Gives the array of width, height and pixel bytes that IconPixmap and ToolTip carry. A missing
// image, or one whose data does not fit its size, gives an empty array instead of an error. The
// result is a floating reference, which the reply or the enclosing tuple takes over.
GVariant* pixmaps(const std::optional<Image>& icon) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    // Four bytes per pixel are required, so a 16 by 16 image must hold exactly 1024. The cast
    // comes first so that the whole product is computed as size_t.
    if (icon && icon->width > 0 && icon->rgba.size() == static_cast<size_t>(icon->width) * icon->height * 4) {
        auto argb = argb32_network_order(*icon);
        // GLib copies the bytes into the variant, so argb may end with this block.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon->width), static_cast<gint32>(icon->height),
                              bytes);
    }
    return g_variant_builder_end(&builder);
}

// The constructor only starts the bus work; connection, name and watcher are reported later
// through callbacks, and the item registers once all three are there. Until then the setters just
// change m_setup, which property() reads when a host asks. GLib delivers the callbacks in the main
// context of the creating thread, and no field is locked, so the setters belong on that thread
// too.
class SniTray final : public NativeTray {
public:
    // Takes over the caller's reference to node; the destructor releases it.
    SniTray(const TraySetup& setup, NativeTrayCallbacks callbacks, GDBusNodeInfo* node)
        : m_setup(setup), m_callbacks(std::move(callbacks)), m_node(node) {
        static std::atomic<int> next{1};
        // Numbers are not reused, even after an icon is destroyed. In process 4200 the second icon
        // gets the bus name "org.kde.StatusNotifierItem-4200-2" and the paths
        // "/StatusNotifierItem/2" and "/MenuBar/2".
        const int n = next++;
        m_bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(n);
        m_item_path = n == 1 ? kItemPath : std::string(kItemPath) + "/" + std::to_string(n);
        m_menu_path = n == 1 ? kMenuPath : std::string(kMenuPath) + "/" + std::to_string(n);
        // The flat menu counts only when no tree is given. It is turned into plain items here, so
        // that build_menu has one form to deal with.
        if (m_setup.menu_tree.empty())
            for (const auto& entry : m_setup.menu)
                m_setup.menu_tree.push_back({MenuNode::Kind::Item, entry.id(), entry.text(), entry.enabled(), false, {}, {}});
        // The server has to exist before build_menu, which hands it the root.
        m_server = dbusmenu_server_new(m_menu_path.c_str());
        build_menu();
        // The bus callbacks get this object; the owner and the watch are dropped in the
        // destructor, after which GLib calls neither.
        m_owner_id = g_bus_own_name(G_BUS_TYPE_SESSION, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                    &SniTray::on_bus_acquired, &SniTray::on_name_acquired, &SniTray::on_name_lost, this,
                                    nullptr);
        // The watch also reports a watcher that is already running. Whether that or the bus name
        // comes first is open, so both callbacks try to register.
        m_watch_id = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                      &SniTray::on_watcher_appeared, &SniTray::on_watcher_vanished, this, nullptr);
    }

    // The order matters: the name and the watch go first because their callbacks hold a raw
    // pointer to this object, then the exported object, whose calls hold it as well, and only then
    // the connection needed to withdraw it.
    ~SniTray() override {
        g_bus_unwatch_name(m_watch_id);
        g_bus_unown_name(m_owner_id);
        if (m_connection && m_object_id) g_dbus_connection_unregister_object(m_connection, m_object_id);
        if (m_connection) g_object_unref(m_connection);
        // Disconnects the item handlers while this object still exists; an item kept alive
        // elsewhere can then no longer call into it.
        drop_menu();
        if (m_server) g_object_unref(m_server);
        g_dbus_node_info_unref(m_node);
    }

    SniTray(const SniTray&) = delete;
    SniTray& operator=(const SniTray&) = delete;

    // D-Bus strings must be UTF-8, so bad text is refused and the old tooltip stays. The text is
    // published as both ToolTip and Title, hence two signals.
    Result<void> set_tooltip(const std::string& tooltip) override {
        if (!g_utf8_validate(tooltip.data(), static_cast<gssize>(tooltip.size()), nullptr))
            return make_error("tooltip is not valid UTF-8");
        m_setup.tooltip = tooltip;
        // The signal carries no value; a host reads the property again, so m_setup must already
        // hold the new text.
        emit("NewToolTip");
        emit("NewTitle");
        return {};
    }

    // The whole tree is checked before anything changes, so a refused menu leaves the current one
    // in place. Ids are not checked, as they stay inside the process.
    Result<void> set_menu(std::vector<MenuNode> menu) override {
        if (!valid_labels(menu)) return make_error("menu text is not valid UTF-8");
        m_setup.menu_tree = std::move(menu);
        build_menu();
        return {};
    }

    // An empty optional removes the picture: hosts then read an empty pixmap list.
    Result<void> set_icon(std::optional<Image> icon) override {
        m_setup.icon = std::move(icon);
        emit("NewIcon");
        return {};
    }

    // A host shows an item that is Passive only on the user's wish, if at all.
    Result<void> set_visible(bool visible) override {
        // Kept even while there is no connection, so that the Status property is right once the
        // item is exported. NewStatus carries its value as an argument, which emit() cannot send.
        m_visible = visible;
        if (m_connection && m_object_id)
            g_dbus_connection_emit_signal(m_connection, nullptr, m_item_path.c_str(), kItemInterface, "NewStatus",
                                          g_variant_new("(s)", status()), nullptr);
        return {};
    }

    Result<void> set_menu_on_left_click(bool on) override {
        // The interface declares no change signal for ItemIsMenu, so a host learns of the new
        // value when it next reads the property.
        m_setup.menu_on_left_click = on;
        return {};
    }

private:
    // Ties a library item to the id the application knows it by. The handler is 0 for separators
    // and submenus, which report no activation.
    struct Item {
        DbusmenuMenuitem* item;  // our own reference; the root holds another
        gulong handler;
        std::string id;
    };

    // One bad label at any depth rejects the tree. Empty text is valid, so separators without text
    // pass.
    static bool valid_labels(const std::vector<MenuNode>& nodes) {
        for (const auto& n : nodes)
            if (!g_utf8_validate(n.text.data(), static_cast<gssize>(n.text.size()), nullptr) || !valid_labels(n.children))
                return false;
        return true;
    }

    static void drop_items(std::vector<Item>& items) {
        for (auto& item : items) {
            // Releasing our reference may not destroy the item, since its parent holds one too;
            // without the disconnect it could still call back with a stale pointer.
            if (item.handler) g_signal_handler_disconnect(item.item, item.handler);
            g_object_unref(item.item);
        }
        items.clear();
    }

    void drop_menu() {
        drop_items(m_items);
        if (m_root) g_object_unref(std::exchange(m_root, nullptr));
    }

    // Adds a level of the tree below parent and goes down into submenus, while m_items collects
    // all levels in one flat list. Children are recorded before their submenu: A, Sub(B), C gives
    // A, B, Sub, C. Lookups compare pointers, so this order does not matter.
    void add_entries(DbusmenuMenuitem* parent, const std::vector<MenuNode>& nodes) {
        for (const auto& entry : nodes) {
            DbusmenuMenuitem* item = dbusmenu_menuitem_new();
            if (entry.kind == MenuNode::Kind::Separator) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
            } else {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, menu_label(entry.text).c_str());
                dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
            }
            if (entry.kind == MenuNode::Kind::Check) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
                dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                                   entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                                 : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
            }
            if (entry.kind == MenuNode::Kind::Submenu) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                               DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
                add_entries(item, entry.children);
            }
            gulong handler = 0;
            if (entry.kind == MenuNode::Kind::Item || entry.kind == MenuNode::Kind::Check)
                handler = g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                           G_CALLBACK(&SniTray::on_item_activated), this);
            dbusmenu_menuitem_child_append(parent, item);
            // Separators and submenus are recorded as well, because this list holds the reference
            // that drop_items gives back.
            m_items.push_back({item, handler, entry.id});
        }
    }

    // A new root for the whole menu: the server tells the host that the layout changed.
    void build_menu() {
        // The old entries are set aside first, so that m_items fills with new ones only. They are
        // released after the server has switched roots, which keeps the menu it is serving intact
        // until then.
        std::vector<Item> old_items = std::exchange(m_items, {});
        DbusmenuMenuitem* old_root = std::exchange(m_root, dbusmenu_menuitem_new());
        add_entries(m_root, m_setup.menu_tree);
        dbusmenu_server_set_root(m_server, m_root);
        drop_items(old_items);
        if (old_root) g_object_unref(old_root);
    }

    void emit(const char* signal) {
        // Nothing is lost by skipping the signal before the export: a host that finds the item
        // later reads the current values.
        if (m_connection && m_object_id)
            g_dbus_connection_emit_signal(m_connection, nullptr, m_item_path.c_str(), kItemInterface, signal, nullptr,
                                          nullptr);
    }

    const char* status() const { return m_visible ? "Active" : "Passive"; }

    void register_with_watcher() {
        // Called when the name is acquired and when a watcher appears; whichever completes the set
        // makes the call. A restarted watcher knows no items, so its appearance registers this one
        // again.
        if (!m_connection || !m_name_owned || !m_watcher_present) return;
        // The first item registers by its bus name, whose item path is the one hosts assume; the
        // others by their paths, which hosts pair with the sender.
        const std::string& service = m_item_path == kItemPath ? m_bus_name : m_item_path;
        // No pointer to this object goes along, because the reply may arrive after the tray is
        // destroyed. The timeout of -1 is GDBus's default.
        g_dbus_connection_call(m_connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &SniTray::on_registered, nullptr);
    }

    // Builds the value anew from the current state on every read. Null means an unknown name,
    // which on_get_property turns into a D-Bus error.
    GVariant* property(const char* name) const {
        std::string_view n(name);
        if (n == "Category") return g_variant_new_string("ApplicationStatus");
        if (n == "Id") return g_variant_new_string(m_setup.id.c_str());
        if (n == "Title") return g_variant_new_string(m_setup.tooltip.c_str());
        if (n == "Status") return g_variant_new_string(status());
        if (n == "WindowId") return g_variant_new_int32(0);
        if (n == "IconName") return g_variant_new_string("");
        if (n == "IconPixmap") return pixmaps(m_setup.icon);
        // The fields are icon name, icon pixmaps, title and description; the tooltip text goes
        // into the title.
        if (n == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), m_setup.tooltip.c_str(), "");
        if (n == "Menu") return g_variant_new_object_path(m_menu_path.c_str());
        if (n == "ItemIsMenu") return g_variant_new_boolean(m_setup.menu_on_left_click);
        return nullptr;
    }

    void icon_event(const TrayIconEvent& event) {
        // Runs inside a noexcept GLib callback, where an escaping exception would end the process.
        try {
            if (m_callbacks.icon_event) m_callbacks.icon_event(event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tray icon event handler failed: %s\n", e.what());
        }
    }

    static void on_method_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
                               GDBusMethodInvocation* invocation, gpointer self) noexcept {
        auto* tray = static_cast<SniTray*>(self);
        std::string_view m(method);
        // None of the declared methods returns a value, so one empty reply fits them all. It is
        // sent before the handler runs, so that a slow handler does not keep the host waiting.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (m == "Activate") tray->icon_event(TrayClick{MouseButton::Left, ButtonState::Up});
        else if (m == "SecondaryActivate") tray->icon_event(TrayClick{MouseButton::Middle, ButtonState::Up});
        // ContextMenu: the host shows the exported menu itself. Scroll: not reported.
    }

    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError** error, gpointer self) noexcept {
        GVariant* value = static_cast<SniTray*>(self)->property(name);
        // GDBus expects an error to be set whenever a property getter returns null.
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    // GLib calls this before it requests the bus name, so the object is already exported when a
    // host looks it up under that name.
    static void on_bus_acquired(GDBusConnection* connection, const char*, gpointer self) noexcept {
        auto* tray = static_cast<SniTray*>(self);
        // The null entry is the property setter; all properties are read-only.
        static const GDBusInterfaceVTable vtable = {&SniTray::on_method_call, &SniTray::on_get_property, nullptr, {}};
        tray->m_connection = G_DBUS_CONNECTION(g_object_ref(connection));
        GError* error = nullptr;
        tray->m_object_id = g_dbus_connection_register_object(connection, tray->m_item_path.c_str(), tray->m_node->interfaces[0],
                                                              &vtable, tray, nullptr, &error);
        // With the id left at 0, the setters send no signals and the destructor has nothing to
        // unregister.
        if (!tray->m_object_id) {
            std::fprintf(stderr, "tray icon: cannot export %s: %s\n", tray->m_item_path.c_str(), error->message);
            g_error_free(error);
        }
    }

    static void on_name_acquired(GDBusConnection*, const char*, gpointer self) noexcept {
        auto* tray = static_cast<SniTray*>(self);
        tray->m_name_owned = true;
        tray->register_with_watcher();
    }

    static void on_name_lost(GDBusConnection* connection, const char* name, gpointer self) noexcept {
        // Keeps a watcher that appears later from being given a name this process no longer holds;
        // regaining the name registers the item again.
        static_cast<SniTray*>(self)->m_name_owned = false;
        // GLib passes a null connection when the bus cannot be reached or the connection was
        // closed.
        if (!connection) std::fprintf(stderr, "tray icon: no session bus; the icon is not shown\n");
        else std::fprintf(stderr, "tray icon: lost the bus name %s\n", name);
    }

    static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) noexcept {
        auto* tray = static_cast<SniTray*>(self);
        tray->m_watcher_present = true;
        tray->register_with_watcher();
    }

    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self) noexcept {
        // Also reported at the start when no watcher is running. The item stays exported, waiting
        // for the next one.
        static_cast<SniTray*>(self)->m_watcher_present = false;
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer) noexcept {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // The reply has no content of interest, but it must be released; a null reply comes with
        // an error set.
        if (reply) {
            g_variant_unref(reply);
        } else {
            std::fprintf(stderr, "tray icon: the watcher refused the item: %s\n", error->message);
            g_error_free(error);
        }
    }

    // Finds the id by the item's address. Only entries of the current menu are in m_items, so an
    // item from a replaced menu matches nothing and is ignored.
    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer self) noexcept {
        auto* tray = static_cast<SniTray*>(self);
        for (const auto& entry : tray->m_items) {
            if (entry.item != item) continue;
            const std::string id = entry.id;  // the handler may give the icon a new menu
            try {
                if (tray->m_callbacks.menu_event) tray->m_callbacks.menu_event(id);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "tray menu event handler failed: %s\n", e.what());
            }
            // The handler may have replaced m_items through set_menu, which makes the loop's
            // iterators invalid, so the loop must not continue.
            return;
        }
    }

    // The live state, not just the initial settings: setters write it, and property() and
    // build_menu() read it.
    TraySetup m_setup;
    NativeTrayCallbacks m_callbacks;
    GDBusNodeInfo* m_node;
    std::string m_bus_name;
    std::string m_item_path;
    std::string m_menu_path;
    bool m_visible = true;
    guint m_owner_id = 0;
    guint m_watch_id = 0;
    // 0 until the item is exported; together with m_connection it decides whether signals can be
    // sent.
    guint m_object_id = 0;
    // Our own reference, taken when the bus is reached.
    GDBusConnection* m_connection = nullptr;
    bool m_name_owned = false;
    bool m_watcher_present = false;
    DbusmenuMenuitem* m_root = nullptr;
    DbusmenuServer* m_server = nullptr;
    std::vector<Item> m_items;
};

}  // namespace
}  // namespace fw::gtk

namespace fw {

// Success means the tray object exists, not that an icon is visible: the bus is contacted
// afterwards, and failures there go to stderr.
Result<std::unique_ptr<NativeTray>> create_platform_tray(const TraySetup& setup, NativeTrayCallbacks callbacks) {
    if (!g_utf8_validate(setup.id.data(), static_cast<gssize>(setup.id.size()), nullptr) ||
        !g_utf8_validate(setup.tooltip.data(), static_cast<gssize>(setup.tooltip.size()), nullptr))
        return make_error("tray icon id and tooltip must be valid UTF-8");
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(gtk::kItemIntrospection, &error);
    if (!node) {
        std::string message = error->message;
        g_error_free(error);
        return make_error("tray icon: " + message);
    }
    // The tray now owns node and releases it in its destructor.
    return std::unique_ptr<NativeTray>(std::make_unique<gtk::SniTray>(setup, std::move(callbacks), node));
}

}  // namespace fw
