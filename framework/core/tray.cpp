/*
 * Validates menu items and menus, gathers a tray icon's properties in a builder, and has the
 * backend create the native icon on the loop. build() makes one shared entry, which goes into the
 * app's tray list and behind the returned TrayIcon. Native callbacks find their handlers through
 * that entry, and the stored tooltip is read and updated there under registry_lock.
 */
#include "tray.hpp"

#include <set>

#include "app_state.hpp"
#include "utf8.hpp"

namespace fw {

Result<MenuItem> MenuItem::create(std::string id, std::string text, bool enabled) {
    if (id.empty()) return make_error("a menu item needs an id");
    if (!is_valid_utf8(text)) return make_error("menu item text is not valid UTF-8: " + id);
    return MenuItem(std::move(id), std::move(text), enabled);
}

Result<Menu> Menu::create(std::vector<MenuItem> items) {
    std::set<std::string> ids;
    for (const auto& item : items)
        if (!ids.insert(item.id()).second) return make_error("duplicate menu item id: " + item.id());
    return Menu(std::move(items));
}

TrayIconBuilder& TrayIconBuilder::tooltip(std::string tooltip) {
    m_tooltip = std::move(tooltip);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::icon(Image icon) {
    m_icon = std::move(icon);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::menu(Menu menu) {
    m_menu = std::move(menu);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::show_menu_on_left_click(bool on) {
    m_menu_on_left_click = on;
    return *this;
}
TrayIconBuilder& TrayIconBuilder::on_menu_event(MenuEventHandler handler) {
    m_menu_handler = std::move(handler);
    return *this;
}
TrayIconBuilder& TrayIconBuilder::on_tray_icon_event(TrayIconEventHandler handler) {
    m_icon_handler = std::move(handler);
    return *this;
}

Result<TrayIcon> TrayIconBuilder::build(const AppHandle& app) {
    auto state = app.m_state;
    // Capturing by reference works because on_loop hands back the lambda's result, so build()'s
    // locals and the builder outlive the lambda's run.
    return state->on_loop([&]() -> Result<TrayIcon> {
        auto entry = std::make_shared<detail::TrayEntry>();
        entry->id = m_id;
        entry->tooltip = m_tooltip;
        entry->app = state;
        // The handlers are moved out of the builder while the other properties are copied, which
        // is why a builder is good for one build() only.
        entry->menu_handler = std::move(m_menu_handler);
        entry->icon_handler = std::move(m_icon_handler);

        TraySetup setup;
        setup.id = m_id;
        setup.tooltip = m_tooltip;
        setup.icon = m_icon;
        if (m_menu) setup.menu = m_menu->items();
        setup.menu_on_left_click = m_menu_on_left_click;

        // The entry will own the native icon, and the icon's callbacks need the entry; shared
        // pointers here could form a cycle that keeps both alive. With weak ones, an event that
        // arrives after the entry or the app is gone does nothing.
        std::weak_ptr<detail::TrayEntry> weak = entry;
        std::weak_ptr<detail::AppState> weak_app = state;
        NativeTrayCallbacks callbacks;
        callbacks.icon_event = [weak, weak_app](const TrayIconEvent& event) {
            auto e = weak.lock();
            auto a = weak_app.lock();
            if (e && a && e->icon_handler) e->icon_handler(AppHandle(a), event);
        };
        callbacks.menu_event = [weak, weak_app](const std::string& item_id) {
            auto e = weak.lock();
            auto a = weak_app.lock();
            if (e && a && e->menu_handler) e->menu_handler(AppHandle(a), item_id);
        };
        auto native = state->backend->create_tray(setup, std::move(callbacks));
        if (!native) return native.error();
        // Taken only after create_tray has returned, so the native call runs without the lock. The
        // native icon is set before the entry can be found in the list.
        std::lock_guard lock(state->registry_lock);
        entry->native = std::move(native).value();
        state->trays.push_back(entry);
        return TrayIcon(entry);
    });
}

const std::string& TrayIcon::id() const { return m_entry->id; }

Result<void> TrayIcon::set_tooltip(const std::string& tooltip) const {
    auto app = m_entry->app.lock();
    if (!app) return make_error("tray icon not found");
    auto entry = m_entry;
    return app->on_loop([&]() -> Result<void> {
        if (!entry->native) return make_error("tray icon not found");
        // The native icon changes first: when that fails, FW_TRY returns here and the stored text
        // stays as it was, so tooltip() keeps reporting the last text that was accepted.
        FW_TRY(entry->native->set_tooltip(tooltip));
        std::lock_guard lock(app->registry_lock);
        entry->tooltip = tooltip;
        return {};
    });
}

Result<std::string> TrayIcon::tooltip() const {
    auto app = m_entry->app.lock();
    if (!app) return make_error("tray icon not found");
    // Reads the stored copy on the calling thread instead of going through the loop; the lock
    // pairs with the one set_tooltip holds while it writes.
    std::lock_guard lock(app->registry_lock);
    if (!m_entry->native) return make_error("tray icon not found");
    return m_entry->tooltip;
}

std::vector<std::uint8_t> argb32_network_order(const Image& image) {
    // Rounds down to whole pixels: 10 input bytes give 8 output bytes, and the loop bound skips
    // the same 2 trailing bytes.
    std::vector<std::uint8_t> out(image.rgba.size() / 4 * 4);
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        // Alpha moves from last to first: 10, 20, 30, 255 becomes 255, 10, 20, 30.
        out[i] = image.rgba[i + 3];
        out[i + 1] = image.rgba[i];
        out[i + 2] = image.rgba[i + 1];
        out[i + 3] = image.rgba[i + 2];
    }
    return out;
}

}  // namespace fw
