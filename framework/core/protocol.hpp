// Internal: the own-origin file protocol and the IPC request handling.
#pragma once

#include <functional>
#include <string>

#include "backend.hpp"

namespace fw {
namespace detail {
struct AppState;
}

void install_backend_handlers(detail::AppState& state);
HttpResponse serve_own_origin(detail::AppState& state, const std::string& path_and_query);
void handle_ipc_request(detail::AppState& state, const std::string& label, IpcRequest request,
                        std::function<void(HttpResponse)> respond);

}  // namespace fw
