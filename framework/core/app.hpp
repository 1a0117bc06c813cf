// The running application: windows by label, events, exit, the loop thread.
//
// Every call may be made from any thread unless it says otherwise. Window operations and
// questions run at once when called on the loop thread; from another thread they are posted
// to it and the caller waits for the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "geometry.hpp"
#include "result.hpp"

namespace fw {

namespace detail {
struct AppState;
struct WindowEntry;
struct TrayEntry;
}  // namespace detail

class AppHandle;
class Channel;

// A window with its web view, reached by label. A handle stays valid after the window is
// destroyed; its operations then fail with "window not found".
class Window {
public:
    const std::string& label() const;
    AppHandle app_handle() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> minimize() const;
    Result<void> unminimize() const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<void> toggle_maximize() const;
    Result<void> set_focus() const;
    Result<void> start_dragging() const;
    Result<void> set_title(const std::string& title) const;
    Result<void> set_decorations(bool on) const;
    Result<void> set_always_on_top(bool on) const;
    Result<void> set_size(PhysicalSize size) const;  // the inner (content) size
    Result<void> set_position(PhysicalPosition position) const;
    Result<void> set_fullscreen(bool on) const;
    // Asks to close: listeners hear a close request and may prevent it; otherwise the window goes.
    Result<void> close() const;

    Result<bool> is_visible() const;
    Result<bool> is_maximized() const;
    Result<bool> is_fullscreen() const;
    Result<bool> is_minimized() const;
    Result<bool> is_focused() const;
    Result<bool> is_decorated() const;
    Result<std::string> title() const;
    Result<PhysicalSize> inner_size() const;
    Result<PhysicalPosition> outer_position() const;
    Result<double> scale_factor() const;

    // Runs a script in the window's page (fire and forget).
    Result<void> eval(const std::string& script) const;

    explicit Window(std::shared_ptr<detail::WindowEntry> entry) : m_entry(std::move(entry)) {}

private:
    friend class Channel;  // keeps its messages in the window's channel data
    std::shared_ptr<detail::WindowEntry> m_entry;
};

// Events of a window, handed to the window-event listeners and the plugins on the loop thread.
struct CloseRequested {
    void prevent_close() const { *m_prevented = true; }
    explicit CloseRequested(bool* prevented) : m_prevented(prevented) {}

private:
    bool* m_prevented;
};
struct Destroyed {};
struct Focused {
    bool focused;
};
struct Moved {};
struct Resized {};
// Maximised or restored, full screen or not, minimised or not, shown or hidden.
struct StateChanged {};
using WindowEvent = std::variant<CloseRequested, Destroyed, Focused, Moved, Resized, StateChanged>;

// Run events, handed to the plugins in registration order on the loop thread.
struct Ready {};
struct ExitRequested {
    int code;
};
struct Exit {};
using RunEvent = std::variant<Ready, ExitRequested, Exit>;

// An event as native listeners receive it.
struct Event {
    std::string name;
    nlohmann::json payload;
};

// A tray icon registered under an id (built with TrayIconBuilder, tray.hpp). Once the app's
// clean-up removed it, its operations fail with "tray icon not found".
class TrayIcon {
public:
    const std::string& id() const;
    Result<void> set_tooltip(const std::string& tooltip) const;
    Result<std::string> tooltip() const;

    explicit TrayIcon(std::shared_ptr<detail::TrayEntry> entry) : m_entry(std::move(entry)) {}

private:
    std::shared_ptr<detail::TrayEntry> m_entry;
};

class AppHandle {
public:
    std::optional<Window> get_webview_window(std::string_view label) const;
    std::vector<Window> webview_windows() const;

    // Sends an event to every window's pages and every native listener. Fails for a name
    // outside letters, digits, "-", "/", ":" and "_".
    Result<void> emit(std::string_view event, const nlohmann::json& payload) const;
    // Sends an event to the pages of one window and the native listeners.
    Result<void> emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;
    std::uint64_t listen(std::string event, std::function<void(const Event&)> handler) const;
    void unlisten(std::uint64_t id) const;
    // Sends an application-level event to every page that registered a listener for it
    // (plugin:app|register_listener), through the page's channel; returns how many listeners
    // it reached.
    std::size_t notify_app_listeners(std::string_view event, const nlohmann::json& payload) const;

    // Asks the loop to end with this code: plugins hear an exit request, then the loop stops.
    // False when no loop is running to take the request.
    bool exit(int code) const;
    // The clean-up the app runs at exit: removes the tray icons and hides the windows. For a
    // caller that ends the process itself.
    void clean_up() const;
    // Runs the task on the loop thread: at once when already there, else posted.
    void run_on_main_thread(std::function<void()> task) const;

    Result<std::optional<Monitor>> primary_monitor() const;
    Result<std::vector<Monitor>> available_monitors() const;
    std::optional<TrayIcon> tray_by_id(std::string_view id) const;
    const std::optional<Image>& default_window_icon() const;
    const Config& config() const;
    const PackageInfo& package_info() const;
    const Context& context() const;

    explicit AppHandle(std::shared_ptr<detail::AppState> state) : m_state(std::move(state)) {}

private:
    friend class TrayIconBuilder;
    std::shared_ptr<detail::AppState> m_state;
};

// True when the name may be sent as an event.
bool is_valid_event_name(std::string_view name);

}  // namespace fw
