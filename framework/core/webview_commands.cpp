// plugin:webview|…: the calling window's web view (each window has one, under the window's
// label): where it sits, its zoom, the engine's inspector.
#include <cmath>
#include <string>

#include "app_state.hpp"
#include "core_modules.hpp"

namespace fw {
namespace {

using detail::answer;
using detail::AppState;
using detail::with_calling_window;

}  // namespace

namespace detail {

const CoreCommandTable& webview_commands() {
    static const CoreCommandTable commands = {
        {"get_all_webviews",
         [](AppState&, Invoke& c) {
             nlohmann::json views = nlohmann::json::array();
             for (const auto& w : c.app.webview_windows())
                 views.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
             c.resolve(std::move(views));
         }},
        {"webview_position",
         [](AppState& s, Invoke& c) {
             auto p = with_calling_window(s, c, [](NativeWindow& n) { return n.webview_position(); });
             if (!p) return c.reject(p.error().message);
             c.resolve({{"x", p->x}, {"y", p->y}});
         }},
        {"webview_size",
         [](AppState& s, Invoke& c) {
             auto size = with_calling_window(s, c, [](NativeWindow& n) { return n.webview_size(); });
             if (!size) return c.reject(size.error().message);
             c.resolve({{"width", size->width}, {"height", size->height}});
         }},
        {"set_webview_zoom",
         [](AppState& s, Invoke& c) {
             auto level = c.arg_f64("value");
             if (!level) return c.reject(level.error().message);
             if (!std::isfinite(*level) || *level <= 0)
                 return c.reject("invalid args `value` for command `" + c.command +
                                 "`: expected a zoom level above 0 (1 is 100 %)");
             double value = *level;
             answer(c, with_calling_window(s, c, [value](NativeWindow& n) { return n.set_zoom(value); }));
         }},
        {"internal_toggle_devtools",
         [](AppState& s, Invoke& c) {
#ifdef FW_DEVTOOLS
             answer(c, with_calling_window(s, c, [](NativeWindow& n) { return n.toggle_devtools(); }));
#else
             (void)s;
             c.reject(c.command + ": the developer tools are switched off in this build (the build option "
                                  "FW_DEVTOOLS turns them on)");
#endif
         }},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
