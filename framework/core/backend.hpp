// The narrow interface a platform backend fills: native windows with one web view each, the
// event loop, monitors, tray icons. Everything above it (labels, events, IPC, the file
// protocol) is core.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.hpp"
#include "geometry.hpp"
#include "result.hpp"
#include "tray.hpp"

namespace fw {

// The application's own origin: where the backend serves the embedded files. Only its pages get
// the injected scripts and the events.
inline constexpr std::string_view kOwnOrigin = "app://localhost";

struct HttpHeader {
    std::string name;
    std::string value;
};

// An answer to a request of a page (a file of the own origin, or an IPC call).
struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::vector<HttpHeader> headers;
    std::string body;
};

// A request of a page to the IPC endpoint, as the engine delivers it.
struct IpcRequest {
    std::string command;           // the percent-decoded path after the endpoint's root
    std::string origin;            // the origin the engine reports for the requesting page
    std::string page_url;          // the URL of the requesting web view's page
    std::vector<HttpHeader> headers;
    std::string body;
    std::string content_type;
};

// A page's wish to show another address: a navigation of a frame of the window's page, or a
// new window. The engine does not say which frame navigates.
struct NavigationRequest {
    std::string url;
    bool new_window = false;
};

// The core's side of a native window: called by the backend on the loop thread.
struct NativeWindowCallbacks {
    // A request to close the window; returns true when a listener prevented the close.
    std::function<bool()> close_requested;
    std::function<void()> destroyed;
    std::function<void(bool focused)> focus_changed;
    std::function<void()> moved;
    std::function<void()> resized;
    // The window was maximised or restored, entered or left full screen, was minimised or
    // restored, shown or hidden.
    std::function<void()> state_changed;
    // Decides a navigation: true lets the frame follow it. The backend opens no new windows: for
    // one, the answer is not used.
    std::function<bool(const NavigationRequest& request)> navigation_requested;
    // The window's page of the own origin has finished loading: its scripts have run.
    std::function<void()> page_loaded;
};

// What a web view needs from the core at creation.
struct WebViewSetup {
    std::vector<std::string> init_scripts;  // injected into every page, in order, at document start
    std::string data_directory;             // web storage and cookies; empty for none kept
    std::string data_root;                  // the user's folder that holds it; the folders between are ours
    bool log_console = false;               // pages' console messages to standard error
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    virtual Result<void> show() = 0;  // maps the window; it takes the focus only when focusable
    virtual Result<void> hide() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> unmaximize() = 0;
    virtual Result<void> set_focus() = 0;  // gives the keyboard focus and raises the window
    virtual Result<void> start_dragging() = 0;
    virtual Result<void> set_title(const std::string& title) = 0;
    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_always_on_top(bool on) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> set_position(PhysicalPosition position) = 0;
    virtual Result<void> set_fullscreen(bool on) = 0;
    // Destroys the native window without asking listeners.
    virtual void destroy() = 0;

    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_maximized() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_focused() = 0;
    virtual Result<bool> is_decorated() = 0;
    virtual Result<std::string> title() = 0;
    virtual Result<PhysicalSize> inner_size() = 0;
    virtual Result<PhysicalPosition> outer_position() = 0;
    virtual Result<double> scale_factor() = 0;
    // The window with its frame (title bar and borders), and the content area's origin on the
    // screen; by default those of a window without a frame.
    virtual Result<PhysicalSize> outer_size() { return inner_size(); }
    virtual Result<PhysicalPosition> inner_position() { return outer_position(); }
    virtual Result<bool> is_always_on_top() { return make_error("the window cannot tell whether it is kept on top"); }
    virtual Result<bool> is_enabled() { return true; }

    // The web view inside the content area (a menu bar may sit above it).
    virtual Result<PhysicalPosition> webview_position() { return PhysicalPosition{}; }
    virtual Result<PhysicalSize> webview_size() { return inner_size(); }
    // The engine's zoom level of the page (1 is 100 %).
    virtual Result<void> set_zoom(double) { return make_error("the web view cannot zoom"); }
    // Opens the engine's inspector, or closes it when open.
    virtual Result<void> toggle_devtools() { return make_error("the web view has no developer tools"); }
    // Shows the menu as the window's menu bar above the web view; none removes the bar. The
    // callback gets the id of a chosen item, on the loop thread.
    virtual Result<void> set_menu_bar(std::optional<std::vector<MenuNode>> menu, MenuChosen chosen) {
        (void)menu;
        (void)chosen;
        return make_error("the window cannot show a menu bar");
    }
    // Runs an editing command ("Copy", "Cut", "Paste", "SelectAll", "Undo", "Redo") in the page.
    virtual Result<void> run_editing_command(const std::string& name) {
        return make_error("the web view cannot run the editing command " + name);
    }
    // Shows the menu as a context menu at the point of the content area, else at the pointer.
    virtual Result<void> popup_menu(std::vector<MenuNode> menu, std::optional<PhysicalPosition> at, MenuChosen chosen) {
        (void)menu;
        (void)at;
        (void)chosen;
        return make_error("the window cannot show a context menu");
    }

