#include "tray.hpp"

#include <cstdio>
#include <cstdlib>

#include "main_window.hpp"

namespace zorva {

void on_tray_icon_event(const fw::AppHandle& app, const fw::TrayIconEvent& event) {
    const auto* click = std::get_if<fw::TrayClick>(&event);
    if (click && click->button == fw::MouseButton::Left && click->state == fw::ButtonState::Up) show_main_window(app);
}

void on_menu_event(const fw::AppHandle& app, const std::string& id) {
    if (id == "open") {
        show_main_window(app);
    } else if (id == "check_update") {
        show_main_window(app);
        (void)app.emit("tray-check-update", nullptr);
    } else if (id == "quit") {
        if (app.exit(0)) return;
        // No loop takes the request: clean up as the exit would, and end here.
        app.clean_up();
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

}  // namespace zorva
