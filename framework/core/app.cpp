/*
 * Carries window operations, events and start-up work between callers, the native windows, the
 * pages and the plugins. Window and AppHandle are handles over a shared WindowEntry or AppState
 * and pass most work on through the state's on_loop. The registry lock guards the lists of
 * windows, listeners and trays, and is released before handlers or page scripts run. An entry can
 * outlive its window, so a null native part marks a window that is gone. Events for a page that is
 * still loading wait in its entry until the page has loaded.
 */
#include "app.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <unistd.h>

#include "app_state.hpp"
#include "js.hpp"
#include "paths.hpp"

namespace fw {

namespace detail {

// An entry whose window is gone may still be in the list, so a matching label is not enough. The
// result keeps the entry alive but not its window: check native again before use.
std::shared_ptr<WindowEntry> AppState::find_window(std::string_view label) const {
    std::lock_guard lock(registry_lock);
    for (const auto& w : windows)
        if (w->label == label && w->native) return w;
    return nullptr;
}

void AppState::hand_run_event(const RunEvent& event) {
    AppHandle handle(shared_from_this());
    for (auto& plugin : plugins) plugin->on_event(handle, event);
}

// Plugins hear the event first, then the listeners, all before this returns. A CloseRequested
// points to a flag in the caller's frame, so a handler must not keep it.
void AppState::window_event(const std::shared_ptr<WindowEntry>& entry, const WindowEvent& event) {
    Window window(entry);
    for (auto& plugin : plugins) plugin->on_window_event(window, event);
    for (auto& listener : window_listeners) listener(window, event);
}

void AppState::deliver_to_listeners(const Event& event) {
    // The handlers are copied so that one may call listen or unlisten without changing the list
    // being walked. One removed meanwhile can therefore still get this event.
    std::vector<std::function<void(const Event&)>> matching;
    {
        std::lock_guard lock(registry_lock);
        for (const auto& l : listeners)
            if (l.event == event.name) matching.push_back(l.handler);
    }
    for (auto& handler : matching) handler(event);
}

void AppState::clean_up() {
    // TrayIcon handles may outlive the registry; the native icons go now, outside the lock.
    std::vector<std::unique_ptr<NativeTray>> gone_trays;
    std::vector<std::shared_ptr<WindowEntry>> targets;
    {
        std::lock_guard lock(registry_lock);
        // Moving the native part out leaves null in the entry, which is what a TrayIcon handle
        // still held will find.
        for (auto& t : trays) gone_trays.push_back(std::move(t->native));
        trays.clear();
        targets = windows;
    }
    gone_trays.clear();
    // The windows are only hidden, not destroyed, and one that fails to hide does not stop the
    // rest.
    for (auto& w : targets)
        if (w->native) (void)w->native->hide();
}

namespace {
// Enough for what start-up sends before the first page has loaded; the oldest go first.
constexpr std::size_t kMaxHeldEvents = 64;
}  // namespace

// The chained && makes the script do nothing on a page of another origin or one without the IPC
// object. Invalid UTF-8 in the payload is replaced instead of making the dump throw. A held event
// passes true as a third argument, so the page can tell it from a live one.
void AppState::dispatch_to_page(const std::shared_ptr<WindowEntry>& entry, const std::string& event,
                                const nlohmann::json& payload, bool held) {
    if (!entry->native) return;
    if (entry->native->page_loading()) {
        // With 64 events waiting, the 65th pushes out the first, and the other 63 keep their
        // order.
        if (entry->held_events.size() >= kMaxHeldEvents) entry->held_events.erase(entry->held_events.begin());
        entry->held_events.emplace_back(event, payload);
        return;
    }
    // The payload is JSON text, which is also a JavaScript expression once U+2028/U+2029 are
    // escaped; the dump escapes every non-ASCII character. The script checks the origin of the
    // document it runs in, which a page cannot forge: it may have changed since it was sent.
    std::string script = "location.origin===" + js_string_literal(kOwnOrigin) +
                         "&&window.__SHELL_IPC__&&window.__SHELL_IPC__.event(" + js_string_literal(event) + "," +
                         payload.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
                         (held ? ",true)" : ")");
    entry->native->evaluate_script(script);
}

void AppState::deliver_held_events(const std::shared_ptr<WindowEntry>& entry) {
    // The page's listeners may still be on their way: a held event waits in the page for one.
    auto held = std::exchange(entry->held_events, {});
    for (auto& [event, payload] : held) dispatch_to_page(entry, event, payload, true);
}

// The order matters: windows first, then the setup hook, which can therefore look them up, and
// Ready last. A window or hook that fails ends the process through _exit, which runs no
// destructors or exit handlers.
void AppState::create_windows_and_setup() {
    auto self = shared_from_this();
    WebViewSetup setup_scripts;
    // The IPC script is put in first, so the plugins' scripts follow it in the list.
    setup_scripts.init_scripts.push_back(ipc_script);
    // Without an identifier both data paths stay unset; with "app" the directory is the data root
    // followed by "/app/webview".
    if (!context.config.identifier.empty()) {
        setup_scripts.data_root = user_data_dir();
        setup_scripts.data_directory = setup_scripts.data_root + "/" + context.config.identifier + "/webview";
    }
    // Developers may see the pages' console on standard error.
    const char* console = std::getenv("WEBVIEW_LOG_CONSOLE");
    // Unset, empty and exactly "0" leave the log off; any other text, even "false", turns it on.
    setup_scripts.log_console = console && *console && std::string_view(console) != "0";
    for (auto& plugin : plugins)
        for (auto& s : plugin->init_scripts()) setup_scripts.init_scripts.push_back(std::move(s));

    for (const auto& config : context.config.windows) {
        if (!config.create) continue;
        auto entry = std::make_shared<WindowEntry>();
        entry->label = config.label;
        entry->app = self;
        // The entry will own the native window that these callbacks are made for. Strong pointers
        // captured in them could form a cycle that keeps both alive, so each callback locks weak
        // ones and does nothing when either is gone.
        std::weak_ptr<WindowEntry> weak = entry;
        std::weak_ptr<AppState> weak_app = self;
        NativeWindowCallbacks callbacks;
        // True means that a handler prevented the close.
        callbacks.close_requested = [weak, weak_app] {
            auto e = weak.lock();
            auto app = weak_app.lock();
            if (!e || !app) return false;
            bool prevented = false;
            app->window_event(e, CloseRequested(&prevented));
            return prevented;
        };
        callbacks.destroyed = [weak, weak_app] {
            auto e = weak.lock();
            auto app = weak_app.lock();
            if (!e || !app) return;
            // Handlers run while native is still set. It is then moved out under the lock, so
            // find_window stops returning the entry, and the object itself is destroyed on leaving
            // the callback, after the resources and with the lock released.
            app->window_event(e, Destroyed{});
            std::unique_ptr<NativeWindow> gone;
            {
                std::lock_guard lock(app->registry_lock);
                gone = std::move(e->native);
            }
            // What the page made goes with it: its tray icons leave the tray.
            e->resources.clear();
        };
        callbacks.focus_changed = [weak, weak_app](bool focused) {
            if (auto e = weak.lock(); e)
                if (auto app = weak_app.lock(); app) app->window_event(e, Focused{focused});
        };
        callbacks.moved = [weak, weak_app] {
            if (auto e = weak.lock(); e)
                if (auto app = weak_app.lock(); app) app->window_event(e, Moved{});
        };
        callbacks.resized = [weak, weak_app] {
            if (auto e = weak.lock(); e)
                if (auto app = weak_app.lock(); app) app->window_event(e, Resized{});
        };
        callbacks.state_changed = [weak, weak_app] {
            if (auto e = weak.lock(); e)
                if (auto app = weak_app.lock(); app) app->window_event(e, StateChanged{});
        };
        callbacks.navigation_requested = [weak, weak_app](const NavigationRequest& request) {
            auto e = weak.lock();
            auto app = weak_app.lock();
            // A request is refused when the window's entry or the application state no longer
            // exists.
            return e && app && app->decide_navigation(e, request);
        };
        callbacks.page_loaded = [weak, weak_app] {
            if (auto e = weak.lock(); e)
                if (auto app = weak_app.lock(); app) app->deliver_held_events(e);
        };
        auto native = backend->create_window(config, setup_scripts, std::move(callbacks));
        if (!native) {
            std::fprintf(stderr, "Failed to setup app: %s\n", native.error().message.c_str());
            std::fflush(stderr);
            _exit(1);
        }
        // Set before the entry joins the list, so a reader of the list does not meet it without
        // its window.
        entry->native = std::move(native).value();
        {
            std::lock_guard lock(registry_lock);
            windows.push_back(entry);
        }
        Window window(entry);
        // The window is registered by now, so a plugin can already find it by its label.
        for (auto& plugin : plugins) plugin->on_window_created(window);
    }

    if (setup) {
        auto result = setup(*app);
        if (!result) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         result.error().message.c_str());
            std::fflush(stderr);
            _exit(1);
        }
    }
    hand_run_event(Ready{});
}

}  // namespace detail

