#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace fw {
namespace {

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Relative values are ignored, as the base-directory rules require.
std::string from_env(const char* name, const char* fallback_under_home) {
    if (const char* v = std::getenv(name); v && v[0] == '/') return v;
    return home_dir() + "/" + fallback_under_home;
}

}  // namespace

std::string user_config_dir() { return from_env("XDG_CONFIG_HOME", ".config"); }
std::string user_data_dir() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::string user_runtime_dir() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    return v && v[0] == '/' ? v : "";
}

}  // namespace fw
