// The main window's visibility: closing hides it to the tray, showing it tells the pages.
#pragma once

#include "../../framework/core/app.hpp"

namespace zorva {

// Un-minimises, shows and focuses "main", and emits "app-reopened" when it had been hidden.
void show_main_window(const fw::AppHandle& app);

// Turns a close request of "main" into hiding it; every other event takes its default course.
void on_window_event(const fw::Window& window, const fw::WindowEvent& event);

}  // namespace zorva
