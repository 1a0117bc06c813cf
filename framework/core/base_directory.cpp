/*
 * Turns a base directory number into a path built from the XDG folders, the home folder and the
 * user's user-dirs.dirs file. The user's special folders sit in a table that is searched first;
 * for those the file is read and scanned line by line, each line being matched, expanded and
 * unquoted in turn. The other directories go through a switch that may append a fixed or
 * identifier-based part. Whether the folder exists is not checked here, so a returned path may
 * name nothing on disk.
 */
#include "base_directory.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "files.hpp"
#include "paths.hpp"
#include "posix_path.hpp"

namespace fw {
namespace {

// user-dirs.dirs is a few hundred bytes; more is not such a file.
constexpr std::size_t kMaxUserDirsFile = 64 * 1024;

struct SpecialFolder {
    BaseDirectory directory;
    std::string_view key;   // XDG_<key>_DIR
    std::string_view name;  // for the error text
};

// Membership in this table sends a directory to user-dirs.dirs, because base_directory_path
// searches it before its switch; a directory listed in both would not reach its case.
constexpr SpecialFolder kSpecialFolders[] = {
    {BaseDirectory::Audio, "MUSIC", "Music"},         {BaseDirectory::Document, "DOCUMENTS", "Documents"},
    {BaseDirectory::Download, "DOWNLOAD", "Download"}, {BaseDirectory::Picture, "PICTURES", "Pictures"},
    {BaseDirectory::Public, "PUBLICSHARE", "Public"}, {BaseDirectory::Video, "VIDEOS", "Videos"},
    {BaseDirectory::Desktop, "DESKTOP", "Desktop"},   {BaseDirectory::Template, "TEMPLATES", "Templates"},
};

std::string_view skip_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The text of a double-quoted shell word up to its closing quote, escapes undone; none when
// the quote is not closed.
std::optional<std::string> quoted_word(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') return out;
        // Inside double quotes a backslash escapes only these.
        const bool escape = c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\").find(s[i + 1]) != s.npos;
        // Stepping to the next character drops the backslash and keeps an escaped quote from
        // ending the word: a\"b" gives a"b, while a backslash before n stays as it is.
        if (escape) c = s[++i];
        out += c;
    }
    return std::nullopt;
}

// Each step peels one part off the line and gives none at the first mismatch, so comments and
// other keys drop out. With home /home/u and key MUSIC, XDG_MUSIC_DIR="$HOME/Music/" leaves
// /Music/ after unquoting and ends as /home/u/Music. Text after the closing quote is ignored.
std::optional<std::string> assignment_value(std::string_view line, std::string_view key, std::string_view home) {
    line = skip_blanks(line);
    const std::string name = "XDG_" + std::string(key) + "_DIR";
    if (!line.starts_with(name)) return std::nullopt;
    line = skip_blanks(line.substr(name.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    if (line.starts_with("$HOME")) {
        line.remove_prefix(5);
        // The variable name has to end here; otherwise $HOMER/x would be read as the home folder
        // followed by R/x.
        if (!line.empty() && line.front() != '/' && line.front() != '"') return std::nullopt;
        // The home path is added outside quoted_word, so a backslash or quote in it is kept
        // literally.
        value = home;
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }
    auto rest = quoted_word(line);
    if (!rest) return std::nullopt;
    value += *rest;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return value;
}

std::string user_dirs_file() { return user_config_dir() + "/user-dirs.dirs"; }

Result<std::string> special_folder(const SpecialFolder& folder) {
    const std::string file = user_dirs_file();
    const std::string home = home_dir();
    // A missing or unreadable file sets nothing.
    auto text = read_small_file(file, kMaxUserDirsFile);
    // Empty text holds no assignment, so a failed read ends in the same default or error as a file
    // without the key.
    if (auto value = user_dirs_value(text ? *text : std::string(), folder.key, home)) return *value;
    // The user-dirs rules give the desktop a default; the other folders exist only when set.
    if (folder.directory == BaseDirectory::Desktop) return home + "/Desktop";
    return make_error("the user's " + std::string(folder.name) + " folder is not set: no XDG_" +
                      std::string(folder.key) + "_DIR in " + file);
}

// On Linux this link points to the running program's file, so the answer does not depend on the
// working directory or on how the program was started.
Result<std::string> executable_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error("the executable's folder is unknown: " + ec.message());
    return path::dirname(exe.string());
}

Result<std::string> app_folder(std::string base, std::string_view identifier, std::string_view below = {}) {
    // Without an identifier the path would fall back to the base folder shared by all
    // applications. With org.demo, AppLog becomes the state folder plus /org.demo/logs.
    if (identifier.empty()) return make_error("the application has no identifier to name its folders");
    std::string out = std::move(base) + "/" + std::string(identifier);
    if (!below.empty()) out += "/" + std::string(below);
    return out;
}

}  // namespace

// Two bounds are enough because the enumerators run without gaps from 1 to 23. An enumerator added
// after Template needs the upper bound moved, or its number is refused.
std::optional<BaseDirectory> base_directory_from_number(std::uint32_t number) {
    if (number < static_cast<std::uint32_t>(BaseDirectory::Audio) ||
        number > static_cast<std::uint32_t>(BaseDirectory::Template))
        return std::nullopt;
    return static_cast<BaseDirectory>(number);
}

std::optional<std::string> user_dirs_value(std::string_view text, std::string_view key, std::string_view home) {
    std::optional<std::string> found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        // A later line that does not parse leaves the earlier value in place; only another valid
        // assignment replaces it.
        if (auto value = assignment_value(text.substr(at, end - at), key, home)) found = std::move(value);
        // For a last line without a newline this goes one past the size, which ends the loop.
        at = end + 1;
    }
    return found;
}

Result<std::string> base_directory_path(BaseDirectory directory, std::string_view identifier) {
    for (const auto& folder : kSpecialFolders)
        if (folder.directory == directory) return special_folder(folder);
    switch (directory) {
    case BaseDirectory::Cache: return user_cache_dir();
    case BaseDirectory::Config: return user_config_dir();
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return user_data_dir();
    case BaseDirectory::Resource: return executable_folder();
    case BaseDirectory::Temp: {
        const char* tmp = std::getenv("TMPDIR");
        // An unset, empty or relative TMPDIR gives /tmp, so the result does not depend on the
        // working directory.
        return std::string(tmp && tmp[0] == '/' ? tmp : "/tmp");
    }
    case BaseDirectory::AppConfig: return app_folder(user_config_dir(), identifier);
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return app_folder(user_data_dir(), identifier);
    case BaseDirectory::AppCache: return app_folder(user_cache_dir(), identifier);
    case BaseDirectory::AppLog: return app_folder(user_state_dir(), identifier, "logs");
    case BaseDirectory::Executable: return home_dir() + "/.local/bin";
    case BaseDirectory::Font: return user_data_dir() + "/fonts";
    case BaseDirectory::Home: return home_dir();
    case BaseDirectory::Runtime: {
        std::string runtime = user_runtime_dir();
        if (runtime.empty()) return make_error("the runtime folder is unknown: XDG_RUNTIME_DIR is not set");
        return runtime;
    }
    default: break;
    }
    // Reached by a value cast to the enum from outside its enumerators, which
    // base_directory_from_number would have refused.
    return make_error("unknown base directory " + std::to_string(static_cast<std::uint32_t>(directory)));
}

}  // namespace fw
