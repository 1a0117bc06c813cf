// The configuration's plugin section: the deep-link scheme and the updater's feed and key.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorva::config {

// The public half of the key that signs update packages: a minisign public-key file in Base64.
// It is the build's UPDATER_PUBKEY (config/CMakeLists.txt); nothing at run time changes it.
extern const std::string_view kUpdaterPublicKey;

std::map<std::string, nlohmann::json> plugin_settings();

}  // namespace zorva::config
