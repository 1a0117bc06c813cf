// Tray icons with a context menu: menu items, menus, the icon's events and the builder that adds
// an icon to the app's tray registry. The icon lives until the app's clean-up at exit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app.hpp"
#include "geometry.hpp"
#include "result.hpp"

namespace fw {

// An entry of a menu: chosen by its id, shown with its text. Items carry no keyboard accelerator.
class MenuItem {
public:
    // Fails when the id is empty or the text is not valid UTF-8. Any thread.
    static Result<MenuItem> create(std::string id, std::string text, bool enabled);

    const std::string& id() const { return m_id; }
    const std::string& text() const { return m_text; }
    bool enabled() const { return m_enabled; }

private:
    MenuItem(std::string id, std::string text, bool enabled)
        : m_id(std::move(id)), m_text(std::move(text)), m_enabled(enabled) {}

    std::string m_id;
    std::string m_text;
    bool m_enabled;
};

// A flat menu: items in order, no separators or submenus.
class Menu {
public:
    // Fails when two items share an id, since a menu event names the item by its id. Any thread.
    static Result<Menu> create(std::vector<MenuItem> items);

    const std::vector<MenuItem>& items() const { return m_items; }

private:
    explicit Menu(std::vector<MenuItem> items) : m_items(std::move(items)) {}

    std::vector<MenuItem> m_items;
};

// An entry of a menu as a platform shows it: an item, a check item, a separator or a submenu
// with entries of its own. Ids need not be unique; an event names the chosen entry's id.
struct MenuNode {
    enum class Kind { Item, Check, Separator, Submenu };
    Kind kind = Kind::Item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;  // shown beside the text, e.g. "Ctrl+N"; empty for none
    std::vector<MenuNode> children;
};

// Gets the id of the chosen entry of a menu; loop thread.
using MenuChosen = std::function<void(const std::string& id)>;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

// Events of a tray icon, as the platform reports them.
struct TrayClick {
    MouseButton button;
    ButtonState state;
};
struct TrayDoubleClick {
    MouseButton button;
};
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};
using TrayIconEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

// Both handlers run on the loop thread.
using MenuEventHandler = std::function<void(const AppHandle& app, const std::string& item_id)>;
using TrayIconEventHandler = std::function<void(const AppHandle& app, const TrayIconEvent& event)>;

// The properties of a tray icon, then build() to add it.
class TrayIconBuilder {
public:
    explicit TrayIconBuilder(std::string id) : m_id(std::move(id)) {}

    TrayIconBuilder& tooltip(std::string tooltip);
    // RGBA pixels, rows top to bottom. Without one the icon has no image.
    TrayIconBuilder& icon(Image icon);
    TrayIconBuilder& menu(Menu menu);
    // On by default. Where the platform's tray host decides what a left click does, the flag
    // tells the host which the icon prefers: the menu (on) or an activation (off).
    TrayIconBuilder& show_menu_on_left_click(bool on);
    TrayIconBuilder& on_menu_event(MenuEventHandler handler);
    TrayIconBuilder& on_tray_icon_event(TrayIconEventHandler handler);

    // Creates the native icon on the loop thread and registers it under its id. Fails with the
    // platform's error; nothing is registered then. Any thread; called once per builder.
    Result<TrayIcon> build(const AppHandle& app);

private:
    std::string m_id;
    std::string m_tooltip;
    std::optional<Image> m_icon;
    std::optional<Menu> m_menu;
    bool m_menu_on_left_click = true;
    MenuEventHandler m_menu_handler;
    TrayIconEventHandler m_icon_handler;
};

// The RGBA pixels as 32-bit ARGB words in network (big-endian) byte order: A, R, G, B per pixel.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

}  // namespace fw
