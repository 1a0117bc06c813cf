// plugin:window|…: the operations and questions of the calling window, and the monitors. Sizes
// and positions are physical pixels.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "core_modules.hpp"

namespace fw {
namespace {

using detail::answer;
using detail::AppState;
using detail::with_calling_window;

void answer_position(Invoke& call, Result<PhysicalPosition> p) {
    if (!p) return call.reject(p.error().message);
    call.resolve({{"x", p->x}, {"y", p->y}});
}

void answer_size(Invoke& call, Result<PhysicalSize> s) {
    if (!s) return call.reject(s.error().message);
    call.resolve({{"width", s->width}, {"height", s->height}});
}

nlohmann::json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", {{"x", m.position.x}, {"y", m.position.y}}},
            {"size", {{"width", m.size.width}, {"height", m.size.height}}},
            {"workArea",
             {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
              {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
            {"scaleFactor", m.scale_factor}};
}

void answer_monitor(Invoke& call, const std::optional<Monitor>& m) { call.resolve(m ? monitor_json(*m) : nlohmann::json()); }

struct Rect {
    std::int64_t x, y, width, height;
};

Rect rect_of(const Monitor& m) { return {m.position.x, m.position.y, m.size.width, m.size.height}; }

std::int64_t overlap(const Rect& a, const Rect& b) {
    std::int64_t w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    std::int64_t h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// How far the point lies outside the rectangle (0 inside), squared.
std::int64_t distance2(const Rect& r, std::int64_t x, std::int64_t y) {
    std::int64_t dx = x < r.x ? r.x - x : (x >= r.x + r.width ? x - (r.x + r.width - 1) : 0);
    std::int64_t dy = y < r.y ? r.y - y : (y >= r.y + r.height ? y - (r.y + r.height - 1) : 0);
    return dx * dx + dy * dy;
}

// The monitor that holds the largest part of the window; for a window on no monitor, the one
// nearest to its centre, as the desktop would place it.
std::optional<Monitor> monitor_of(const std::vector<Monitor>& monitors, const Rect& window) {
    const Monitor* best = nullptr;
    std::int64_t best_area = 0;
    for (const auto& m : monitors) {
        std::int64_t area = overlap(rect_of(m), window);
        if (area > best_area) best = &m, best_area = area;
    }
    if (!best) {
        std::int64_t cx = window.x + window.width / 2, cy = window.y + window.height / 2;
        std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
        for (const auto& m : monitors) {
            std::int64_t d = distance2(rect_of(m), cx, cy);
            if (d < best_distance) best = &m, best_distance = d;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

// A coordinate of the call, a number in physical pixels.
Result<std::int64_t> coordinate_arg(const Invoke& call, const char* name) {
    auto v = call.arg_f64(name);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) > 1e9)
        return make_error("invalid args `" + std::string(name) + "` for command `" + call.command +
                          "`: expected a coordinate in pixels");
    return static_cast<std::int64_t>(std::floor(*v));
}

const WindowConfig* config_of(const AppState& state, const Invoke& call) {
    for (const auto& w : state.context.config.windows)
        if (w.label == call.window.label()) return &w;
    return nullptr;
}

// A flag of the window's configuration that no command changes while the program runs.
template <bool WindowConfig::*Flag>
void answer_config_flag(AppState& state, Invoke& call) {
    if (!state.find_window(call.window.label())) return call.reject("window not found");
    const WindowConfig* config = config_of(state, call);
    call.resolve(config ? config->*Flag : true);
}

}  // namespace

namespace detail {

// Window commands act on the calling window.
const CoreCommandTable& window_commands() {
    static const CoreCommandTable commands = {
        {"close", [](AppState&, Invoke& c) { answer(c, c.window.close()); }},
        {"hide", [](AppState&, Invoke& c) { answer(c, c.window.hide()); }},
        {"show", [](AppState&, Invoke& c) { answer(c, c.window.show()); }},
        {"minimize", [](AppState&, Invoke& c) { answer(c, c.window.minimize()); }},
        {"unminimize", [](AppState&, Invoke& c) { answer(c, c.window.unminimize()); }},
        {"maximize", [](AppState&, Invoke& c) { answer(c, c.window.maximize()); }},
        {"unmaximize", [](AppState&, Invoke& c) { answer(c, c.window.unmaximize()); }},
        {"toggle_maximize", [](AppState&, Invoke& c) { answer(c, c.window.toggle_maximize()); }},
        {"internal_toggle_maximize", [](AppState&, Invoke& c) { answer(c, c.window.toggle_maximize()); }},
        {"start_dragging", [](AppState&, Invoke& c) { answer(c, c.window.start_dragging()); }},
        {"set_focus", [](AppState&, Invoke& c) { answer(c, c.window.set_focus()); }},
        {"is_maximized", [](AppState&, Invoke& c) { answer(c, c.window.is_maximized()); }},
        {"is_minimized", [](AppState&, Invoke& c) { answer(c, c.window.is_minimized()); }},
        {"is_visible", [](AppState&, Invoke& c) { answer(c, c.window.is_visible()); }},
        {"is_focused", [](AppState&, Invoke& c) { answer(c, c.window.is_focused()); }},
        {"is_decorated", [](AppState&, Invoke& c) { answer(c, c.window.is_decorated()); }},
        {"is_fullscreen", [](AppState&, Invoke& c) { answer(c, c.window.is_fullscreen()); }},
        {"is_always_on_top",
         [](AppState& s, Invoke& c) {
             answer(c, with_calling_window(s, c, [](NativeWindow& n) { return n.is_always_on_top(); }));
         }},
        {"is_enabled",
         [](AppState& s, Invoke& c) { answer(c, with_calling_window(s, c, [](NativeWindow& n) { return n.is_enabled(); })); }},
        {"is_resizable", answer_config_flag<&WindowConfig::resizable>},
        // A window the user cannot resize offers no maximise either.
        {"is_maximizable",
         [](AppState& s, Invoke& c) {
             if (!s.find_window(c.window.label())) return c.reject("window not found");
             const WindowConfig* config = config_of(s, c);
             c.resolve(!config || (config->maximizable && config->resizable));
         }},
        {"is_minimizable", answer_config_flag<&WindowConfig::minimizable>},
        {"is_closable", answer_config_flag<&WindowConfig::closable>},
        {"title", [](AppState&, Invoke& c) { answer(c, c.window.title()); }},
        {"scale_factor", [](AppState&, Invoke& c) { answer(c, c.window.scale_factor()); }},
        {"inner_size", [](AppState&, Invoke& c) { answer_size(c, c.window.inner_size()); }},
        {"outer_size",
         [](AppState& s, Invoke& c) {
             answer_size(c, with_calling_window(s, c, [](NativeWindow& n) { return n.outer_size(); }));
         }},
        {"outer_position", [](AppState&, Invoke& c) { answer_position(c, c.window.outer_position()); }},
        {"inner_position",
         [](AppState& s, Invoke& c) {
             answer_position(c, with_calling_window(s, c, [](NativeWindow& n) { return n.inner_position(); }));
         }},
        {"theme",
         [](AppState& s, Invoke& c) { answer(c, s.on_loop([&] { return s.backend->theme(); })); }},
        {"cursor_position",
         [](AppState& s, Invoke& c) { answer_position(c, s.on_loop([&] { return s.backend->cursor_position(); })); }},
        {"get_all_windows",
         [](AppState&, Invoke& c) {
             nlohmann::json labels = nlohmann::json::array();
             for (const auto& w : c.app.webview_windows()) labels.push_back(w.label());
             c.resolve(std::move(labels));
         }},
        {"primary_monitor",
         [](AppState&, Invoke& c) {
             auto m = c.app.primary_monitor();
             if (!m) return c.reject(m.error().message);
             answer_monitor(c, *m);
         }},
        {"available_monitors",
         [](AppState&, Invoke& c) {
             auto monitors = c.app.available_monitors();
             if (!monitors) return c.reject(monitors.error().message);
             nlohmann::json out = nlohmann::json::array();
             for (const auto& m : *monitors) out.push_back(monitor_json(m));
             c.resolve(std::move(out));
         }},
        {"current_monitor",
         [](AppState& s, Invoke& c) {
             auto place = with_calling_window(s, c, [](NativeWindow& n) -> Result<Rect> {
                 auto position = n.outer_position();
                 if (!position) return position.error();
                 auto size = n.outer_size();
                 if (!size) return size.error();
                 return Rect{position->x, position->y, size->width, size->height};
             });
             if (!place) return c.reject(place.error().message);
             auto monitors = c.app.available_monitors();
             if (!monitors) return c.reject(monitors.error().message);
             answer_monitor(c, monitor_of(*monitors, *place));
         }},
        {"monitor_from_point",
         [](AppState&, Invoke& c) {
             auto x = coordinate_arg(c, "x");
             if (!x) return c.reject(x.error().message);
             auto y = coordinate_arg(c, "y");
             if (!y) return c.reject(y.error().message);
             auto monitors = c.app.available_monitors();
             if (!monitors) return c.reject(monitors.error().message);
             std::optional<Monitor> found;
             for (const auto& m : *monitors)
                 if (distance2(rect_of(m), *x, *y) == 0) {
                     found = m;
                     break;
                 }
             answer_monitor(c, found);
         }},
        // Mobile notions: a desktop window belongs to no activity and no scene.
        {"activity_name",
         [](AppState&, Invoke& c) { c.reject(detail::not_supported(c, "a desktop window has no Android activity").message); }},
        {"scene_identifier",
         [](AppState&, Invoke& c) { c.reject(detail::not_supported(c, "a desktop window has no iOS scene").message); }},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
