// An application with the program's windows and hooks on the headless backend.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/acl.hpp"
#include "config/windows.hpp"
#include "framework/core/acl.hpp"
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
    context.acl = std::make_shared<const fw::AccessControl>(zorva::config::access_control());
    return context;
}

// The invoke key of the app built last.
inline std::string& key() {
    static std::string k;
    return k;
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
    key() = builder.invoke_key();
    ctl->set_body([&, ctl = ctl] { body(handle, *ctl); });
    (void)app->run();
}

// Builds the app with one plugin registered, then runs body on the loop thread as with_app does.
inline void with_plugin(std::unique_ptr<fw::Plugin> plugin,
                        const std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)>& body) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(std::move(plugin));
    builder.invoke_handler(zorva::invoke_handler);
    builder.backend(std::move(backend));
    auto app = builder.build(program_context());
    ASSERT_TRUE(app) << app.error().message;
    fw::AppHandle handle = app->handle();
    key() = builder.invoke_key();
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

struct Answer {
    int status = 0;
    nlohmann::json value;  // the JSON body (a string for errors)
    std::string raw;       // the body as sent
    bool answered = false;
};

// Sends an IPC request as a page of the window would, and returns the answer.
inline Answer ipc(fw::headless::HeadlessBackend& ctl, const std::string& label, const std::string& command,
                  const nlohmann::json& args = nlohmann::json::object(),
                  std::optional<std::string> invoke_key = std::nullopt, const std::string& origin = "app://localhost") {
    fw::IpcRequest request;
    request.command = command;
    request.origin = origin;
    request.page_url = origin + "/index.html";
    request.headers.push_back({"Content-Type", "application/json"});
    if (!invoke_key || !invoke_key->empty()) request.headers.push_back({"X-Ipc-Key", invoke_key.value_or(key())});
    request.body = args.dump();
    Answer answer;
    ctl.handlers().ipc(label, std::move(request), [&](fw::HttpResponse r) {
        answer.answered = true;
        answer.status = r.status;
        answer.raw = r.body;
        answer.value = nlohmann::json::parse(r.body, nullptr, false);
    });
    return answer;
}

struct Called {
    bool handled = false;
    std::optional<fw::InvokeResponse> response;
};

// Hands a call straight to the program's dispatcher, as the framework does once the call passed
// the access check.
inline Called call(const fw::AppHandle& app, const std::string& command,
                   const nlohmann::json& args = nlohmann::json::object(), const std::string& label = "main") {
    Called out;
    auto window = app.get_webview_window(label);
    if (!window) window = app.webview_windows().front();
    auto responder = std::make_shared<fw::Responder>([&out](fw::InvokeResponse r) { out.response = std::move(r); });
    fw::Invoke invoke{command, args, {}, false, *window, app, responder, {}, {}, nullptr};
    out.handled = zorva::invoke_handler(invoke);
    return out;
}

inline std::string not_allowed(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

}  // namespace test
