// Autostart: an XDG autostart desktop entry, "<identifier>.desktop" in the user's autostart
// folder (the desktop id of the installed entry), that starts this executable with the
// configured arguments at log-in. Each entry written is read back as a desktop reads it, so an
// entry that would start something else is never left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include "../core/files.hpp"
#include "../core/invoke.hpp"
#include "../core/paths.hpp"
#include "../core/utf8.hpp"
#include "autostart_entry.hpp"
#include "plugins.hpp"

namespace fw::plugins {

// A string value of a desktop entry: backslash, newline, tab and carriage return escaped.
std::string desktop_entry_string(std::string_view value) {
    std::string out;
    // Works byte by byte. UTF-8 text passes through unchanged, because the four escaped characters
    // never occur inside a multi-byte sequence.
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of an Exec line before the string escaping: "%" doubled; quoted in double quotes
// when it holds a reserved character (or is empty), with '"', '`', '$' and '\' escaped inside.
std::string desktop_exec_argument(std::string_view arg) {
    // "%" is missing from this set because doubling alone handles it: `50%` becomes `50%%` without
    // quotes.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument has to be written as `""`, or it would disappear from the command line.
    bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    for (char c : arg) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        // These four stay special inside double quotes. Each is also in the reserved set, so an
        // argument holding one is already being quoted: `a$b` becomes `"a\$b"`.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// The autostart entry that starts `executable` with `args`, named `name`, with the icon (none
// when empty).
std::string autostart_desktop_entry(std::string_view name, std::string_view icon, std::string_view executable,
                                    const std::vector<std::string>& args) {
    std::string exec = desktop_exec_argument(executable);
    for (const auto& arg : args) exec += ' ' + desktop_exec_argument(arg);
    std::string out = "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + desktop_entry_string(name) + "\n";
    if (!icon.empty()) out += "Icon=" + desktop_entry_string(icon) + "\n";
    out += "Exec=" + desktop_entry_string(exec) + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

namespace {

struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
struct GFreeChars {
    void operator()(gchar* p) const { g_free(p); }
};
struct StrvFree {
    void operator()(gchar** p) const { g_strfreev(p); }
};

std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

Result<std::vector<std::string>> autostart_entry_command(std::string_view contents) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_data(file.get(), contents.data(), contents.size(), G_KEY_FILE_NONE, &error))
        return make_error("the entry does not parse: " + take_error(error));
    std::unique_ptr<gchar, GFreeChars> exec(
        g_key_file_get_string(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, &error));
    if (!exec) return make_error("the entry's Exec key does not read: " + take_error(error));
    // Field codes are expanded before the line is split; the only one our entries hold is "%%".
    std::string line;
    for (const char* c = exec.get(); *c; ++c) {
        if (*c != '%') {
            line += *c;
        } else if (c[1] == '%') {
            line += '%';
            ++c;
        } else {
            return make_error(std::string("the entry's Exec key holds the field code %") + (c[1] ? c + 1 : ""));
        }
    }
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(line.c_str(), nullptr, &argv, &error))
        return make_error("the entry's Exec key does not split: " + take_error(error));
    std::unique_ptr<gchar*, StrvFree> owned(argv);
    std::vector<std::string> command;
    for (gchar** a = argv; *a; ++a) command.emplace_back(*a);
    return command;
}

// True when the entry's main group switches it off (Hidden=true or
// X-GNOME-Autostart-enabled=false).
bool autostart_entry_disabled(std::string_view contents) {
    bool in_main_group = false;
    std::size_t pos = 0;
    // With `<=` a final empty line is visited too. The loop still ends, because `pos` becomes size
    // + 1 after the last line.
    while (pos <= contents.size()) {
        auto end = contents.find('\n', pos);
        if (end == std::string_view::npos) end = contents.size();
        std::string_view line = contents.substr(pos, end - pos);
        pos = end + 1;
        if (line.starts_with('[')) {
            // Any other group header turns this off again, so a Hidden=true in a later group has
            // no effect.
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto trim = [](std::string_view s) {
            auto b = s.find_first_not_of(' ');
            // Without this check an all-space text would pass npos to substr, which throws.
            if (b == std::string_view::npos) return std::string_view();
            return s.substr(b, s.find_last_not_of(' ') - b + 1);
        };
        auto key = trim(line.substr(0, eq));
        auto value = trim(line.substr(eq + 1));
        // Both comparisons are exact and case-sensitive. A commented line such as `#Hidden=true`
        // yields the key `#Hidden` and does not match.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

namespace {

namespace fs = std::filesystem;

// A desktop entry of ours is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxEntryFile = 64 * 1024;

// Takes the error number as a parameter, so a caller can save it before clean-up calls overwrite
// errno.
Error io_error(const std::string& what, const fs::path& path, int err) {
    return make_error(what + " " + path.string() + ": " + std::strerror(err));
}

// Text for an error message: bytes that are not UTF-8 shown as U+FFFD.
std::string shown(std::string_view text) { return utf8_lossy(text); }

class Autostart final : public Plugin {
public:
    explicit Autostart(AutostartOptions options) : m_options(std::move(options)) {}
    std::string name() const override { return "autostart"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json&) override {
        m_entry_name = m_options.app_name.value_or(app.package_info().name);
        m_desktop_id = app.config().identifier.empty() ? m_entry_name : app.config().identifier;
        std::error_code ec;
        m_executable = fs::read_symlink("/proc/self/exe", ec).string();
        if (ec) return make_error("failed to find the executable: " + ec.message());
        return {};
    }

    bool invoke(Invoke& call) override {
        std::string_view command(call.command);
        // Drops everything through the first "|": `autostart|enable` loses 10 characters. Without
        // a "|", npos + 1 wraps to 0 and the command stays whole.
        command.remove_prefix(command.find('|') + 1);
        if (command == "enable") {
            auto done = enable();
            done ? call.resolve(nullptr) : call.reject(done.error().message);
        } else if (command == "disable") {
            auto done = disable();
            done ? call.resolve(nullptr) : call.reject(done.error().message);
        } else if (command == "is_enabled") {
            auto enabled = is_enabled();
            enabled ? call.resolve(*enabled) : call.reject(enabled.error().message);
        } else {
            // An unknown command is left unanswered, neither resolved nor rejected.
            return false;
        }
        return true;
    }

private:
    fs::path folder() const { return fs::path(user_config_dir()) / "autostart"; }

    Result<fs::path> entry_path(const std::string& file_name) const {
        if (file_name.empty() || file_name.find('/') != std::string::npos || file_name == "." || file_name == "..")
            return make_error("invalid autostart entry name: " + shown(file_name));
        return folder() / (file_name + ".desktop");
    }

    // The entry under the desktop id, then the one that earlier versions named after the
    // entry's name, when that differs.
    Result<std::vector<fs::path>> entry_paths() const {
        auto current = entry_path(m_desktop_id);
        if (!current) return current.error();
        std::vector<fs::path> paths{*current};
        if (m_entry_name != m_desktop_id)
            if (auto legacy = entry_path(m_entry_name)) paths.push_back(*legacy);
        return paths;
    }

    // The entry's text, once it is known to start exactly the executable with the arguments.
    Result<std::string> entry_text() const {
        std::vector<std::string> command{m_executable};
        command.insert(command.end(), m_options.args.begin(), m_options.args.end());
        for (const auto& part : command)
            if (!is_valid_utf8(part))
                return make_error("cannot start " + shown(m_executable) + " at log-in: the command line " + shown(part) +
                                  " is not UTF-8, which a desktop entry cannot hold");
        if (!is_valid_utf8(m_entry_name)) return make_error("invalid autostart entry name: " + shown(m_entry_name));
        std::string text = autostart_desktop_entry(m_entry_name, m_desktop_id, m_executable, m_options.args);
        const std::string refused = "cannot start " + m_executable + " at log-in: ";
        auto read_back = autostart_entry_command(text);
        if (!read_back) return make_error(refused + read_back.error().message);
        if (*read_back != command) return make_error(refused + "a desktop entry would not give the same command line");
        if (!desktop_loads(text)) {
            // The launcher looks for the program by the Exec line's first word before it
            // expands "%%", so it never finds a program whose path holds "%".
            return make_error(refused + (m_executable.find('%') != std::string::npos
                                             ? "a desktop does not start a program whose path holds \"%\""
                                             : "a desktop would not load the entry"));
        }
        return text;
    }

    // Whether the desktop's own launcher takes the entry: it refuses one whose program it
    // cannot find.
    static bool desktop_loads(const std::string& text) {
        std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
        if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return false;
        GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file.get());
        if (info) g_object_unref(info);
        return info != nullptr;
    }

    Result<void> enable() const {
        auto paths = entry_paths();
        if (!paths) return paths.error();
        auto text = entry_text();
        if (!text) return text.error();
        FW_TRY(create_folders(folder().string(), 0700));
        FW_TRY(write_file_atomically(paths->front().string(), *text, 0600));
        // An entry left under the earlier name would start the program a second time.
        for (auto it = paths->begin() + 1; it != paths->end(); ++it) FW_TRY(remove_entry(*it));
        return {};
    }

    static Result<void> remove_entry(const fs::path& path) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_error("failed to remove", path, errno);
        return {};
    }

    Result<void> disable() const {
        auto paths = entry_paths();
        if (!paths) return paths.error();
        for (const auto& path : *paths) FW_TRY(remove_entry(path));
        return {};
    }

    static Result<bool> is_enabled_at(const fs::path& path) {
        std::error_code ec;
        auto status = fs::status(path, ec);
        if (status.type() == fs::file_type::not_found) return false;
        if (ec) return io_error("failed to read", path, ec.value());
        auto contents = read_small_file(path.string(), kMaxEntryFile);
        if (!contents) return contents.error();
        return !autostart_entry_disabled(*contents);
    }

    Result<bool> is_enabled() const {
        auto paths = entry_paths();
        if (!paths) return paths.error();
        for (const auto& path : *paths) {
            auto enabled = is_enabled_at(path);
            if (!enabled || *enabled) return enabled;
        }
        return false;
    }

    AutostartOptions m_options;
    std::string m_entry_name;  // the entry's Name, and the file name of earlier versions
    std::string m_desktop_id;  // the file name: the application identifier
    std::string m_executable;
};

}  // namespace

std::unique_ptr<Plugin> autostart(AutostartOptions options) { return std::make_unique<Autostart>(std::move(options)); }

}  // namespace fw::plugins
