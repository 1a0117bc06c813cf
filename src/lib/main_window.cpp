/*
 * Hides "main" in place of closing it and brings that same window back on request.
 */
#include "main_window.hpp"

namespace zorva {

void show_main_window(const fw::AppHandle& app) {
    auto window = app.get_webview_window("main");
    if (!window) return;
    auto visible = window->is_visible();
    // A failed query counts as visible, so "app-reopened" goes out only when the window is known
    // to have been hidden.
    const bool was_visible = visible ? *visible : true;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    if (!was_visible) (void)app.emit("app-reopened", nullptr);
}

void on_window_event(const fw::Window& window, const fw::WindowEvent& event) {
    if (window.label() != "main") return;
    const auto* close = std::get_if<fw::CloseRequested>(&event);
    if (!close) return;
    close->prevent_close();
    (void)window.hide();
}

}  // namespace zorva
