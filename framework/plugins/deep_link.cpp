// Deep links given to the first start. Schemes come from the plugin's settings
// {"desktop": {"schemes": [...]}}; registering them with the desktop is left to the installation.
#include "deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "../core/invoke.hpp"
#include "../core/process_args.hpp"
#include "../core/url.hpp"
#include "plugins.hpp"

namespace fw::plugins {

std::optional<std::string> start_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
    if (args.size() != 2) return std::nullopt;
    auto url = Url::parse(args[1]);
    if (!url) return std::nullopt;
    if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) return std::nullopt;
    return args[1];
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The configured schemes; members of another shape are ignored.
std::vector<std::string> configured_schemes(const nlohmann::json& config) {
    std::vector<std::string> schemes;
    if (!config.is_object()) return schemes;
    auto desktop = config.find("desktop");
    if (desktop == config.end() || !desktop->is_object()) return schemes;
    auto list = desktop->find("schemes");
    if (list == desktop->end() || !list->is_array()) return schemes;
    for (const auto& s : *list)
        if (s.is_string()) schemes.push_back(lower(s.get<std::string>()));
    return schemes;
}

class DeepLink final : public Plugin {
public:
    explicit DeepLink(std::optional<std::vector<std::string>> args) : m_args(std::move(args)) {}
    std::string name() const override { return "deep-link"; }

    Result<void> initialize(const AppHandle&, const nlohmann::json& config) override {
        m_current = start_link(m_args ? *m_args : process_args(), configured_schemes(config));
        return {};
    }

    // Emitted once the windows exist rather than at initialisation, when nothing could hear it;
    // pages that load later ask with get_current.
    void on_event(const AppHandle& app, const RunEvent& event) override {
        if (std::holds_alternative<Ready>(event) && m_current)
            (void)app.emit("deep-link://new-url", nlohmann::json::array({*m_current}));
    }

    bool invoke(Invoke& call) override {
        const std::string_view command = std::string_view(call.command).substr(call.command.find('|') + 1);
        if (command == "get_current") {
            call.resolve(m_current ? nlohmann::json::array({*m_current}) : nlohmann::json(nullptr));
            return true;
        }
        if (command == "register" || command == "unregister" || command == "is_registered") {
            call.reject("registering URL schemes is left to the installation");
            return true;
        }
        return false;
    }

private:
    std::optional<std::vector<std::string>> m_args;  // the process's own when absent
    std::optional<std::string> m_current;
};

}  // namespace

std::unique_ptr<Plugin> deep_link() { return std::make_unique<DeepLink>(std::nullopt); }
std::unique_ptr<Plugin> deep_link(std::vector<std::string> args) { return std::make_unique<DeepLink>(std::move(args)); }

}  // namespace fw::plugins
