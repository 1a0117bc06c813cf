// The opener: hands web, mail and telephone links to the system's handler (xdg-open), within the
// URL scope of the opener's manifest, and injects the link-click script into every page.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>

#include "../core/acl.hpp"
#include "../core/invoke.hpp"
#include "../core/pattern.hpp"
#include "plugins.hpp"

extern char** environ;

namespace fw::js {
extern const std::string_view opener_js;
}

namespace fw::plugins {
namespace {

constexpr const char* kSystemHandler = "xdg-open";

// True when a scope entry {"url": pattern} matches the URL.
bool entry_matches(const nlohmann::json& entry, std::string_view url) {
    if (!entry.is_object()) return false;
    auto it = entry.find("url");
    if (it == entry.end() || !it->is_string()) return false;
    return WildcardPattern::compile(it->get<std::string>()).matches(url);
}

// Allowed by a pattern of the scope and refused by none; no scope allows nothing.
bool in_scope(const Scope* scope, std::string_view url) {
    if (!scope) return false;
    for (const auto& entry : scope->denied)
        if (entry_matches(entry, url)) return false;
    for (const auto& entry : scope->allowed)
        if (entry_matches(entry, url)) return true;
    return false;
}

// Runs the program found on PATH with one argument, in a session of its own, with no shell in
// between. The child is reaped by a detached thread and never waited for otherwise. Fails when
// the program cannot be started.
Result<void> spawn_detached(const char* program, const std::string& argument) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::string name(program);
    char* argv[] = {name.data(), const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return make_error("failed to run " + name + ": " + std::strerror(rc));

    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

// A text that the handler would read as an option, or that cannot pass as one argument.
bool unsafe_argument(std::string_view text) {
    return text.empty() || text.front() == '-' || text.find('\0') != std::string_view::npos;
}

// The folder that holds the path: the path up to its last "/" (the root for "/x").
std::string containing_folder(const std::string& path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return "/";
    auto slash = path.rfind('/', end);
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

class Opener final : public Plugin {
public:
    std::string name() const override { return "opener"; }

    std::vector<std::string> init_scripts() const override { return {std::string(js::opener_js)}; }

    bool invoke(Invoke& call) override {
        std::string_view command(call.command);
        command.remove_prefix(command.find('|') + 1);
        if (command == "open_url") {
            open_url(call);
        } else if (command == "reveal_item_in_dir") {
            reveal_item_in_dir(call);
        } else if (command == "open_path") {
            call.reject("opening paths is not supported");
        } else {
            return false;
        }
        return true;
    }

private:
    static void open_url(const Invoke& call) {
        auto url = call.arg_string("url");
        if (!url) return call.reject(url.error().message);
        std::string with;
        if (auto it = call.args.find("with"); it != call.args.end() && !it->is_null()) {
            auto program = call.arg_string("with");
            if (!program) return call.reject(program.error().message);
            with = *program;
        }
        // The URL goes to the handler as one argument; one that reads as an option never does.
        if (unsafe_argument(*url) || !in_scope(call.global_scope, *url)) {
            std::string message = "Not allowed to open url " + *url;
            if (!with.empty()) message += " with " + with;
            return call.reject(message);
        }
        // Only the system's handler opens URLs: a program named by the page is never run.
        if (!with.empty()) return call.reject("opening a url with a named program is not supported: " + with);
        auto opened = spawn_detached(kSystemHandler, *url);
        if (!opened) return call.reject(opened.error().message);
        call.resolve(nullptr);
    }

    static void reveal_item_in_dir(const Invoke& call) {
        auto paths = call.arg_json("paths");
        if (!paths) return call.reject(paths.error().message);
        if (!(*paths)->is_array() || (*paths)->empty())
            return call.reject("invalid args `paths` for command `" + call.command +
                               "`: expected a non-empty array of absolute paths");
        std::set<std::string> folders;
        for (const auto& path : **paths) {
            if (!path.is_string() || !path.get_ref<const std::string&>().starts_with('/') ||
                unsafe_argument(path.get_ref<const std::string&>()))
                return call.reject("invalid args `paths` for command `" + call.command +
                                   "`: expected a non-empty array of absolute paths");
            folders.insert(containing_folder(path.get<std::string>()));
        }
        for (const auto& folder : folders) {
            auto opened = spawn_detached(kSystemHandler, folder);
            if (!opened) return call.reject(opened.error().message);
        }
        call.resolve(nullptr);
    }
};

}  // namespace

std::unique_ptr<Plugin> opener() { return std::make_unique<Opener>(); }

}  // namespace fw::plugins
