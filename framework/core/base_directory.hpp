// The base folders a page names by number (plugin:path|resolve_directory), mapped to the XDG
// base directories and the user's special folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

// The numbers are the ones the pages send.
enum class BaseDirectory : std::uint32_t {
    Audio = 1,
    Cache,
    Config,
    Data,
    LocalData,
    Document,
    Download,
    Picture,
    Public,
    Video,
    Resource,
    Temp,
    AppConfig,
    AppData,
    AppLocalData,
    AppCache,
    AppLog,
    Desktop,
    Executable,
    Font,
    Home,
    Runtime,
    Template,
};

std::optional<BaseDirectory> base_directory_from_number(std::uint32_t number);

// The folder's path; the App… folders are the identifier's folder under their base. Fails
// when the folder is not known here (a special folder that user-dirs.dirs does not set, no
// XDG_RUNTIME_DIR, no identifier for an App… folder). Reads the environment and the user's
// user-dirs.dirs on every call; creates nothing.
Result<std::string> base_directory_path(BaseDirectory directory, std::string_view identifier);

// The value of XDG_<key>_DIR in user-dirs.dirs text, by the XDG user-dirs rules: a quoted
// "$HOME/…" (or "$HOME") or absolute path, backslash escapes undone, trailing separators
// dropped; the last assignment counts and other lines are ignored.
std::optional<std::string> user_dirs_value(std::string_view text, std::string_view key, std::string_view home);

}  // namespace fw
