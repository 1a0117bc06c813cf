/*
 * Simulates windows and tray icons by keeping them as plain records in memory, with no real
 * desktop behind them. A window call goes through the backend's record(), which logs it and may
 * return a failure set beforehand, and then changes the window's WindowState; some getters read
 * the record directly. In the other direction, the std::function hooks stored in a record call the
 * callbacks the core passed at creation, as user or window manager events would. The backend owns
 * the records while the caller owns the window and tray objects, so a record can still be
 * inspected after its object is gone. run() calls the start function and the body, then drains the
 * task queue on the calling thread.
 */
#include "headless.hpp"

#include <cmath>

namespace fw::headless {
namespace {

// Holds references to the backend and to a record the backend owns, so both must outlive the
// window. The hooks it installs in the record capture this, which is why destroy() has to replace
// them before the object is released.
class HeadlessWindow final : public NativeWindow {
public:
    HeadlessWindow(HeadlessBackend& backend, WindowState& state, NativeWindowCallbacks callbacks)
        : m_backend(backend), m_state(state), m_callbacks(std::move(callbacks)) {
        m_state.request_close = [this] { close_as_user(); };
        m_state.fire_moved = [this] { notify(m_callbacks.moved); };
        m_state.fire_resized = [this] { notify(m_callbacks.resized); };
        m_state.fire_state_changed = [this] { notify(m_callbacks.state_changed); };
        m_state.finish_loading = [this] {
            m_state.loading = false;
            notify(m_callbacks.page_loaded);
        };
        // Without a navigation callback the answer is false, so the window does not follow the
        // address.
        m_state.navigate = [this](const NavigationRequest& request) {
            return m_callbacks.navigation_requested && m_callbacks.navigation_requested(request);
        };
    }

    Result<void> show() override {
        // The operation is recorded before the state changes, so a failure set for "label:show"
        // leaves the record as it was, though the attempt is still logged. The other operations
        // that begin this way follow the same order.
        FW_TRY(op("show"));
        m_state.visible = true;
        if (m_state.config.focusable) m_state.focused = true;
        return {};
    }
    Result<void> hide() override {
        FW_TRY(op("hide"));
        m_state.visible = false;
        // A hidden window can't hold the focus; show() gives it back only if the window is
        // focusable.
        m_state.focused = false;
        return {};
    }
    Result<void> minimize() override {
        FW_TRY(op("minimize"));
        m_state.minimized = true;
        return {};
    }
    Result<void> unminimize() override {
        FW_TRY(op("unminimize"));
        m_state.minimized = false;
        return {};
    }
    Result<void> maximize() override {
        FW_TRY(op("maximize"));
        m_state.maximized = true;
        return {};
    }
    Result<void> unmaximize() override {
        FW_TRY(op("unmaximize"));
        m_state.maximized = false;
        return {};
    }
    Result<void> set_focus() override {
        FW_TRY(op("set_focus"));
        // On a hidden or unfocusable window the call still succeeds, but the focus flag stays
        // unchanged.
        if (m_state.config.focusable && m_state.visible) m_state.focused = true;
        return {};
    }
    Result<void> start_dragging() override { return op("start_dragging"); }
    Result<void> set_title(const std::string& title) override {
        FW_TRY(op("set_title", title));
        m_state.title = title;
        return {};
    }
    Result<void> set_decorations(bool on) override {
        FW_TRY(op("set_decorations", on ? "true" : "false"));
        m_state.decorated = on;
        return {};
    }
    Result<void> set_always_on_top(bool on) override {
        FW_TRY(op("set_always_on_top", on ? "true" : "false"));
        m_state.always_on_top = on;
        return {};
    }
    Result<void> set_inner_size(PhysicalSize size) override {
        FW_TRY(op("set_inner_size", std::to_string(size.width) + "x" + std::to_string(size.height)));
        m_state.size = size;
        return {};
    }
    Result<void> set_position(PhysicalPosition position) override {
        FW_TRY(op("set_position", std::to_string(position.x) + "," + std::to_string(position.y)));
        m_state.position = position;
        return {};
    }
    Result<void> set_fullscreen(bool on) override {
        FW_TRY(op("set_fullscreen", on ? "true" : "false"));
        m_state.fullscreen = on;
        return {};
    }
    void destroy() override {
        // A second call does nothing, so the log gets one destroy entry and the destroyed callback
        // runs at most once.
        if (m_state.destroyed) return;
        (void)op("destroy");
        // Set before the callback below, so that a destroy() made from inside it returns at once.
        m_state.destroyed = true;
        m_state.visible = false;
        // This hook becomes empty, so callers must test it before calling. The others become
        // functions that do nothing and can still be called; navigate then refuses every request.
        m_state.request_close = nullptr;
        m_state.fire_moved = m_state.fire_resized = m_state.fire_state_changed = m_state.finish_loading = [] {};
        m_state.navigate = [](const NavigationRequest&) { return false; };
        if (m_callbacks.destroyed) m_callbacks.destroyed();  // releases this object
    }

