// Internal: the commands of the framework's own modules ("plugin:event|…", "plugin:window|…").
#pragma once

#include <string>

#include "backend.hpp"
#include "invoke.hpp"

namespace fw {
namespace detail {
struct AppState;
}

bool is_core_module(std::string_view module);
// Answers the call and returns true when the module has the command.
bool invoke_core_command(detail::AppState& state, const std::string& module, const std::string& command, Invoke& call);
// Answers a page's fetch of a channel's raw data.
HttpResponse fetch_channel_data(detail::AppState& state, const std::string& label, const IpcRequest& request);

}  // namespace fw
