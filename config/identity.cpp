#include "identity.hpp"

#include <cstdio>
#include <cstdlib>

namespace zorva::config {

fw::PackageInfo package_info() {
    fw::PackageInfo info;
    info.name = std::string(kProductName);
    auto version = fw::SemVer::parse(kVersion);
    if (!version) {
        // The version is a constant; a text that does not parse is a build mistake.
        std::fprintf(stderr, "%s\n", version.error().message.c_str());
        std::abort();
    }
    info.version = std::move(version).value();
    info.authors = std::string(kAuthors);
    info.description = std::string(kDescription);
    info.crate_name = std::string(kMainBinaryName);
    return info;
}

std::vector<std::string> bundle_icons() {
    return {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
}

}  // namespace zorva::config
