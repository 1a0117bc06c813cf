// The configuration's plugin section: the deep-link scheme and the updater's feed and key.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorva::config {

// The public half of the key that signs update packages: a minisign public-key file in Base64.
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzc2OTgzNkFERTU2NUM4RgpSV1NQWEZiZWFvTnBkd1g1b0hzRHV1eTViaG8zTldSTXQraSt4QTJKbHhjNG5nVU5jazB0WnpEbgo=";

std::map<std::string, nlohmann::json> plugin_settings();

}  // namespace zorva::config
