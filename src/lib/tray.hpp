// The tray icon's handlers: a left click and the menu bring the main window back; the menu
// also asks the pages for an update check or ends the program.
#pragma once

#include <string>

#include "../../framework/core/tray.hpp"

namespace zorva {

// Shows the main window on a release of the left button; every other event is ignored.
void on_tray_icon_event(const fw::AppHandle& app, const fw::TrayIconEvent& event);

// "open" shows the main window; "check_update" shows it, then emits "tray-check-update";
// "quit" ends the program with exit code 0. Other ids do nothing.
void on_menu_event(const fw::AppHandle& app, const std::string& id);

}  // namespace zorva