namespace {

Error window_gone() { return make_error("window not found"); }

// Runs f on the native window inside on_loop and returns its result; callers rely on that wait
// when they capture arguments by reference. The native part is tested inside the task, since the
// window may go between the call and its turn. A missing state gives the same error as a missing
// window.
template <typename R, typename F>
Result<R> with_native(const std::shared_ptr<detail::WindowEntry>& entry, F&& f) {
    auto app = entry->app.lock();
    if (!app) return window_gone();
    return app->on_loop([&]() -> Result<R> {
        if (!entry->native) return window_gone();
        return f(*entry->native);
    });
}

}  // namespace

const std::string& Window::label() const { return m_entry->label; }
AppHandle Window::app_handle() const { return AppHandle(m_entry->app.lock()); }

// For operations without arguments: the lambda captures nothing, and the second parameter names
// the native method. Those that take a value are written out below.
#define FW_WINDOW_OP(name, call)                                                              \
    Result<void> Window::name() const {                                                       \
        return with_native<void>(m_entry, [](NativeWindow& n) { return n.call(); });         \
    }
FW_WINDOW_OP(show, show)
FW_WINDOW_OP(hide, hide)
FW_WINDOW_OP(minimize, minimize)
FW_WINDOW_OP(unminimize, unminimize)
FW_WINDOW_OP(maximize, maximize)
FW_WINDOW_OP(unmaximize, unmaximize)
FW_WINDOW_OP(set_focus, set_focus)
FW_WINDOW_OP(start_dragging, start_dragging)
#undef FW_WINDOW_OP

