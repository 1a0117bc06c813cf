// Installs the answers to the pages' requests for files of the own origin and for IPC calls.
#include "app_state.hpp"
#include "protocol.hpp"

namespace fw {

void install_backend_handlers(detail::AppState& state) {
    std::weak_ptr<detail::AppState> weak = state.weak_from_this();
    BackendHandlers handlers;
    handlers.asset = [weak](const std::string& path) -> HttpResponse {
        auto app = weak.lock();
        if (!app) return HttpResponse{503, "text/plain", {}, ""};
        return serve_own_origin(*app, path);
    };
    handlers.ipc = [weak](const std::string& label, IpcRequest request, std::function<void(HttpResponse)> respond) {
        auto app = weak.lock();
        if (!app) {
            respond(HttpResponse{503, "application/json", {}, "\"application is gone\""});
            return;
        }
        handle_ipc_request(*app, label, std::move(request), std::move(respond));
    };
    state.backend->set_handlers(std::move(handlers));
}

}  // namespace fw
