// Internal state of the running application; not part of the public API.
#pragma once

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app.hpp"
#include "app_listeners.hpp"
#include "backend.hpp"
#include "builder.hpp"
#include "channel.hpp"
#include "config.hpp"
#include "invoke.hpp"
#include "plugin.hpp"
#include "protocol.hpp"
#include "resources.hpp"
#include "tray.hpp"

namespace fw::detail {

struct WindowEntry {
    std::string label;
    std::unique_ptr<NativeWindow> native;  // null once the window is destroyed
    std::weak_ptr<AppState> app;
    ChannelData channels;  // what the window's channels hold for its page to fetch
    // The page's own: what it created and its application-level listeners.
    ResourceTable resources;
    AppListenerTable app_listeners;
    // Events sent while the page was loading, delivered once it has loaded (loop thread).
    std::vector<std::pair<std::string, nlohmann::json>> held_events;
};

struct TrayEntry {
    std::string id;
    std::string tooltip;
    std::weak_ptr<AppState> app;
    std::unique_ptr<NativeTray> native;
    MenuEventHandler menu_handler;
    TrayIconEventHandler icon_handler;
};

struct NativeListener {
    std::uint64_t id;
    std::string event;
    std::function<void(const Event&)> handler;
};

struct AppState : std::enable_shared_from_this<AppState> {
    Context context;
    std::unique_ptr<Backend> backend;
    std::vector<std::unique_ptr<Plugin>> plugins;
    InvokeHandler invoke_handler;
    SetupHook setup;
    std::vector<WindowEventListener> window_listeners;
    std::string invoke_key;
    std::string ipc_script;

    // Registries: touched on the loop thread, looked up from any thread under the lock.
    mutable std::mutex registry_lock;
    std::vector<std::shared_ptr<WindowEntry>> windows;  // in creation order
    std::vector<std::shared_ptr<TrayEntry>> trays;
    std::vector<NativeListener> listeners;
    std::atomic<std::uint64_t> next_listener_id{1};
    std::atomic<bool> loop_running{false};

    App* app = nullptr;  // the App being run; set for the setup hook

    std::shared_ptr<WindowEntry> find_window(std::string_view label) const;
    void create_windows_and_setup();
    void hand_run_event(const RunEvent& event);
    void window_event(const std::shared_ptr<WindowEntry>& entry, const WindowEvent& event);
    void deliver_to_listeners(const Event& event);
    // The clean-up at exit: removes the tray icons and hides the windows. Loop thread.
    void clean_up();
    void dispatch_to_page(const std::shared_ptr<WindowEntry>& entry, const std::string& event,
                          const nlohmann::json& payload, bool held = false);
    // Delivers what was held for the window's page while it loaded.
    void deliver_held_events(const std::shared_ptr<WindowEntry>& entry);
    // Whether the window follows a navigation of its page; what it does not follow goes to the
    // plugins. Loop thread.
    bool decide_navigation(const std::shared_ptr<WindowEntry>& entry, const NavigationRequest& request);
    // Runs f on the loop thread and waits for it when called from another thread.
    template <typename F>
    auto on_loop(F&& f) -> decltype(f());
};

template <typename F>
auto AppState::on_loop(F&& f) -> decltype(f()) {
    if (!backend || backend->on_loop_thread()) return f();
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto future = task->get_future();
    backend->post([task] { (*task)(); });
    return future.get();
}

}  // namespace fw::detail
