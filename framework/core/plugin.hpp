// Plugins: initialised in registration order while the application is built, then handed the
// run events and window events in the same order.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "result.hpp"

namespace fw {

struct Invoke;

class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string name() const = 0;

    // Called once while the application is built; config is the plugin's entry of the
    // configuration's plugin section, or null. A failure ends the build.
    virtual Result<void> initialize(const AppHandle& app, const nlohmann::json& config) {
        (void)app;
        (void)config;
        return {};
    }
    // Scripts injected into every page before the pages' own.
    virtual std::vector<std::string> init_scripts() const { return {}; }
    virtual void on_event(const AppHandle& app, const RunEvent& event) {
        (void)app;
        (void)event;
    }
    virtual void on_window_created(const Window& window) { (void)window; }
    virtual void on_window_event(const Window& window, const WindowEvent& event) {
        (void)window;
        (void)event;
    }
    // An address that a page of the window asked to show and that the window does not follow:
    // a navigation away from the application's own origin, or a new window. Returns true when
    // the plugin took the address; the plugins after it are then not asked. Loop thread.
    virtual bool on_navigation(const Window& window, const std::string& url) {
        (void)window;
        (void)url;
        return false;
    }
    // A call of "plugin:<name>|<command>" that passed the access check; returns false when the
    // plugin has no such command.
    virtual bool invoke(Invoke& call) {
        (void)call;
        return false;
    }
};

}  // namespace fw
