/*
 * Builds the plugin section as a map from plugin name to its JSON settings. Each object is filled
 * first and then moved into the map, so it cannot be changed through its local afterwards.
 */
#include "plugin_settings.hpp"

#include "identity.hpp"

namespace zorva::config {

std::map<std::string, nlohmann::json> plugin_settings() {
    std::map<std::string, nlohmann::json> plugins;
    nlohmann::json desktop = nlohmann::json::object();
    desktop["schemes"] = nlohmann::json::array({std::string(kDeepLinkScheme)});
    nlohmann::json deep_link = nlohmann::json::object();
    deep_link["desktop"] = std::move(desktop);
    plugins.emplace("deep-link", std::move(deep_link));

    nlohmann::json updater = nlohmann::json::object();
    updater["endpoints"] = nlohmann::json::array({std::string(kUpdateEndpoint)});
    updater["pubkey"] = std::string(kUpdaterPublicKey);
    plugins.emplace("updater", std::move(updater));
    return plugins;
}

}  // namespace zorva::config
