// Start-up: builder, plugins, hooks, the context on its own thread, the application, the loop.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "../../framework/core/builder.hpp"

namespace zorva {

// The program's start-up. Never returns: the process ends with the event loop's exit code,
// or at once after a start failure.
[[noreturn]] void run();

// Start-up with additions for tests: plugins registered after the program's own, a backend in
// place of the linked platform's, and a change to the built context (grants for the plugins).
struct StartAdditions {
    std::vector<std::unique_ptr<fw::Plugin>> plugins;
    std::unique_ptr<fw::Backend> backend;
    std::function<void(fw::Context& context)> context;
};
[[noreturn]] void run(StartAdditions additions);

// Grants the commands of an added plugin ("plugin:<plugin>|<command>") to both windows' own
// pages: a context change for StartAdditions.
void grant_plugin_commands(fw::Context& context, std::string_view plugin, std::initializer_list<const char*> commands);

// Registers the eight plugins in their fixed order.
void register_plugins(fw::Builder& builder);

}  // namespace zorva
