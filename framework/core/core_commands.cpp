/*
 * Answers the commands that pages send to the framework's built-in modules. invoke_core_command()
 * picks a table by module name, looks the command up in it and runs the handler found there, which
 * resolves or rejects the Invoke. The tables are function-local statics, built on first use and
 * constant afterwards. Handlers for events and windows go through the app handle and the calling
 * window carried by the Invoke, while those of the app module read the context in AppState. Small
 * helpers turn a Result into the reply.
 */
#include "core_commands.hpp"

#include <array>
#include <functional>
#include <map>

#include "app_state.hpp"

namespace fw {
namespace {

using Handler = std::function<void(detail::AppState&, Invoke&)>;

// Turns a failure into a rejection carrying its message and a success into the reply value.
// Result<void> has no value to dereference, so the constexpr branch answers JSON null instead and
// keeps the other branch from being compiled for it.
template <typename T>
void answer(Invoke& call, Result<T> result) {
    if (!result) return call.reject(result.error().message);
    if constexpr (std::is_same_v<T, void>) call.resolve(nullptr);
    else call.resolve(*result);
}

// Positions need their own helper because the reply is an object with named fields: x 100 and y 50
// become {"x":100,"y":50}. The numbers are passed on in physical pixels, without applying the
// scale factor.
void answer_position(Invoke& call, Result<PhysicalPosition> p) {
    if (!p) return call.reject(p.error().message);
    call.resolve({{"x", p->x}, {"y", p->y}});
}

void answer_size(Invoke& call, Result<PhysicalSize> s) {
    if (!s) return call.reject(s.error().message);
    call.resolve({{"width", s->width}, {"height", s->height}});
}

// The JSON library reads a braced list as an object only when its elements are all pairs starting
// with a string, so keep that shape when adding a field. The work area repeats the nesting of the
// outer position and size.
nlohmann::json monitor_json(const Monitor& m) {
    return {{"name", m.name},
            {"position", {{"x", m.position.x}, {"y", m.position.y}}},
            {"size", {{"width", m.size.width}, {"height", m.size.height}}},
            {"workArea",
             {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
              {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
            {"scaleFactor", m.scale_factor}};
}

const std::map<std::string, Handler, std::less<>>& event_commands() {
    static const std::map<std::string, Handler, std::less<>> commands = {
        {"listen",
         [](detail::AppState&, Invoke& call) {
             auto event = call.arg_string("event");
             if (!event) return call.reject(event.error().message);
             // The name is checked before the handler number, so a call with both wrong is
             // rejected for its name.
             if (!is_valid_event_name(*event))
                 return call.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
             auto handler = call.arg_u32("handler");
             if (!handler) return call.reject(handler.error().message);
             // The reply is the same number the page sent; nothing is recorded in AppState here.
             call.resolve(*handler);
         }},
        {"unlisten",
         [](detail::AppState&, Invoke& call) {
             auto event = call.arg_string("event");
             if (!event) return call.reject(event.error().message);
             call.resolve(nullptr);
         }},
        {"emit",
         [](detail::AppState&, Invoke& call) {
             auto event = call.arg_string("event");
             if (!event) return call.reject(event.error().message);
             // A missing payload is emitted as JSON null. contains() is also false when the
             // arguments are not an object, so the subscript runs only where the key exists.
             auto payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
             answer(call, call.app.emit(*event, payload));
         }},
        {"emit_to",
         [](detail::AppState&, Invoke& call) {
             auto event = call.arg_string("event");
             if (!event) return call.reject(event.error().message);
             auto target = call.arg_json("target");
             if (!target) return call.reject(target.error().message);
             const auto& t = **target;
             // Two forms of target are accepted: {"label":"main"} and the plain string "main" both
             // give `main`. Other shapes, such as a number or an object whose label is not a
             // string, give an empty label.
             std::string label = t.is_object() && t.contains("label") && t["label"].is_string()
                                     ? t["label"].get<std::string>()
                                     : (t.is_string() ? t.get<std::string>() : std::string());
             // An empty label stands for an unusable target, so a page that sends "" is turned
             // down here as well.
             if (label.empty()) return call.reject("invalid args `target` for command `emit_to`: no window label");
             auto payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
             answer(call, call.app.emit_to(label, *event, payload));
         }},
    };
    return commands;
}

// Window commands act on the calling window.
const std::map<std::string, Handler, std::less<>>& window_commands() {
    // Flags, the title and the scale factor convert to JSON directly through answer(); sizes and
    // positions take the helpers that build objects.
    static const std::map<std::string, Handler, std::less<>> commands = {
        {"close", [](detail::AppState&, Invoke& c) { answer(c, c.window.close()); }},
        {"hide", [](detail::AppState&, Invoke& c) { answer(c, c.window.hide()); }},
        {"show", [](detail::AppState&, Invoke& c) { answer(c, c.window.show()); }},
        {"minimize", [](detail::AppState&, Invoke& c) { answer(c, c.window.minimize()); }},
        {"unminimize", [](detail::AppState&, Invoke& c) { answer(c, c.window.unminimize()); }},
        {"maximize", [](detail::AppState&, Invoke& c) { answer(c, c.window.maximize()); }},
        {"unmaximize", [](detail::AppState&, Invoke& c) { answer(c, c.window.unmaximize()); }},
        {"toggle_maximize", [](detail::AppState&, Invoke& c) { answer(c, c.window.toggle_maximize()); }},
        {"internal_toggle_maximize", [](detail::AppState&, Invoke& c) { answer(c, c.window.toggle_maximize()); }},
        {"start_dragging", [](detail::AppState&, Invoke& c) { answer(c, c.window.start_dragging()); }},
        {"set_focus", [](detail::AppState&, Invoke& c) { answer(c, c.window.set_focus()); }},
        {"is_maximized", [](detail::AppState&, Invoke& c) { answer(c, c.window.is_maximized()); }},
        {"is_minimized", [](detail::AppState&, Invoke& c) { answer(c, c.window.is_minimized()); }},
        {"is_visible", [](detail::AppState&, Invoke& c) { answer(c, c.window.is_visible()); }},
        {"is_focused", [](detail::AppState&, Invoke& c) { answer(c, c.window.is_focused()); }},
        {"is_decorated", [](detail::AppState&, Invoke& c) { answer(c, c.window.is_decorated()); }},
        {"title", [](detail::AppState&, Invoke& c) { answer(c, c.window.title()); }},
        {"scale_factor", [](detail::AppState&, Invoke& c) { answer(c, c.window.scale_factor()); }},
        {"inner_size", [](detail::AppState&, Invoke& c) { answer_size(c, c.window.inner_size()); }},
        {"outer_size", [](detail::AppState&, Invoke& c) { answer_size(c, c.window.inner_size()); }},
        {"outer_position", [](detail::AppState&, Invoke& c) { answer_position(c, c.window.outer_position()); }},
        {"inner_position", [](detail::AppState&, Invoke& c) { answer_position(c, c.window.outer_position()); }},
        {"primary_monitor",
         [](detail::AppState&, Invoke& c) {
             auto m = c.app.primary_monitor();
             if (!m) return c.reject(m.error().message);
             // Two outcomes are kept apart: a failed query has been rejected above, while a
             // successful query that found no monitor resolves with null.
             c.resolve(*m ? monitor_json(**m) : nlohmann::json());
         }},
    };
    return commands;
}

// These values are already held in memory and cannot fail, so the handlers resolve directly
// without a Result.
const std::map<std::string, Handler, std::less<>>& app_commands() {
    static const std::map<std::string, Handler, std::less<>> commands = {
        {"name", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.package_info.name); }},
        {"version", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.package_info.version.to_string()); }},
        {"identifier", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.config.identifier); }},
        {"framework_version", [](detail::AppState&, Invoke& c) { c.resolve("1.0.0"); }},
    };
    return commands;
}

}  // namespace