    Result<bool> is_visible() override {
        FW_TRY(op("is_visible"));
        return m_state.visible;
    }
    Result<bool> is_maximized() override {
        FW_TRY(op("is_maximized"));
        return m_state.maximized;
    }
    Result<bool> is_fullscreen() override {
        FW_TRY(op("is_fullscreen"));
        return m_state.fullscreen;
    }
    Result<bool> is_minimized() override {
        FW_TRY(op("is_minimized"));
        return m_state.minimized;
    }
    Result<bool> is_focused() override {
        FW_TRY(op("is_focused"));
        return m_state.focused;
    }
    Result<bool> is_decorated() override {
        FW_TRY(op("is_decorated"));
        return m_state.decorated;
    }
    // This getter and the size, position, scale, always-on-top and enabled ones read the record
    // without op(), so they leave no log entry and can't be made to fail.
    Result<std::string> title() override { return m_state.title; }
    Result<PhysicalSize> inner_size() override { return m_state.size; }
    Result<PhysicalPosition> outer_position() override { return m_state.position; }
    Result<double> scale_factor() override { return 1.0; }
    Result<PhysicalSize> outer_size() override {
        // Adds the frame to the content size: 800x600 with left 1, right 1, top 30 and bottom 1
        // gives 802x631.
        const auto& f = m_state.frame;
        return PhysicalSize{m_state.size.width + f.left + f.right, m_state.size.height + f.top + f.bottom};
    }
    Result<PhysicalPosition> inner_position() override {
        // The record's position is the outer corner. The frame's unsigned widths are cast to
        // signed so that a window at a negative position, left of the origin, does not wrap: x -10
        // with a left frame of 1 gives -9.
        return PhysicalPosition{m_state.position.x + static_cast<std::int32_t>(m_state.frame.left),
                                m_state.position.y + static_cast<std::int32_t>(m_state.frame.top)};
    }
    Result<bool> is_always_on_top() override { return m_state.always_on_top; }
    Result<bool> is_enabled() override { return m_state.enabled; }
    Result<void> set_zoom(double level) override {
        // std::to_string prints six decimals, so a level of 1.5 is logged as "set_zoom 1.500000".
        FW_TRY(op("set_zoom", std::to_string(level)));
        m_state.zoom = level;
        return {};
    }
    Result<void> toggle_devtools() override {
        FW_TRY(op("toggle_devtools"));
        m_state.devtools_open = !m_state.devtools_open;
        return {};
    }
    Result<void> set_menu_bar(std::optional<std::vector<MenuNode>> menu, MenuChosen chosen) override {
        FW_TRY(op("set_menu_bar"));
        m_state.menu_bar = std::move(menu);
        // Kept beside the menu so that a test can call it to act as the user choosing an item.
        m_state.menu_bar_chosen = std::move(chosen);
        return {};
    }
    Result<void> run_editing_command(const std::string& name) override { return op("run_editing_command", name); }
    Result<void> popup_menu(std::vector<MenuNode> menu, std::optional<PhysicalPosition> at, MenuChosen chosen) override {
        FW_TRY(op("popup_menu"));
        m_state.popup = std::move(menu);
        m_state.popup_at = at;
        m_state.popup_chosen = std::move(chosen);
        return {};
    }
    bool page_loading() const override { return m_state.loading; }
    // Scripts are only collected in order; nothing runs them and no log entry is made.
    void evaluate_script(const std::string& script) override { m_state.scripts.push_back(script); }

private:
    // Asks the core first; without a close_requested callback nothing prevents the close.
    // destroy() may release this object, so no member may be used after it.
    void close_as_user() {
        bool prevented = m_callbacks.close_requested ? m_callbacks.close_requested() : false;
        if (!prevented) destroy();
    }