#define FW_WINDOW_QUERY(type, name)                                                           \
    Result<type> Window::name() const {                                                       \
        return with_native<type>(m_entry, [](NativeWindow& n) { return n.name(); });         \
    }
FW_WINDOW_QUERY(bool, is_visible)
FW_WINDOW_QUERY(bool, is_maximized)
FW_WINDOW_QUERY(bool, is_fullscreen)
FW_WINDOW_QUERY(bool, is_minimized)
FW_WINDOW_QUERY(bool, is_focused)
FW_WINDOW_QUERY(bool, is_decorated)
FW_WINDOW_QUERY(std::string, title)
FW_WINDOW_QUERY(PhysicalSize, inner_size)
FW_WINDOW_QUERY(PhysicalPosition, outer_position)
FW_WINDOW_QUERY(double, scale_factor)
#undef FW_WINDOW_QUERY

Result<void> Window::toggle_maximize() const {
    // Query and change share one task, so no other loop work comes between them. If the query
    // fails, its error is returned and the window is left as it is.
    return with_native<void>(m_entry, [](NativeWindow& n) -> Result<void> {
        auto maximized = n.is_maximized();
        if (!maximized) return maximized.error();
        return *maximized ? n.unmaximize() : n.maximize();
    });
}

Result<void> Window::set_title(const std::string& title) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_title(title); });
}
Result<void> Window::set_decorations(bool on) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_decorations(on); });
}
Result<void> Window::set_always_on_top(bool on) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_always_on_top(on); });
}
Result<void> Window::set_size(PhysicalSize size) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_inner_size(size); });
}
Result<void> Window::set_position(PhysicalPosition position) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_position(position); });
}
Result<void> Window::set_fullscreen(bool on) const {
    return with_native<void>(m_entry, [&](NativeWindow& n) { return n.set_fullscreen(on); });
}
Result<void> Window::eval(const std::string& script) const {
    // Success means that the script was handed over, not that it ran without an error.
    return with_native<void>(m_entry, [&](NativeWindow& n) -> Result<void> {
        n.evaluate_script(script);
        return {};
    });
}

// Asks the handlers before destroying, as the native close request does; a prevented close still
// returns success.
Result<void> Window::close() const {
    auto app = m_entry->app.lock();
    if (!app) return window_gone();
    // A handler may drop the last handle to this window, so a copy keeps the entry alive until the
    // task is done.
    auto entry = m_entry;
    return app->on_loop([&]() -> Result<void> {
        if (!entry->native) return window_gone();
        bool prevented = false;
        app->window_event(entry, CloseRequested(&prevented));
        // Native is tested again because a handler may itself have closed the window.
        if (!prevented && entry->native) entry->native->destroy();
        return {};
    });
}

