// Start-up: builder, plugins, hooks, the context on its own thread, the application, the loop.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "../../framework/core/builder.hpp"

namespace zorva {

// The program's start-up. Never returns: the process ends with the event loop's exit code,
// or at once after a start failure.
[[noreturn]] void run();

// Start-up with additions for tests: plugins registered after the program's own, and a
// backend in place of the linked platform's.
struct StartAdditions {
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    std::unique_ptr<fw::Backend> backend;
};
[[noreturn]] void run(StartAdditions additions);

// Registers the eight plugins in their fixed order.
void register_plugins(fw::Builder& builder);

}  // namespace zorva
