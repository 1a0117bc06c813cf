// The opener: hands web, mail and telephone links to the system's handler (xdg-open), within the
// URL scope of the opener's manifest, and injects the link-click script into every page. What a
// page's window does not follow (a navigation away from the own origin, a new window) reaches
// it too, under the same access rules as its command.
#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string_view>

#include "../core/acl.hpp"
#include "../core/invoke.hpp"
#include "../core/pattern.hpp"
#include "../core/spawn.hpp"
#include "../core/url.hpp"
#include "../core/utf8.hpp"
#include "opener.hpp"
#include "plugins.hpp"

namespace fw::js {
extern const std::string_view opener_js;
}

namespace fw::plugins {
namespace {

constexpr const char* kSystemHandler = "xdg-open";
constexpr std::string_view kOpenUrl = "plugin:opener|open_url";
// The schemes the link-click script hands over, and so the addresses a window's navigation
// hands over.
constexpr std::array<std::string_view, 4> kHandedOver = {"http", "https", "mailto", "tel"};

// Controls (C0, DEL, C1) and the characters Unicode counts as white space.
bool blank_or_control(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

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

// Runs the system's handler with one argument, with no shell in between.
Result<void> run_handler(const std::string& argument) { return spawn_detached(kSystemHandler, {kSystemHandler, argument}); }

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

    // Web, mail and telephone addresses go to the system's handler when the window may call
    // open_url with them; the refusal goes to standard error, as there is no caller to tell.
    bool on_navigation(const Window& window, const std::string& url) override {
        auto parsed = Url::parse(url);
        if (!parsed || std::find(kHandedOver.begin(), kHandedOver.end(), parsed->scheme) == kHandedOver.end())
            return false;
        std::optional<std::string> target;
        const auto& acl = window.app_handle().context().acl;
        if (!acl) {
            target = opener_url_in_scope(nullptr, url);
        } else if (auto grants = check_access(*acl, kOpenUrl, window.label(), window.label(), Origin::local()); !grants) {
            report(grants.error().message);
            return true;
        } else {
            target = opener_url_in_scope(command_scopes(*acl, *grants, name()).global, url);
        }
        if (!target) report("Not allowed to open url " + url);
        else if (auto opened = run_handler(*target); !opened) report(opened.error().message);
        return true;
    }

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
        auto target = opener_url_in_scope(call.global_scope, *url);
        if (!target) {
            std::string message = "Not allowed to open url " + *url;
            if (!with.empty()) message += " with " + with;
            return call.reject(message);
        }
        // Only the system's handler opens URLs: a program named by the page is never run.
        if (!with.empty()) return call.reject("opening a url with a named program is not supported: " + with);
        auto opened = run_handler(*target);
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
            auto opened = run_handler(folder);
            if (!opened) return call.reject(opened.error().message);
        }
        call.resolve(nullptr);
    }

    static void report(const std::string& message) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
    }
};

}  // namespace

std::optional<std::string> opener_url_in_scope(const Scope* scope, std::string_view url) {
    auto code_points = utf8_code_points(url);
    if (!code_points || std::any_of(code_points->begin(), code_points->end(), blank_or_control)) return std::nullopt;
    auto parsed = Url::parse(url);
    if (!parsed) return std::nullopt;
    // The patterns see the URL as written out again: scheme and host in lower case, and
    // nothing that the parse did not take as part of the URL.
    std::string text = parsed->to_string();
    if (!in_scope(scope, text)) return std::nullopt;
    return text;
}

std::unique_ptr<Plugin> opener() { return std::make_unique<Opener>(); }

}  // namespace fw::plugins
