/*
 * Routes a call for one of the framework's own modules to its handler and serves the channel data
 * that pages fetch. The module name picks a command table and the command name picks an entry,
 * which then answers the call itself. The event table and most of the app table are defined here,
 * while the other modules supply theirs through detail functions. Channel fetches bypass the
 * tables: two request headers identify a message in the window's store, which gives it up once.
 */
#include "core_commands.hpp"


#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "app_state.hpp"
#include "ascii.hpp"
#include "core_modules.hpp"

namespace fw {
namespace {

using Handler = detail::CoreCommand;
using detail::answer;

// The table is built on the first call and lives until the program ends, so callers may keep
// pointers into it. A handler answers its call on every path, and each rejection returns at once
// so that no second answer follows.
const std::map<std::string, Handler, std::less<>>& event_commands() {
    static const std::map<std::string, Handler, std::less<>> commands = {
        {"listen",
         [](detail::AppState&, Invoke& call) {
             auto event = call.arg_string("event");
             if (!event) return call.reject(event.error().message);
             if (!is_valid_event_name(*event))
                 return call.reject("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
             auto handler = call.arg_u32("handler");
             if (!handler) return call.reject(handler.error().message);
             // The page's own handler number is sent back as the result; this handler records no
             // listener in the native state.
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
             // A missing payload is sent as JSON null, so emitting without one is not an error.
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
             // The target may be an object with a string label or a bare string: {"label":"main"}
             // and "main" both give main. Anything else, such as {"label":5}, leaves the label
             // empty and is rejected below.
             std::string label = t.is_object() && t.contains("label") && t["label"].is_string()
                                     ? t["label"].get<std::string>()
                                     : (t.is_string() ? t.get<std::string>() : std::string());
             if (label.empty()) return call.reject("invalid args `target` for command `emit_to`: no window label");
             auto payload = call.args.contains("payload") ? call.args["payload"] : nlohmann::json();
             answer(call, call.app.emit_to(label, *event, payload));
         }},
    };
    return commands;
}

const std::map<std::string, Handler, std::less<>>& app_commands() {
    static const std::map<std::string, Handler, std::less<>> commands = {
        {"name", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.package_info.name); }},
        {"version", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.package_info.version.to_string()); }},
        {"identifier", [](detail::AppState& s, Invoke& c) { c.resolve(s.context.config.identifier); }},
        {"framework_version", [](detail::AppState&, Invoke& c) { c.resolve("1.0.0"); }},
        {"bundle_type", detail::app_bundle_type},
        {"supports_multiple_windows", [](detail::AppState&, Invoke& c) { c.resolve(true); }},
        {"register_listener", detail::app_register_listener},
        {"remove_listener", detail::app_remove_listener},
    };
    return commands;
}

}  // namespace

// These names have to match the chain in invoke_core_command: a module added to one place only
// would be recognised without having commands, or have commands without being recognised.
bool is_core_module(std::string_view module) {
    static constexpr std::array<std::string_view, 9> modules = {"app",   "event", "image", "menu",  "path",
                                                               "resources", "tray", "webview", "window"};
    for (auto m : modules)
        if (m == module) return true;
    return false;
}

// False means that the module or the command is unknown and that the call has not been answered,
// so the caller still has to do it. True means that the handler ran, even if it rejected the call.
bool invoke_core_command(detail::AppState& state, const std::string& module, const std::string& command, Invoke& call) {
    const std::map<std::string, Handler, std::less<>>* table = nullptr;
    if (module == "event") table = &event_commands();
    else if (module == "window") table = &detail::window_commands();
    else if (module == "webview") table = &detail::webview_commands();
    else if (module == "menu") table = &detail::menu_commands();
    else if (module == "tray") table = &detail::tray_commands();
    else if (module == "app") table = &app_commands();
    else if (module == "path") table = &detail::path_commands();
    else if (module == "image") table = &detail::image_commands();
    else if (module == "resources") table = &detail::resources_commands();
    if (!table) return false;
    auto it = table->find(command);
    if (it == table->end()) return false;
    it->second(state, call);
    return true;
}

HttpResponse fetch_channel_data(detail::AppState& state, const std::string& label, const IpcRequest& request) {
    // Reads a header as a whole decimal number. The first header with the name decides: an empty
    // value, trailing characters as in 12a, or a number beyond 64 bits gives none, and later
    // duplicates are not tried.
    auto number = [&](std::string_view name) -> std::optional<std::uint64_t> {
        for (const auto& h : request.headers) {
            if (!equal_ignoring_ascii_case(h.name, name)) continue;
            std::uint64_t value = 0;
            const char* end = h.value.data() + h.value.size();
            auto [ptr, ec] = std::from_chars(h.value.data(), end, value);
            if (ec != std::errc() || ptr != end || h.value.empty()) return std::nullopt;
            return value;
        }
        return std::nullopt;
    };
    auto id = number("X-Channel-Id");
    auto index = number("X-Channel-Index");
    // Only the window whose page owns the channel finds its data: the store is the window's.
    auto entry = state.find_window(label);
    std::optional<detail::ChannelMessage> message;
    // The range check comes before the narrowing cast, since 4294967297 would otherwise turn into
    // channel 1 and take that channel's message. Taking also removes the message, so a repeated
    // fetch finds nothing.
    if (entry && id && index && *id <= UINT32_MAX) message = entry->channels.take(static_cast<std::uint32_t>(*id), *index);
    // A missing window, a bad header and an unknown or already fetched index all get this same
    // answer.
    if (!message) return HttpResponse{404, "application/json", {}, "\"no data for this channel\""};
    // The content type tells the page whether the body is raw bytes or JSON text, as recorded when
    // the message was stored.
    return HttpResponse{200, message->raw ? "application/octet-stream" : "application/json", {},
                        std::move(message->body)};
}

}  // namespace fw
