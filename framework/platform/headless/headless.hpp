// An in-memory backend for unit tests: windows are records, the loop is a task queue, monitors
// and failures are set by the test.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../../core/backend.hpp"

namespace fw::headless {

struct WindowState {
    WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool focused = false;
    bool decorated = true;
    bool always_on_top = false;
    bool destroyed = false;
    std::string title;
    PhysicalSize size;
    PhysicalPosition position;
    // The frame the window manager draws around the content (0 for an undecorated window).
    struct Frame {
        std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    } frame;
    bool enabled = true;
    double zoom = 1.0;
    bool devtools_open = false;
    std::optional<std::vector<MenuNode>> menu_bar;
    MenuChosen menu_bar_chosen;
    std::optional<std::vector<MenuNode>> popup;  // the context menu shown last
    std::optional<PhysicalPosition> popup_at;
    MenuChosen popup_chosen;
    std::vector<std::string> scripts;  // evaluated scripts, in order
    // A page that is loading; finish_loading ends the load as the engine would.
    bool loading = false;
    std::function<void()> finish_loading;
    // Closes the window as the user would (listeners may prevent it); empty once destroyed.
    std::function<void()> request_close;
    // Tell the core what the window manager did, once the test changed the record as it would
    // (position, size; maximised, full screen, visible). Do nothing once destroyed.
    std::function<void()> fire_moved;
    std::function<void()> fire_resized;
    std::function<void()> fire_state_changed;
    // A page of the window asks to show another address; true when the window would follow.
    std::function<bool(const NavigationRequest&)> navigate;
};

// A tray icon as a record; the fire_* controls act as the user on the icon and its menu.
struct TrayState {
    TraySetup setup;  // tooltip, menu tree, icon and left-click flag kept current
    bool removed = false;
    bool visible = true;
    std::function<void(const TrayIconEvent&)> fire_icon_event;
    std::function<void(const std::string& item_id)> fire_menu_event;
};

class HeadlessBackend final : public Backend {
public:
    HeadlessBackend();

    // Test controls. Call them before run() or from the loop thread.
    void set_primary_monitor(std::optional<Monitor> monitor) { m_monitor = std::move(monitor); }
    void set_monitor_error(std::optional<std::string> error) { m_monitor_error = std::move(error); }
    // The monitors present, in place of the primary one alone.
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    // Makes every later call of the operation fail with the text; op is e.g. "toast:set_inner_size".
    void fail(const std::string& op, const std::string& error) { m_failures[op] = error; }
    // Runs on the loop thread after the first event; the loop then ends with 0 unless the body
    // or a task asked for another code.
    void set_body(std::function<void()> body) { m_body = std::move(body); }
    // Makes create_window fail for the label.
    void fail_window_creation(const std::string& label, const std::string& error) { m_create_failures[label] = error; }

    // Makes create_tray fail with the text.
    void fail_tray_creation(std::optional<std::string> error) { m_tray_failure = std::move(error); }
    // The pointer's position (none: unknown) and the desktop's theme.
    void set_cursor_position(std::optional<PhysicalPosition> position) { m_cursor = position; }
    void set_theme(std::string theme) { m_theme = std::move(theme); }

    WindowState* window(const std::string& label);
    // The tray icon last created under the id, also after its removal.
    TrayState* tray(const std::string& id);
    // Every window operation, in order: "label:op" or "label:op value".
    const std::vector<std::string>& log() const { return m_log; }
    void clear_log() { m_log.clear(); }
    const BackendHandlers& handlers() const { return m_handlers; }
    const std::optional<Image>& default_icon() const { return m_default_icon; }
    int quit_code() const { return m_quit_code; }

    // Backend
    void set_handlers(BackendHandlers handlers) override { m_handlers = std::move(handlers); }
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, const WebViewSetup& setup,
                                                        NativeWindowCallbacks callbacks) override;
    int run(std::function<void()> on_start) override;
    void quit(int code) override;
    void post(std::function<void()> task) override;
    bool on_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<std::vector<Monitor>> available_monitors() override;
    void set_default_icon(const Image& icon) override { m_default_icon = icon; }
    Result<std::unique_ptr<NativeTray>> create_tray(const TraySetup& setup, NativeTrayCallbacks callbacks) override;
    Result<PhysicalPosition> cursor_position() override;
    Result<std::string> theme() override { return m_theme; }

    // Internal to the headless windows.
    Result<void> record(const std::string& label, const std::string& op, const std::string& detail = {});

    std::vector<std::string> init_scripts;  // what the last created window was given

private:
    std::map<std::string, std::unique_ptr<WindowState>> m_windows;
    std::vector<std::unique_ptr<TrayState>> m_trays;  // in creation order
    std::optional<std::string> m_tray_failure;
    std::optional<Monitor> m_monitor;
    std::optional<std::vector<Monitor>> m_monitors;
    std::optional<std::string> m_monitor_error;
    std::optional<PhysicalPosition> m_cursor;
    std::string m_theme = "light";
    std::map<std::string, std::string> m_failures;
    std::map<std::string, std::string> m_create_failures;
    std::vector<std::string> m_log;
    BackendHandlers m_handlers;
    std::optional<Image> m_default_icon;
    std::function<void()> m_body;
    std::thread::id m_loop_thread;
    std::mutex m_queue_lock;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
    int m_quit_code = 0;
};

// The headless backend for Builder::backend(), with a pointer the test keeps for its controls.
std::pair<std::unique_ptr<HeadlessBackend>, HeadlessBackend*> make_backend();

}  // namespace fw::headless