bool is_core_module(std::string_view module) {
    // A name listed here may have no command table: `menu` is a core module, yet
    // invoke_core_command() returns false for it. A name added here also belongs in
    // is_reserved_plugin_name(), or a plugin could register under it.
    static constexpr std::array<std::string_view, 9> modules = {"app",   "event", "image", "menu",  "path",
                                                               "resources", "tray", "webview", "window"};
    for (auto m : modules)
        if (m == module) return true;
    return false;
}

bool invoke_core_command(detail::AppState& state, const std::string& module, const std::string& command, Invoke& call) {
    const std::map<std::string, Handler, std::less<>>* table = nullptr;
    if (module == "event") table = &event_commands();
    else if (module == "window") table = &window_commands();
    else if (module == "app") table = &app_commands();
    // On either false return the call has been neither resolved nor rejected, so the caller still
    // has to answer it. Module `window` with command `title` is handled, whereas `window` with an
    // unknown command ends at the lookup below.
    if (!table) return false;
    auto it = table->find(command);
    if (it == table->end()) return false;
    it->second(state, call);
    // True means the command exists and its handler ran, even when that handler rejected the call.
    return true;
}

HttpResponse fetch_channel_data(detail::AppState& state, const std::string& label, const IpcRequest& request) {
    (void)state;
    (void)label;
    (void)request;
    return HttpResponse{404, "application/json", {}, "\"no data for this channel\""};
}

}  // namespace fw
