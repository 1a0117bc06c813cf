// plugin:app|… beyond the identity answers: how the program was installed, and the pages'
// application-level listeners.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "app_state.hpp"
#include "bundle_type.hpp"
#include "channel.hpp"
#include "core_modules.hpp"
#include "files.hpp"

namespace fw {
namespace {

// The package database's file lists of a desktop run to a few MiB each at most.
constexpr std::size_t kMaxFileList = 64u << 20;

// The folders that Debian packages fill; /usr/local and everything else are the user's own.
bool in_packaged_folder(std::string_view path) {
    if (path.starts_with("/usr/local/")) return false;
    for (std::string_view prefix : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib"})
        if (path.starts_with(prefix)) return true;
    return false;
}

bool lists_line(std::string_view text, std::string_view line) {
    for (size_t at = text.find(line); at != std::string_view::npos; at = text.find(line, at + 1)) {
        bool starts = at == 0 || text[at - 1] == '\n';
        size_t end = at + line.size();
        bool ends = end == text.size() || text[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> installed_bundle_type(const std::string& executable, const std::string& dpkg_info_dir) {
    if (!in_packaged_folder(executable)) return std::nullopt;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dpkg_info_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".list") continue;
        auto text = read_small_file(it->path().string(), kMaxFileList);
        if (text && lists_line(*text, executable)) return "deb";
    }
    return std::nullopt;
}

namespace detail {

void app_bundle_type(AppState&, Invoke& call) {
    // The package database is read once: how the running program was installed does not change.
    static const std::optional<std::string> type = [] {
        std::error_code ec;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::nullopt : installed_bundle_type(exe.string());
    }();
    call.resolve(type ? nlohmann::json(*type) : nlohmann::json());
}

void app_register_listener(AppState& state, Invoke& call) {
    auto event = call.arg_string("event");
    if (!event) return call.reject(event.error().message);
    auto channel = Channel::from_arg(call, "handler");
    if (!channel) return call.reject(channel.error().message);
    auto entry = state.find_window(call.window.label());
    if (!entry) return call.reject("window not found");
    entry->app_listeners.add(std::move(event).value(), channel->id());
    call.resolve(nullptr);
}

void app_remove_listener(AppState& state, Invoke& call) {
    auto event = call.arg_string("event");
    if (!event) return call.reject(event.error().message);
    auto id = call.arg_u32("channelId");
    if (!id) return call.reject(id.error().message);
    auto entry = state.find_window(call.window.label());
    if (!entry) return call.reject("window not found");
    if (!entry->app_listeners.remove(*event, *id))
        return call.reject("no listener of the event `" + *event + "` on channel " + std::to_string(*id));
    call.resolve(nullptr);
}

}  // namespace detail
}  // namespace fw
