/*
 * Builds the tray from the inside out: items, the menu that holds them, then the icon with its
 * handlers. Each failure returns at once, so later steps do not run.
 */
#include "setup.hpp"

#include "../../framework/core/tray.hpp"
#include "tray.hpp"

namespace zorva {

fw::Result<void> setup(fw::App& app) {
    auto handle = app.handle();

    auto open = fw::MenuItem::create("open", "Mở Zorva ERP", true);
    if (!open) return open.error();
    auto check_update = fw::MenuItem::create("check_update", "Kiểm tra cập nhật…", true);
    if (!check_update) return check_update.error();
    auto quit = fw::MenuItem::create("quit", "Thoát", true);
    if (!quit) return quit.error();

    auto menu = fw::Menu::create({*open, *check_update, *quit});
    if (!menu) return menu.error();

    fw::TrayIconBuilder tray("main-tray");
    tray.tooltip("Zorva ERP")
        .menu(std::move(*menu))
        .show_menu_on_left_click(false)
        .on_menu_event(on_menu_event)
        .on_tray_icon_event(on_tray_icon_event);
    // Without a default icon the tray is still built.
    if (const auto& icon = handle.default_window_icon()) tray.icon(*icon);
    FW_TRY(tray.build(handle));

    // A missing window or a failed change does not make setup fail.
    if (auto main = handle.get_webview_window("main")) (void)main->set_decorations(false);
    return {};
}

}  // namespace zorva