    // Runs a script in the window's current page, when that page is of the application's own
    // origin (a page from elsewhere gets nothing); fire and forget.
    virtual void evaluate_script(const std::string& script) = 0;
    // True while the window's page is loading: a script evaluated now would reach the page
    // before it listens, or the document it replaces. A backend without pages never loads.
    virtual bool page_loading() const { return false; }
};

// What a tray icon shows.
struct TraySetup {
    std::string id;
    std::string tooltip;
    std::optional<Image> icon;
    std::vector<MenuItem> menu;
    std::vector<MenuNode> menu_tree;  // in place of `menu` when not empty: checks, separators, submenus
    bool menu_on_left_click = true;
};

// The core's side of a tray icon: called by the backend on the loop thread.
struct NativeTrayCallbacks {
    std::function<void(const TrayIconEvent& event)> icon_event;
    std::function<void(const std::string& item_id)> menu_event;
};

// A tray icon; destroying it removes the icon.
class NativeTray {
public:
    virtual ~NativeTray() = default;
    virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
    // Later changes of what the icon shows; menu events then name the new menu's items.
    virtual Result<void> set_menu(std::vector<MenuNode> menu) {
        (void)menu;
        return make_error("the tray icon cannot change its menu");
    }
    virtual Result<void> set_icon(std::optional<Image> icon) {
        (void)icon;
        return make_error("the tray icon cannot change its image");
    }
    virtual Result<void> set_visible(bool visible) {
        (void)visible;
        return make_error("the tray icon cannot be hidden");
    }
    virtual Result<void> set_menu_on_left_click(bool on) {
        (void)on;
        return make_error("the tray icon cannot change what a left click does");
    }
};

// Handlers the core installs on the backend before the loop runs.
struct BackendHandlers {
    // Answers a request for a file of the own origin; the argument is the path with its query.
    std::function<HttpResponse(const std::string& path_and_query)> asset;
    // Answers an IPC request of the window with this label.
    std::function<void(const std::string& label, IpcRequest request,
                       std::function<void(HttpResponse)> respond)>
        ipc;
};

class Backend {
public:
    virtual ~Backend() = default;

    // Installs the handlers for the own origin and the IPC endpoint. Called once, before any window.
    virtual void set_handlers(BackendHandlers handlers) = 0;

    virtual Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config,
                                                                const WebViewSetup& setup,
                                                                NativeWindowCallbacks callbacks) = 0;

    // Runs the event loop on the calling thread; on_start runs as its first event. Returns the
    // code given to quit(), or 0 when the loop was stopped by a termination signal.
    virtual int run(std::function<void()> on_start) = 0;
    virtual void quit(int code) = 0;

    // Posts a task to the loop thread; safe from any thread.
    virtual void post(std::function<void()> task) = 0;
    virtual bool on_loop_thread() const = 0;

    // The monitor holding the desktop's origin (else the primary one), or none.
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    // Every monitor that is present; by default the primary one alone.
    virtual Result<std::vector<Monitor>> available_monitors();
    // The pointer's position on the desktop.
    virtual Result<PhysicalPosition> cursor_position() { return make_error("the pointer's position is not known"); }
    // The desktop's colour theme: "light" or "dark".
    virtual Result<std::string> theme() { return std::string("light"); }

    virtual void set_default_icon(const Image& icon) = 0;

    // Adds a tray icon; by default the linked platform's (create_platform_tray).
    virtual Result<std::unique_ptr<NativeTray>> create_tray(const TraySetup& setup, NativeTrayCallbacks callbacks);
};

// The linked platform's tray icon, kept apart from its windows (GTK: a StatusNotifierItem on
// the session bus). Loop thread.
Result<std::unique_ptr<NativeTray>> create_platform_tray(const TraySetup& setup, NativeTrayCallbacks callbacks);

inline Result<std::vector<Monitor>> Backend::available_monitors() {
    auto primary = primary_monitor();
    if (!primary) return primary.error();
    if (!*primary) return std::vector<Monitor>{};
    return std::vector<Monitor>{**primary};
}

inline Result<std::unique_ptr<NativeTray>> Backend::create_tray(const TraySetup& setup, NativeTrayCallbacks callbacks) {
    return create_platform_tray(setup, std::move(callbacks));
}

// The system's large-icon size in pixels, as the platform reports it (may be 0 or less). Safe
// from any thread, before any backend exists.
int system_large_icon_size();

// The backend the linked platform library provides (GTK for the program, headless for tests).
Result<std::unique_ptr<Backend>> create_default_backend();

}  // namespace fw