// Only ASCII letters, digits and four marks pass, whatever the locale: "sync:done/1" is valid,
// while "sync.done", "a b" and the empty name are not.
bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<Window> AppHandle::get_webview_window(std::string_view label) const {
    auto entry = m_state->find_window(label);
    if (!entry) return std::nullopt;
    return Window(entry);
}

std::vector<Window> AppHandle::webview_windows() const {
    std::vector<Window> out;
    std::lock_guard lock(m_state->registry_lock);
    for (const auto& w : m_state->windows)
        if (w->native) out.emplace_back(w);
    return out;
}

// Sends to the page of each window, then to the native listeners. The only error is a bad name:
// with no window open, or a page still loading, the call still succeeds.
Result<void> AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
    if (!is_valid_event_name(event))
        return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    auto state = m_state;
    std::string name(event);
    state->on_loop([&] {
        std::vector<std::shared_ptr<detail::WindowEntry>> targets;
        {
            std::lock_guard lock(state->registry_lock);
            // Copied so that the lock is free while scripts are sent and listeners run.
            targets = state->windows;
        }
        for (const auto& w : targets) state->dispatch_to_page(w, name, payload);
        state->deliver_to_listeners(Event{name, payload});
    });
    return {};
}

Result<void> AppHandle::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const {
    if (!is_valid_event_name(event))
        return make_error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    auto state = m_state;
    std::string name(event);
    std::string target(label);
    state->on_loop([&] {
        // The label limits only which page gets the event. Native listeners hear it in either
        // case, even when no window has that label.
        if (auto w = state->find_window(target)) state->dispatch_to_page(w, name, payload);
        state->deliver_to_listeners(Event{name, payload});
    });
    return {};
}

// The name is not checked here; one that is_valid_event_name refuses cannot be reached through
// emit. Keep the returned id, as unlisten needs it.
std::uint64_t AppHandle::listen(std::string event, std::function<void(const Event&)> handler) const {
    std::uint64_t id = m_state->next_listener_id++;
    std::lock_guard lock(m_state->registry_lock);
    m_state->listeners.push_back({id, std::move(event), std::move(handler)});
    return id;
}

// An unknown id does nothing.
void AppHandle::unlisten(std::uint64_t id) const {
    std::lock_guard lock(m_state->registry_lock);
    std::erase_if(m_state->listeners, [id](const detail::NativeListener& l) { return l.id == id; });
}

// False means that the loop is not running and nothing was done. Otherwise the plugins hear
// ExitRequested before the backend quits; off the loop thread this returns before that has
// happened, so the task holds its own copy of the state.
bool AppHandle::exit(int code) const {
    if (!m_state->loop_running) return false;
    auto state = m_state;
    run_on_main_thread([state, code] {
        state->hand_run_event(ExitRequested{code});
        state->backend->quit(code);
    });
    return true;
}

void AppHandle::clean_up() const {
    auto state = m_state;
    state->on_loop([&] { state->clean_up(); });
}

// On the loop thread the task has finished when this returns; from another thread it is only
// queued, so it must own what it captures.
void AppHandle::run_on_main_thread(std::function<void()> task) const {
    if (m_state->backend->on_loop_thread()) task();
    else m_state->backend->post(std::move(task));
}

Result<std::optional<Monitor>> AppHandle::primary_monitor() const {
    auto state = m_state;
    return state->on_loop([&] { return state->backend->primary_monitor(); });
}

Result<std::vector<Monitor>> AppHandle::available_monitors() const {
    auto state = m_state;
    return state->on_loop([&] { return state->backend->available_monitors(); });
}

// Finds nothing after clean_up, which empties the list, though a handle obtained earlier still
// exists.
std::optional<TrayIcon> AppHandle::tray_by_id(std::string_view id) const {
    std::lock_guard lock(m_state->registry_lock);
    for (const auto& t : m_state->trays)
        if (t->id == id) return TrayIcon(t);
    return std::nullopt;
}

// This and the next three return references into the state's context, good only while something
// keeps that state alive.
const std::optional<Image>& AppHandle::default_window_icon() const { return m_state->context.default_window_icon; }
const Config& AppHandle::config() const { return m_state->context.config; }
const PackageInfo& AppHandle::package_info() const { return m_state->context.package_info; }
const Context& AppHandle::context() const { return m_state->context; }

}  // namespace fw
