/*
 * Builds plugins on one shared base, which answers with the name given at construction and stores
 * the configuration passed to initialize. Plugins that take settings in code derive from the base
 * and hold those settings beside the configuration; the others are plain base objects told apart
 * by their name alone. The factories at the end hand ownership to the caller.
 */
#include "plugins.hpp"

namespace fw::plugins {
namespace {

// A plugin that keeps its settings and takes part in the run events.
class BasicPlugin : public Plugin {
public:
    explicit BasicPlugin(std::string name) : m_name(std::move(name)) {}
    std::string name() const override { return m_name; }
    Result<void> initialize(const AppHandle&, const nlohmann::json& config) override {
        // A copy, so the plugin does not depend on the caller's object. A second call replaces it.
        m_config = config;
        return {};
    }

protected:
    std::string m_name;
    nlohmann::json m_config;
};

class SingleInstance final : public BasicPlugin {
public:
    explicit SingleInstance(SecondInstanceCallback callback)
        : BasicPlugin("single-instance"), m_callback(std::move(callback)) {}

private:
    // Moved in from the factory, so the plugin owns the callback and whatever it captures.
    SecondInstanceCallback m_callback;
};

class WindowState final : public BasicPlugin {
public:
    explicit WindowState(WindowStateOptions options) : BasicPlugin("window-state"), m_options(std::move(options)) {}

private:
    WindowStateOptions m_options;
};

class Autostart final : public BasicPlugin {
public:
    explicit Autostart(AutostartOptions options) : BasicPlugin("autostart"), m_options(std::move(options)) {}

private:
    AutostartOptions m_options;
};

}  // namespace

std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstance>(std::move(callback));
}
std::unique_ptr<Plugin> window_state(WindowStateOptions options) { return std::make_unique<WindowState>(std::move(options)); }
std::unique_ptr<Plugin> opener() { return std::make_unique<BasicPlugin>("opener"); }
std::unique_ptr<Plugin> http() { return std::make_unique<BasicPlugin>("http"); }
std::unique_ptr<Plugin> autostart(AutostartOptions options) { return std::make_unique<Autostart>(std::move(options)); }
std::unique_ptr<Plugin> deep_link() { return std::make_unique<BasicPlugin>("deep-link"); }
std::unique_ptr<Plugin> updater() { return std::make_unique<BasicPlugin>("updater"); }
// The string is the plugin's whole identity here, as no subclass stands behind it.
std::unique_ptr<Plugin> process() { return std::make_unique<BasicPlugin>("process"); }

}  // namespace fw::plugins
