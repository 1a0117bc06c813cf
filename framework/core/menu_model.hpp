// Internal: menus a page builds (plugin:menu|…) and the tray icons it makes (plugin:tray|…),
// kept as resources of its web view. A menu is shown by rendering it into MenuNodes for the
// platform: as a window's menu bar, a context menu or a tray icon's menu; after every change
// the page's menu bars and tray menus are rendered again. Loop thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "channel.hpp"
#include "resources.hpp"
#include "tray.hpp"

namespace fw::detail {

// A menu, a submenu or an entry of one. `kind` is the page's name for it: "Menu", "Submenu",
// "MenuItem", "Check" or "Predefined".
struct MenuEntry : Resource {
    std::string kind;
    ResourceId rid = 0;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::string accelerator;
    std::string predefined;                       // "Copy", "Separator", "Quit", … for kind "Predefined"
    std::vector<std::shared_ptr<MenuEntry>> items;  // of a menu or submenu
    std::optional<std::uint32_t> handler;         // the page's channel that hears the id when chosen

    bool is_container() const { return kind == "Menu" || kind == "Submenu"; }
};

// The menu bar that a page gave windows (set_as_window_menu, set_as_app_menu).
struct WindowMenuBinding : Resource {
    std::vector<std::string> labels;
    std::shared_ptr<MenuEntry> menu;
};

// A tray icon a page made; dropping it removes the icon.
struct PageTray : Resource {
    std::string id;
    std::unique_ptr<NativeTray> native;
    std::shared_ptr<MenuEntry> menu;
    std::optional<std::uint32_t> handler;  // the page's channel that hears the icon's events
};

// A resource of the calling page named by the call's `rid`, with the page's table.
template <typename T>
struct PageResource {
    std::shared_ptr<ResourceTable> table;
    std::shared_ptr<T> resource;
};

template <typename T>
Result<PageResource<T>> page_resource_arg(AppState& state, const Invoke& call) {
    auto table = page_resources(state, call);
    if (!table) return table.error();
    auto id = call.arg_u32("rid");
    if (!id) return id.error();
    auto resource = (*table)->get<T>(*id);
    if (!resource) return resource_not_found(*id);
    return PageResource<T>{*table, std::move(resource)};
}

std::vector<MenuNode> render_menu(const MenuEntry& menu);

// Carries out the choice of the entry with the id in the menu shown for the page of `owner`:
// a check entry flips, a predefined one does its work, the entry's handler hears the id.
void menu_entry_chosen(AppState& state, const Window& owner, const std::shared_ptr<MenuEntry>& menu,
                       const std::string& id);

// Renders the page's menu bars and tray menus again.
void refresh_page_menus(AppState& state, const Window& owner, ResourceTable& table);

// The page's menu entry of a `[rid, kind]` argument.
Result<std::shared_ptr<MenuEntry>> menu_ref(const Invoke& call, ResourceTable& table, const nlohmann::json& ref,
                                            const char* name);

}  // namespace fw::detail
