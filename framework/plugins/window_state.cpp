// Window state: each window's size, position and state, restored when it is created, followed
// in memory while it lives, and written to a file in the identifier's settings folder only at
// the exit through the event loop.
#include "window_state.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>

#include "../core/files.hpp"
#include "../core/invoke.hpp"
#include "../core/json.hpp"
#include "../core/paths.hpp"
#include "plugins.hpp"

namespace fw::plugins {
namespace {

using Json = nlohmann::json;

template <typename T>
bool read_integer(const Json& entry, const char* name, T& out) {
    auto it = entry.find(name);
    if (it == entry.end()) return false;
    using Limits = std::numeric_limits<T>;
    if (it->is_number_unsigned()) {
        auto v = it->template get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (it->is_number_integer()) {
        auto v = it->template get<std::int64_t>();
        if (v < static_cast<std::int64_t>(Limits::min()) || v > static_cast<std::int64_t>(Limits::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    return false;
}

bool read_bool(const Json& entry, const char* name, bool& out) {
    auto it = entry.find(name);
    if (it == entry.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

std::optional<SavedWindow> read_entry(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    SavedWindow w;
    bool ok = read_integer(entry, "width", w.width) && read_integer(entry, "height", w.height) &&
              read_integer(entry, "x", w.x) && read_integer(entry, "y", w.y) &&
              read_integer(entry, "prev_x", w.prev_x) && read_integer(entry, "prev_y", w.prev_y) &&
              read_bool(entry, "maximized", w.maximized) && read_bool(entry, "visible", w.visible) &&
              read_bool(entry, "decorated", w.decorated) && read_bool(entry, "fullscreen", w.fullscreen);
    if (!ok) return std::nullopt;
    return w;
}

}  // namespace

SavedWindows parse_window_state(std::string_view text) {
    SavedWindows windows;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return windows;
    for (const auto& [label, entry] : parsed->items())
        if (auto w = read_entry(entry)) windows[label] = *w;
    return windows;
}

std::string serialize_window_state(const SavedWindows& windows) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [label, w] : windows) {
        out[label] = {{"width", w.width},         {"height", w.height},       {"x", w.x},
                      {"y", w.y},                 {"prev_x", w.prev_x},       {"prev_y", w.prev_y},
                      {"maximized", w.maximized}, {"visible", w.visible},     {"decorated", w.decorated},
                      {"fullscreen", w.fullscreen}};
    }
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

SavedWindows load_window_state(const std::string& path) {
    auto text = read_small_file(path, kMaxWindowStateFile);
    if (!text) return {};
    return parse_window_state(*text);
}

Result<void> save_window_state(const std::string& path, const SavedWindows& windows) {
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) FW_TRY(create_folders(path.substr(0, slash), 0700));
    return write_file_atomically(path, serialize_window_state(windows), 0600);
}

bool lies_on_a_monitor(PhysicalPosition position, PhysicalSize size, const std::vector<Monitor>& monitors) {
    const std::int64_t left = position.x, top = position.y;
    const std::int64_t right = left + std::max<std::int64_t>(size.width, 1) - 1;
    const std::int64_t bottom = top + std::max<std::int64_t>(size.height, 1) - 1;
    const std::pair<std::int64_t, std::int64_t> corners[] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (const auto& m : monitors) {
        const std::int64_t mx = m.position.x, my = m.position.y;
        for (const auto& [cx, cy] : corners)
            if (cx >= mx && cx < mx + std::int64_t{m.size.width} && cy >= my && cy < my + std::int64_t{m.size.height})
                return true;
    }
    return false;
}

namespace {

class WindowState final : public Plugin {
public:
    explicit WindowState(WindowStateOptions options) : m_options(std::move(options)) {}
    std::string name() const override { return "window-state"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json&) override {
        m_path = user_config_dir() + "/" + app.config().identifier + "/" + m_options.filename;
        m_windows = load_window_state(m_path);
        std::erase_if(m_windows, [this](const auto& entry) { return denied(entry.first); });
        return {};
    }

    void on_window_created(const Window& window) override {
        const std::string& label = window.label();
        if (denied(label)) return;
        m_followed.insert(label);
        const auto& skip = m_options.skip_initial_state;
        auto saved = m_windows.find(label);
        if (saved != m_windows.end()) {
            if (std::find(skip.begin(), skip.end(), label) == skip.end())
                (void)restore(window, saved->second, m_options.state_flags);
            return;
        }
        // A window seen for the first time starts from what it is now.
        follow(window, m_options.state_flags);
        if (window.show()) (void)window.set_focus();
    }

    // Only windows recorded at their creation are followed: the events that come while a window
    // is being built precede its restore.
    void on_window_event(const Window& window, const WindowEvent& event) override {
        if (m_exited || std::holds_alternative<Destroyed>(event) || std::holds_alternative<Focused>(event)) return;
        if (!m_followed.contains(window.label())) return;
        follow(window, m_options.state_flags);
    }

    void on_event(const AppHandle& app, const RunEvent& event) override {
        if (!std::holds_alternative<Exit>(event) || m_exited) return;
        m_exited = true;
        if (auto saved = save(app, m_options.state_flags); !saved)
            std::fprintf(stderr, "failed to save the window state: %s\n", saved.error().message.c_str());
    }

    bool invoke(Invoke& call) override {
        std::string_view command(call.command);
        command.remove_prefix(command.find('|') + 1);
        Result<void> done;
        if (command == "filename") {
            call.resolve(m_options.filename);
            return true;
        } else if (command == "save_window_state") {
            auto flags = call.arg_u32("flags");
            done = flags ? save(call.app, *flags) : flags.error();
        } else if (command == "restore_state") {
            auto label = call.arg_string("label");
            auto flags = call.arg_u32("flags");
            done = !label ? label.error() : !flags ? flags.error() : restore_by_label(call.app, *label, *flags);
        } else {
            return false;
        }
        done ? call.resolve(nullptr) : call.reject(done.error().message);
        return true;
    }

private:
    bool denied(const std::string& label) const {
        const auto& list = m_options.denylist;
        return std::find(list.begin(), list.end(), label) != list.end();
    }

    // Takes the window's present state into the record. The size and the position before
    // maximising are those of the window in its normal state: a maximised, full-screen or
    // minimised window keeps the ones it had before. A hidden window keeps all it had when shown.
    //
    // The place is asked before the state: a window manager sets the maximised state before it
    // moves the window, so a state asked afterwards that is still normal belongs to a place
    // that is too.
    void follow(const Window& window, std::uint32_t flags) {
        SavedWindow& state = m_windows[window.label()];
        auto position = window.outer_position();
        auto size = window.inner_size();
        auto visible = window.is_visible();
        if (!visible) return;
        if (flags & kStateVisible) state.visible = *visible;
        if (!*visible) return;
        auto maximized = window.is_maximized();
        auto fullscreen = window.is_fullscreen();
        auto minimized = window.is_minimized();
        if (!maximized || !fullscreen || !minimized) return;
        // A window whose restore asked to maximise it or make it full screen keeps showing the
        // place and size it was created with until the window manager has done so: those are
        // not its normal ones.
        if (m_awaiting.contains(window.label())) {
            if (!*maximized && !*fullscreen) return;
            m_awaiting.erase(window.label());
        }
        const bool normal = !*maximized && !*fullscreen && !*minimized;
        if (flags & kStateMaximized) state.maximized = *maximized;
        if (flags & kStateFullscreen) state.fullscreen = *fullscreen;
        if (flags & kStateDecorations)
            if (auto decorated = window.is_decorated()) state.decorated = *decorated;
        if ((flags & kStatePosition) && position && !*minimized) {
            state.x = position->x;
            state.y = position->y;
            if (normal) {
                state.prev_x = position->x;
                state.prev_y = position->y;
            }
        }
        if ((flags & kStateSize) && size && normal) {
            state.width = size->width;
            state.height = size->height;
        }
    }

    // Each step only when the one before it succeeded. A position that would put the window on
    // no present monitor is not applied; the window stays where its configuration put it.
    Result<void> restore(const Window& window, const SavedWindow& state, std::uint32_t flags) {
        if (flags & kStatePosition) {
            PhysicalPosition at = state.maximized ? PhysicalPosition{state.prev_x, state.prev_y}
                                                  : PhysicalPosition{state.x, state.y};
            PhysicalSize size{state.width, state.height};
            if (!(flags & kStateSize)) {
                auto current = window.inner_size();
                if (!current) return current.error();
                size = *current;
            }
            auto monitors = window.app_handle().available_monitors();
            if (!monitors) return monitors.error();
            if (lies_on_a_monitor(at, size, *monitors)) FW_TRY(window.set_position(at));
        }
        if (flags & kStateSize) FW_TRY(window.set_size({state.width, state.height}));
        if ((flags & kStateMaximized) && state.maximized) {
            FW_TRY(window.maximize());
            m_awaiting.insert(window.label());
        }
        if (flags & kStateDecorations) FW_TRY(window.set_decorations(state.decorated));
        if (flags & kStateFullscreen) {
            FW_TRY(window.set_fullscreen(state.fullscreen));
            if (state.fullscreen) m_awaiting.insert(window.label());
        }
        if ((flags & kStateVisible) && state.visible) {
            FW_TRY(window.show());
            FW_TRY(window.set_focus());
        }
        return {};
    }

    Result<void> restore_by_label(const AppHandle& app, const std::string& label, std::uint32_t flags) {
        auto window = app.get_webview_window(label);
        if (!window) return make_error("window not found");
        auto saved = m_windows.find(label);
        if (denied(label) || saved == m_windows.end()) return {};
        return restore(*window, saved->second, flags);
    }

    // The live windows' present state into the records, then the whole file.
    Result<void> save(const AppHandle& app, std::uint32_t flags) {
        for (const auto& window : app.webview_windows())
            if (m_followed.contains(window.label())) follow(window, flags);
        return save_window_state(m_path, m_windows);
    }

    WindowStateOptions m_options;
    std::string m_path;
    SavedWindows m_windows;  // also those of windows not created in this run, written back as read
    std::set<std::string> m_followed;
    std::set<std::string> m_awaiting;  // asked to maximise or go full screen, not yet seen so
    bool m_exited = false;
};

}  // namespace

std::unique_ptr<Plugin> window_state(WindowStateOptions options) { return std::make_unique<WindowState>(std::move(options)); }

}  // namespace fw::plugins
