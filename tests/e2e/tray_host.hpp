// A tray host of the test's own on the session bus: a StatusNotifierWatcher that takes the
// program's item registration, and calls on the item and its dbusmenu as a host makes them on
// the user's clicks.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Owns org.kde.StatusNotifierWatcher on the session bus and records the items that register.
// Its calls are handled while the test waits in wait_until.
class Watcher {
public:
    Watcher();
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    GDBusConnection* connection() const { return m_connection; }
    const std::vector<std::string>& items() const { return m_items; }
    // The bus names that registered them, in the same order: an item that registers by object
    // path is found at that path of its sender.
    const std::vector<std::string>& senders() const { return m_senders; }

    // Handles the bus's calls until the predicate holds.
    bool wait_until(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

private:
    void pump();
    static void on_acquired(GDBusConnection*, const char*, gpointer self);
    static void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                     GError**, gpointer self);

    GMainContext* m_context;
    GDBusConnection* m_connection = nullptr;
    GDBusNodeInfo* m_node = nullptr;
    guint m_object = 0;
    guint m_owner = 0;
    bool m_owned = false;
    std::vector<std::string> m_items;
    std::vector<std::string> m_senders;
};

// A synchronous D-Bus call; the reply, or nothing with the error in *message.
GVariant* call(GDBusConnection* bus, const std::string& name, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* message = nullptr);

// An item property, or nothing; the item is at the path of the bus name.
GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* property,
                        const char* path = "/StatusNotifierItem");
std::string string_property(GDBusConnection* bus, const std::string& item, const char* property,
                            const char* path = "/StatusNotifierItem");

struct MenuEntry {
    int id;
    std::string label;
};

// The top level of the item's dbusmenu (GetLayout), or nothing when it does not answer yet.
std::optional<std::vector<MenuEntry>> menu_layout(GDBusConnection* bus, const std::string& item,
                                                  const std::string& path);

// Sends the dbusmenu "clicked" event for the item, as a host does when the user picks it. The
// program may end before it answers, so the reply is not awaited.
void click_menu_item(GDBusConnection* bus, const std::string& item, const std::string& menu_path, int id);

// The name the first item registered with the watcher, once it has.
std::optional<std::string> wait_for_registration(Watcher& watcher);

// Clicks the menu entry with the label once the item's menu is exported; false when there is
// no such entry after the time-out.
bool click_menu_entry(Watcher& watcher, const std::string& item, const std::string& label);

// The tray menu's quit entry, as the user picks it.
inline constexpr const char* kQuitLabel = "Thoát";

}  // namespace e2e