    void notify(const std::function<void()>& callback) {
        if (callback) callback();
    }

    // Ties the operation to this window's label, which forms the first half of the log entry and
    // of the failure key.
    Result<void> op(const char* name, const std::string& detail = {}) {
        return m_backend.record(m_state.config.label, name, detail);
    }

    HeadlessBackend& m_backend;
    WindowState& m_state;
    NativeWindowCallbacks m_callbacks;
};

class HeadlessTray final : public NativeTray {
public:
    HeadlessTray(TrayState& state, NativeTrayCallbacks callbacks) : m_state(state), m_callbacks(std::move(callbacks)) {
        m_state.fire_icon_event = [this](const TrayIconEvent& e) {
            if (m_callbacks.icon_event) m_callbacks.icon_event(e);
        };
        m_state.fire_menu_event = [this](const std::string& id) {
            if (m_callbacks.menu_event) m_callbacks.menu_event(id);
        };
    }
    // The record stays in the backend, marked as removed. Its hooks are replaced because the old
    // ones capture this object, and a test may still fire them.
    ~HeadlessTray() override {
        m_state.removed = true;
        m_state.fire_icon_event = [](const TrayIconEvent&) {};
        m_state.fire_menu_event = [](const std::string&) {};
    }
    Result<void> set_tooltip(const std::string& tooltip) override {
        m_state.setup.tooltip = tooltip;
        return {};
    }
    Result<void> set_menu(std::vector<MenuNode> menu) override {
        m_state.setup.menu_tree = std::move(menu);
        return {};
    }
    Result<void> set_icon(std::optional<Image> icon) override {
        m_state.setup.icon = std::move(icon);
        return {};
    }
    Result<void> set_visible(bool visible) override {
        m_state.visible = visible;
        return {};
    }
    Result<void> set_menu_on_left_click(bool on) override {
        m_state.setup.menu_on_left_click = on;
        return {};
    }

private:
    TrayState& m_state;
    NativeTrayCallbacks m_callbacks;
};

}  // namespace

// Until run() is called, the constructing thread counts as the loop thread. The default monitor's
// work area is 40 pixels shorter than its full height.
HeadlessBackend::HeadlessBackend() : m_loop_thread(std::this_thread::get_id()) {
    Monitor m;
    m.name = "headless";
    m.size = {1920, 1080};
    m.work_size = {1920, 1040};
    m_monitor = m;
}

WindowState* HeadlessBackend::window(const std::string& label) {
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

TrayState* HeadlessBackend::tray(const std::string& id) {
    // Searches from the newest, since an id can be used again after removal: with two trays
    // created as "main", the second is returned.
    for (auto it = m_trays.rbegin(); it != m_trays.rend(); ++it)
        if ((*it)->setup.id == id) return it->get();
    return nullptr;
}

Result<std::unique_ptr<NativeTray>> HeadlessBackend::create_tray(const TraySetup& setup, NativeTrayCallbacks callbacks) {
    if (m_tray_failure) return make_error(*m_tray_failure);
    auto state = std::make_unique<TrayState>();
    state->setup = setup;
    // Refers to the record itself, not to the unique_ptr, so it stays valid when the pointer moves
    // into the vector and when the vector grows.
    auto& ref = *state;
    m_trays.push_back(std::move(state));
    return std::unique_ptr<NativeTray>(new HeadlessTray(ref, std::move(callbacks)));
}

Result<void> HeadlessBackend::record(const std::string& label, const std::string& op, const std::string& detail) {
    // The failure key leaves out the detail: resizing "toast" to 300x80 logs "toast:set_inner_size
    // 300x80" but looks up "toast:set_inner_size". The entry is logged first, so failed attempts
    // show up too.
    std::string key = label + ":" + op;
    m_log.push_back(detail.empty() ? key : key + " " + detail);
    if (auto it = m_failures.find(key); it != m_failures.end()) return make_error(it->second);
    return {};
}

Result<std::unique_ptr<NativeWindow>> HeadlessBackend::create_window(const WindowConfig& config, const WebViewSetup& setup,
                                                                     NativeWindowCallbacks callbacks) {
    // Checked before anything is stored, so a failed creation leaves neither a record nor a log
    // entry.
    if (auto it = m_create_failures.find(config.label); it != m_create_failures.end()) return make_error(it->second);
    auto state = std::make_unique<WindowState>();
    state->config = config;
    state->title = config.title;
    state->decorated = config.decorations;
    state->always_on_top = config.always_on_top;
    // Rounds to the nearest whole pixel, halves upward for positive sizes: 300.5 becomes 301. No
    // scaling is applied, which agrees with the fixed scale factor of 1.0.
    state->size = {static_cast<std::uint32_t>(std::lround(config.width)), static_cast<std::uint32_t>(std::lround(config.height))};
    state->visible = config.visible;
    state->focused = config.visible && config.focus && config.focusable;
    init_scripts = setup.init_scripts;
    auto& ref = *state;
    // Reusing a label frees the earlier record, so the earlier window and any pointer from
    // window() must no longer be in use.
    m_windows[config.label] = std::move(state);
    m_log.push_back(config.label + ":create");
    return std::unique_ptr<NativeWindow>(new HeadlessWindow(*this, ref, std::move(callbacks)));
}

int HeadlessBackend::run(std::function<void()> on_start) {
    m_loop_thread = std::this_thread::get_id();
    on_start();
    // The body is skipped if on_start already asked to quit.
    if (m_body && !m_quit) m_body();
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_queue_lock);
            // The loop ends once the queue is empty rather than waiting for more. quit() does not
            // cut it short: tasks already queued, and those they post, still run.
            if (m_queue.empty()) break;
            // The task is moved out and run after the lock is released, because post() takes the
            // same non-recursive mutex and a task that posts another would otherwise deadlock.
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
    }
    return m_quit ? m_quit_code : 0;
}

