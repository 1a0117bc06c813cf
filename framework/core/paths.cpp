/*
 * Finds the user's base folders from the environment and makes private folders below a given root.
 * The lookups read the environment anew on each call and keep nothing. Those with a fallback share
 * one helper built on home_dir, while the runtime folder has none.
 */
#include "paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fw {
namespace {

// Relative values are ignored, as the base-directory rules require.
std::string from_env(const char* name, const char* fallback_under_home) {
    if (const char* v = std::getenv(name); v && v[0] == '/') return v;
    return home_dir() + "/" + fallback_under_home;
}

}  // namespace

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // The record belongs to the C library and a later lookup may overwrite it; returning a
    // std::string copies the folder out.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string user_config_dir() { return from_env("XDG_CONFIG_HOME", ".config"); }
std::string user_data_dir() { return from_env("XDG_DATA_HOME", ".local/share"); }
std::string user_cache_dir() { return from_env("XDG_CACHE_HOME", ".cache"); }
std::string user_state_dir() { return from_env("XDG_STATE_HOME", ".local/state"); }
std::string user_runtime_dir() {
    const char* v = std::getenv("XDG_RUNTIME_DIR");
    // Callers must test for the empty text before using it as a root: make_private_dirs would put
    // the parts directly under "/".
    return v && v[0] == '/' ? v : "";
}

Result<void> make_private_dirs(const std::string& root, std::string_view relative) {
    auto failed = [](const std::string& what, const std::string& path) {
        return make_error("cannot " + what + " the folder " + path + ": " + std::strerror(errno));
    };
    // The root and its missing parents.
    for (size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
        // For "/a/b" the prefixes are "/a" and then "/a/b", since the search starts behind the
        // leading slash.
        std::string prefix = root.substr(0, slash);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return failed("create", prefix);
        // Must come before the loop's step, where npos + 1 would wrap to 0 and start the search
        // again.
        if (slash == std::string::npos) break;
    }
    std::string path = root;
    while (!relative.empty()) {
        size_t slash = relative.find('/');
        std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        // Doubled, leading or trailing slashes give empty parts: "x//y" makes only "x" and "y".
        if (part.empty()) continue;
        path += "/";
        path += part;
        if (mkdir(path.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return failed("create", path);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return failed("look at", path);
        if (!S_ISDIR(st.st_mode)) return make_error(path + " is not a folder");
        if (st.st_uid != geteuid()) return make_error("the folder " + path + " belongs to another user");
        // Runs after the owner check. Mode 0755 leaves 055 under the mask and is tightened; 0700
        // leaves 0 and is kept.
        if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return failed("close", path);
    }
    return {};
}

}  // namespace fw
