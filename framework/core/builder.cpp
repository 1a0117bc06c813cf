/*
 * Gathers plugins, hooks and a backend, then moves them into one shared AppState that the App and
 * its handles refer to. The key and script are made at creation, the plugins are initialised
 * during build, and windows are created only once run has started the loop. A builder is spent
 * after a successful build, since its plugins, hooks and backend have moved out.
 */
#include "builder.hpp"

#include <algorithm>
#include <array>

#include "app_state.hpp"
#include "ipc_script.hpp"
#include "spawn.hpp"

namespace fw {

bool is_reserved_plugin_name(std::string_view name) {
    static constexpr std::array<std::string_view, 10> reserved = {
        "core", "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};
    return std::find(reserved.begin(), reserved.end(), name) != reserved.end() || name.starts_with("__");
}

Builder Builder::create() {
    Builder b;
    b.m_invoke_key = generate_invoke_key();
    // The key is an input of the script, so it has to be drawn first; build hands this same pair
    // to the state.
    b.m_ipc_script = render_ipc_script(ipc_script_template(), {std::string(kIpcTransport), std::string(kOsName),
                                                               std::string(kChannelDataCommand), b.m_invoke_key});
    return b;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    // The error is stored because this call returns the builder for chaining; build reports the
    // first one. The name is read before the pointer is moved, and the plugin must not be null.
    if (is_reserved_plugin_name(plugin->name()))
        m_plugin_errors.push_back("plugin name `" + plugin->name() + "` is reserved");
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    m_invoke_handler = std::move(handler);
    return *this;
}

// A second call replaces the hook, whereas window listeners add up.
Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
    m_window_listeners.push_back(std::move(listener));
    return *this;
}

Builder& Builder::backend(std::unique_ptr<Backend> backend) {
    m_backend = std::move(backend);
    return *this;
}

Result<App> Builder::build(Context context) {
    if (!m_plugin_errors.empty()) return make_error(m_plugin_errors.front());
    // Before any plugin or the web engine writes: cookies, storage and settings stay the user's.
    make_new_files_private();
    auto state = std::make_shared<detail::AppState>();
    state->context = std::move(context);
    // A default backend is created only when none was supplied, so tests need no real platform.
    if (!m_backend) {
        auto backend = create_default_backend();
        if (!backend) return backend.error();
        m_backend = std::move(backend).value();
    }
    state->backend = std::move(m_backend);
    state->plugins = std::move(m_plugins);
    state->invoke_handler = std::move(m_invoke_handler);
    state->setup = std::move(m_setup);
    state->window_listeners = std::move(m_window_listeners);
    state->invoke_key = m_invoke_key;
    state->ipc_script = m_ipc_script;
    if (state->context.default_window_icon) state->backend->set_default_icon(*state->context.default_window_icon);
    install_backend_handlers(*state);

    AppHandle handle(state);
    for (auto& plugin : state->plugins) {
        const auto& settings = state->context.config.plugins;
        auto it = settings.find(plugin->name());
        static const nlohmann::json none;
        // A plugin without settings receives a null JSON value. Plugins initialised before a
        // failing one are not called again here.
        auto result = plugin->initialize(handle, it == settings.end() ? none : it->second);
        if (!result)
            return make_error("failed to initialize plugin `" + plugin->name() + "`: " + result.error().message);
    }
    return App(state);
}

App::App(std::shared_ptr<detail::AppState> state) : m_state(std::move(state)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const { return AppHandle(m_state); }

int App::run() {
    auto state = m_state;
    // The state holds a plain pointer to this object, so the App must not be moved or destroyed
    // while the loop runs.
    state->app = this;
    state->loop_running = true;
    int code = state->backend->run([state] { state->create_windows_and_setup(); });
    state->loop_running = false;
    // Exit is handed out after the loop has ended but before clean-up, while the state is still
    // intact.
    state->hand_run_event(Exit{});
    state->clean_up();
    state->app = nullptr;
    return code;
}

}  // namespace fw