void HeadlessBackend::quit(int code) {
    // The first code wins: quit(3) followed by quit(0) makes run() return 3.
    if (m_quit) return;
    m_quit = true;
    m_quit_code = code;
}

void HeadlessBackend::post(std::function<void()> task) {
    std::lock_guard lock(m_queue_lock);
    m_queue.push_back(std::move(task));
}

Result<PhysicalPosition> HeadlessBackend::cursor_position() {
    if (!m_cursor) return make_error("the pointer's position is not known");
    return *m_cursor;
}

Result<std::optional<Monitor>> HeadlessBackend::primary_monitor() {
    // An error differs from having no monitor, which is a success holding an empty optional.
    if (m_monitor_error) return make_error(*m_monitor_error);
    return m_monitor;
}

Result<std::vector<Monitor>> HeadlessBackend::available_monitors() {
    if (m_monitor_error) return make_error(*m_monitor_error);
    // A list that was set counts even when it is empty; only without one does the base class
    // answer.
    if (m_monitors) return *m_monitors;
    return Backend::available_monitors();
}

std::pair<std::unique_ptr<HeadlessBackend>, HeadlessBackend*> make_backend() {
    auto backend = std::make_unique<HeadlessBackend>();
    // Taken before the move; it owns nothing and is valid only while the backend lives.
    auto* raw = backend.get();
    return {std::move(backend), raw};
}

}  // namespace fw::headless

namespace fw {
int system_large_icon_size() { return 32; }

// Always fails; in-memory trays come from HeadlessBackend::create_tray instead.
Result<std::unique_ptr<NativeTray>> create_platform_tray(const TraySetup&, NativeTrayCallbacks) {
    return make_error("no tray on the headless platform");
}

Result<std::unique_ptr<Backend>> create_default_backend() {
    return std::unique_ptr<Backend>(std::make_unique<headless::HeadlessBackend>());
}
}  // namespace fw
