// The two windows: "main" with the application, "toast" with the desktop notifications.
#pragma once

#include <string_view>
#include <vector>

#include "../framework/core/config.hpp"

namespace zorva::config {

inline constexpr std::string_view kBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";

std::vector<fw::WindowConfig> windows();

}  // namespace zorva::config
