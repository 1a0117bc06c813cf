// What the benchmarks that run the program add to it: a hook in front of the framework's IPC
// handling (the bare echo, the floor of every IPC figure), an echo plugin, and notes on stdout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/core/backend.hpp"
#include "framework/core/builder.hpp"
#include "framework/core/plugin.hpp"

namespace bench {

// Answers a request before the framework sees it, or returns false to pass it on.
using IpcHook = std::function<bool(const std::string& label, const fw::IpcRequest& request,
                                   const std::function<void(fw::HttpResponse)>& respond)>;

// The linked platform's backend with the hook in front of the IPC handler.
std::unique_ptr<fw::Backend> hooked_backend(IpcHook hook);

// The bare echo on the same transport, without key check, access check or JSON: "__floor__"
// answers null, "__echo__" the request's body with its content type.
bool bare_echo(const std::string& label, const fw::IpcRequest& request,
               const std::function<void(fw::HttpResponse)>& respond);

// The plugin "bench": "echo" answers its JSON argument `value`, "echo_raw" the bytes it got; a
// page's event "bench-note" with a text payload is printed on standard output, and
// "bench-done" is printed and ends the program.
std::unique_ptr<fw::Plugin> echo_plugin();

// Lets both windows call the echo plugin's commands.
void grant_echo(fw::Context& context);

// Milliseconds since BENCH_START_US (microseconds of the real-time clock, set by the caller just
// before it started the program), or since the process's first call of this function.
double since_start_ms();

}  // namespace bench
