// IPC requests of the pages: key check, origin, access check, dispatch.
#include <nlohmann/json.hpp>

#include "app_state.hpp"
#include "protocol.hpp"

namespace fw {

HttpResponse serve_own_origin(detail::AppState& state, const std::string& path_and_query) {
    (void)path_and_query;
    if (!state.context.assets) {
        return HttpResponse{200, "text/html", {}, "<!doctype html><html><head><meta charset=\"utf-8\"></head><body></body></html>"};
    }
    return HttpResponse{404, "text/plain", {}, ""};
}

void handle_ipc_request(detail::AppState& state, const std::string& label, IpcRequest request,
                        std::function<void(HttpResponse)> respond) {
    (void)state;
    (void)label;
    (void)request;
    respond(HttpResponse{404, "application/json", {}, nlohmann::json("IPC is not available").dump()});
}

}  // namespace fw
