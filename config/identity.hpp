// The product's identity and the static application context.
#pragma once

#include <string_view>

#include "../framework/core/config.hpp"

namespace zorva::config {

inline constexpr std::string_view kProductName = "Zorva ERP";
inline constexpr std::string_view kMainBinaryName = "zorva-erp";
inline constexpr std::string_view kVersion = "0.4.22";
inline constexpr std::string_view kIdentifier = "vn.zorvatech.erp";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::string_view kAuthors = "Zorvatech";
inline constexpr std::string_view kDescription = "Zorva ERP Desktop";

// The ERP servers the pages and the HTTP client may reach, and the update feed.
inline constexpr std::string_view kProductionServer = "erp.zorvatech.vn";
inline constexpr std::string_view kDemoServer = "demo.zorvatech.vn";
inline constexpr std::string_view kUpdateEndpoint = "https://zorvatech.vn/desktop/latest.json";
inline constexpr std::string_view kDeepLinkScheme = "zorva-erp";

fw::PackageInfo package_info();
std::vector<std::string> bundle_icons();

}  // namespace zorva::config
