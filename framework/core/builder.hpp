// The application builder: collects plugins and hooks, then builds the application from a
// context. Used once, on the thread that will run the event loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "backend.hpp"
#include "context_fwd.hpp"
#include "invoke.hpp"
#include "plugin.hpp"
#include "result.hpp"

namespace fw {

class App;

using SetupHook = std::function<Result<void>(App& app)>;
using WindowEventListener = std::function<void(const Window& window, const WindowEvent& event)>;

// Names of the framework's own modules, which no plugin may take.
bool is_reserved_plugin_name(std::string_view name);

class Builder {
public:
    // Draws the per-run IPC key and renders the IPC script.
    static Builder create();

    // Adds a plugin after those already registered. A reserved name makes build() fail.
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventListener listener);
    // Replaces the linked platform's backend (tests).
    Builder& backend(std::unique_ptr<Backend> backend);

    // Builds the application: creates the backend and initialises the plugins in order.
    // Fails with the first plugin failure, naming the plugin.
    Result<App> build(Context context);

    const std::string& invoke_key() const { return m_invoke_key; }
    const std::string& ipc_script() const { return m_ipc_script; }
    const std::vector<std::unique_ptr<Plugin>>& plugins() const { return m_plugins; }

private:
    Builder() = default;

    std::string m_invoke_key;
    std::string m_ipc_script;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<std::string> m_plugin_errors;
    InvokeHandler m_invoke_handler;
    SetupHook m_setup;
    std::vector<WindowEventListener> m_window_listeners;
    std::unique_ptr<Backend> m_backend;
};

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;

    // Runs the event loop on this thread until an exit is requested, then hands the exit event
    // to the plugins and cleans up. Returns the loop's exit code. Called once.
    int run();

    explicit App(std::shared_ptr<detail::AppState> state);

private:
    std::shared_ptr<detail::AppState> m_state;
};

}  // namespace fw
