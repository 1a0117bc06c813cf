// An application with the program's windows and hooks on the headless backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/windows.hpp"
#include "framework/core/builder.hpp"
#include "framework/platform/headless/headless.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/main_window.hpp"
#include "src/lib/setup.hpp"

namespace test {

inline fw::Context program_context() {
    fw::Context context;
    context.config.identifier = "vn.zorvatech.erp";
    context.config.windows = zorva::config::windows();
    return context;
}

// Builds the app, runs body on the loop thread once both windows exist, then ends the loop.
inline void with_app(const std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)>& body,
                     fw::Context context = program_context()) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.invoke_handler(zorva::invoke_handler);
    builder.setup(zorva::setup);
    builder.on_window_event(zorva::on_window_event);
    builder.backend(std::move(backend));
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app) << app.error().message;
    fw::AppHandle handle = app->handle();
    ctl->set_body([&, ctl = ctl] { body(handle, *ctl); });
    (void)app->run();
}

// Counts the events of a name that reach the native listeners.
struct EventCounter {
    EventCounter(const fw::AppHandle& app, const std::string& name) {
        app.listen(name, [this](const fw::Event& e) { payloads.push_back(e.payload); });
    }
    std::vector<nlohmann::json> payloads;
};

}  // namespace test
