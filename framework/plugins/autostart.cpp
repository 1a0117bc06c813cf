// Autostart: an XDG autostart desktop entry, "<name>.desktop" in the user's autostart folder,
// that starts this executable with the configured arguments at log-in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "../core/invoke.hpp"
#include "../core/paths.hpp"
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

// The autostart entry that starts `executable` with `args`, named `name`.
std::string autostart_desktop_entry(std::string_view name, std::string_view executable,
                                    const std::vector<std::string>& args) {
    std::string exec = desktop_exec_argument(executable);
    for (const auto& arg : args) exec += ' ' + desktop_exec_argument(arg);
    std::string out = "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + desktop_entry_string(name) + "\n";
    // The order matters: arguments are quoted first and the finished line is escaped as a string,
    // since a reader undoes the two layers in reverse. The argument `a\b` is quoted as `"a\\b"`
    // and lands in the file with four backslashes.
    out += "Exec=" + desktop_entry_string(exec) + "\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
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

// Takes the error number as a parameter, so a caller can save it before clean-up calls overwrite
// errno.
Error io_error(const std::string& what, const fs::path& path, int err) {
    return make_error(what + " " + path.string() + ": " + std::strerror(err));
}

// Writes the file through a temporary file in the same folder and a rename, so the entry is
// either the old one or the whole new one.
Result<void> write_atomically(const fs::path& path, const std::string& contents) {
    std::string temp = path.string() + ".XXXXXX";
    // mkstemp replaces the X's in place, so from here on `temp` holds the real name that the
    // rename and the unlink use.
    int fd = mkstemp(temp.data());
    if (fd < 0) return io_error("failed to create", temp, errno);
    // mkstemp creates the file readable by its owner alone; this opens it for reading by others.
    bool ok = fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    while (ok && done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the data, so `done` advances by what was accepted. Zero
        // counts as failure, which keeps the loop from spinning.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // The data is flushed before the rename, so that a crash does not leave the final name on an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    int err = errno;
    // close stands first in the condition so that the descriptor is released even when an earlier
    // step failed.
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return io_error("failed to write", path, err);
    }
    return {};
}

// Keeps no on/off flag: the desktop file is the state, and each command works on it directly, so a
// change made outside the program shows at the next is_enabled. initialize must come first, since
// it sets the entry name and the executable path.
class Autostart final : public Plugin {
public:
    explicit Autostart(AutostartOptions options) : m_options(std::move(options)) {}
    std::string name() const override { return "autostart"; }

    Result<void> initialize(const AppHandle& app, const nlohmann::json&) override {
        // A name set in the options wins even when it is empty; entry_path then refuses it.
        m_entry_name = m_options.app_name.value_or(app.package_info().name);
        std::error_code ec;
        // Resolved once at start-up. Linux adds " (deleted)" to this link's target when the
        // running file is removed, and such a path could not be started at log-in.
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

    Result<fs::path> entry_path() const {
        // The name must form a single file name: a "/" would lead out of the autostart folder, and
        // an empty name would give just ".desktop".
        if (m_entry_name.empty() || m_entry_name.find('/') != std::string::npos || m_entry_name == "." ||
            m_entry_name == "..")
            return make_error("invalid autostart entry name: " + m_entry_name);
        return folder() / (m_entry_name + ".desktop");
    }

    Result<void> enable() const {
        auto path = entry_path();
        if (!path) return path.error();
        std::error_code ec;
        fs::create_directories(folder(), ec);
        if (ec) return io_error("failed to create", folder(), ec.value());
        // Replaces an existing entry completely, so one that had been switched off is on again.
        return write_atomically(*path, autostart_desktop_entry(m_entry_name, m_executable, m_options.args));
    }

    Result<void> disable() const {
        auto path = entry_path();
        if (!path) return path.error();
        // A missing file already is the wanted result, so disabling twice succeeds.
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) return io_error("failed to remove", *path, errno);
        return {};
    }

    Result<bool> is_enabled() const {
        auto path = entry_path();
        if (!path) return path.error();
        std::error_code ec;
        auto status = fs::status(*path, ec);
        // Tested before `ec`, because a missing file may set the error code as well. status
        // follows links, so a dangling link also counts as not enabled.
        if (status.type() == fs::file_type::not_found) return false;
        if (ec) return io_error("failed to read", *path, ec.value());
        std::ifstream in(*path, std::ios::binary);
        if (!in) return make_error("failed to read " + path->string());
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file's presence is not enough, since a desktop can switch an entry off by editing
        // it.
        return !autostart_entry_disabled(contents);
    }

    AutostartOptions m_options;
    // Serves both as the entry's Name value and as the file name before ".desktop".
    std::string m_entry_name;
    std::string m_executable;
};

}  // namespace

std::unique_ptr<Plugin> autostart(AutostartOptions options) { return std::make_unique<Autostart>(std::move(options)); }

}  // namespace fw::plugins
