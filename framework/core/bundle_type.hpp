// How the running program was installed, as plugin:app|bundle_type answers it.
#pragma once

#include <optional>
#include <string>

namespace fw {

inline constexpr const char* kDpkgInfoDir = "/var/lib/dpkg/info";

// "deb" when the Debian package database (the file lists in dpkg_info_dir) lists the
// executable as a file of an installed package; none for a program run from anywhere else (a
// build folder, /usr/local). Only a path in a folder that packages fill is looked up.
std::optional<std::string> installed_bundle_type(const std::string& executable,
                                                 const std::string& dpkg_info_dir = kDpkgInfoDir);

}  // namespace fw
