// IPC requests of the pages: the per-run key, the origin, the access check, then the command.
#include <nlohmann/json.hpp>

#include <cstring>

#include "acl.hpp"
#include "ascii.hpp"
#include "app_state.hpp"
#include "core_commands.hpp"
#include "file_protocol.hpp"
#include "json.hpp"
#include "ipc_script.hpp"
#include "protocol.hpp"

namespace fw {
namespace {

const std::string* header(const IpcRequest& request, std::string_view name) {
    for (const auto& h : request.headers)
        if (equal_ignoring_ascii_case(h.name, name)) return &h.value;
    return nullptr;
}

// Compares in time independent of where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

HttpResponse json_response(int status, const nlohmann::json& value) {
    return HttpResponse{status, "application/json", {},
                        value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// Takes the bytes of a raw answer over: a body streamed in chunks is never copied here.
HttpResponse to_http(InvokeResponse&& response) {
    switch (response.kind) {
    case InvokeResponse::Kind::Json: return json_response(200, response.value);
    case InvokeResponse::Kind::Raw: return HttpResponse{200, "application/octet-stream", {}, std::move(response.bytes)};
    case InvokeResponse::Kind::Error: break;
    }
    return json_response(400, response.error);
}

// "plugin:<module>|<command>" split into its parts.
struct PluginKey {
    std::string_view module;
    std::string_view command;
};
std::optional<PluginKey> split_plugin_key(std::string_view key) {
    if (!key.starts_with("plugin:")) return std::nullopt;
    key.remove_prefix(7);
    size_t bar = key.find('|');
    if (bar == std::string_view::npos) return PluginKey{key, {}};
    return PluginKey{key.substr(0, bar), key.substr(bar + 1)};
}

}  // namespace

Origin origin_of(const IpcRequest& request) {
    if (request.origin == kOwnOrigin) return Origin::local();
    // A page without an origin of its own ("null": a file: page, a sandboxed frame) is named
    // by its URL.
    if (request.origin.empty() || request.origin == "null") return Origin::remote(request.page_url);
    return Origin::remote(request.origin);
}

HttpResponse serve_own_origin(detail::AppState& state, const std::string& path_and_query) {
    if (!state.context.assets) return HttpResponse{404, "text/plain", {}, ""};
    AssetResponse asset = serve_asset(*state.context.assets, state.context.config.security.csp, path_and_query);
    HttpResponse out{asset.status, std::move(asset.content_type), {}, std::string(asset.body.begin(), asset.body.end())};
    for (auto& [name, value] : asset.headers) out.headers.push_back({std::move(name), std::move(value)});
    return out;
}

void handle_ipc_request(detail::AppState& state, const std::string& label, IpcRequest request,
                        std::function<void(HttpResponse)> respond) {
    const std::string* key = header(request, "X-Ipc-Key");
    if (!key || !same_key(*key, state.invoke_key)) {
        respond(json_response(403, "IPC request refused: missing or wrong invoke key"));
        return;
    }
    auto entry = state.find_window(label);
    if (!entry) {
        respond(json_response(404, "window not found"));
        return;
    }
    const std::string& command = request.command;
    const Origin origin = origin_of(request);

    if (command == kChannelDataCommand) {
        respond(fetch_channel_data(state, label, request));
        return;
    }

    std::vector<const CommandGrant*> grants;
    if (state.context.acl) {
        auto checked = check_access(*state.context.acl, command, label, label, origin);
        if (!checked) {
            respond(json_response(403, checked.error().message));
            return;
        }
        grants = std::move(checked).value();
    } else if (!origin.is_local()) {
        respond(json_response(403, "Command " + command + " not allowed by ACL"));
        return;
    }

    auto app = state.shared_from_this();
    std::weak_ptr<detail::AppState> weak = app;
    auto responder = std::make_shared<Responder>([weak, respond = std::move(respond)](InvokeResponse r) {
        auto state = weak.lock();
        HttpResponse http = to_http(std::move(r));
        if (!state || state->backend->on_loop_thread()) {
            respond(std::move(http));
            return;
        }
        state->backend->post([respond, http = std::move(http)]() mutable { respond(std::move(http)); });
    });

    Invoke call{command, nlohmann::json::object(), {}, false, Window(entry), AppHandle(app), responder, grants, {}, nullptr};
    const std::string* type = header(request, "Content-Type");
    if (type && type->starts_with("application/octet-stream")) {
        call.raw = true;
        call.raw_body = std::move(request.body);
    } else if (!request.body.empty()) {
        auto args = parse_json(request.body);
        if (!args) {
            call.reject("invalid arguments for command " + command + ": " + args.error().message);
            return;
        }
        if (!args->is_object()) {
            call.reject("invalid arguments for command " + command + ": expected a JSON object");
            return;
        }
        call.args = std::move(args).value();
    }

    if (auto plugin_key = split_plugin_key(command)) {
        std::string module(plugin_key->module);
        if (state.context.acl) {
            std::string manifest = is_core_module(module) ? "core:" + module : module;
            auto scopes = command_scopes(*state.context.acl, call.grants, manifest);
            call.command_scopes = std::move(scopes.command);
            call.global_scope = scopes.global;
        }
        bool handled = false;
        if (is_core_module(module)) {
            handled = invoke_core_command(state, module, std::string(plugin_key->command), call);
        } else {
            for (auto& plugin : state.plugins)
                if (plugin->name() == module) {
                    handled = plugin->invoke(call);
                    break;
                }
        }
        if (!handled) call.reject("command " + std::string(plugin_key->command) + " not found");
        return;
    }

    bool handled = state.invoke_handler ? state.invoke_handler(call) : false;
    if (!handled) call.reject("command " + command + " not found");
}

}  // namespace fw
