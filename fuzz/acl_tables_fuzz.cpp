// Fuzzes the access check over the program's own resolved tables (generated when the program is
// built), against a reference read off the same tables by the grants' pattern texts, and
// against what the windows may call whatever the tables say.
//
// Input: a command key, a label and a page URL separated by NUL bytes. Besides the key as
// given, the check is asked for a real key picked by the input and for that key with the
// input's last byte added (a near miss), for the given label and for both window labels, from
// a local and a remote page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/acl.hpp"
#include "framework/core/acl.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

struct Reference {
    fw::AccessControl acl = zorva::config::access_control();
    std::vector<std::string> keys;
    // (key, label) to the number of grants the label has for the key.
    std::map<std::pair<std::string, std::string>, std::size_t> grants;

    Reference() {
        // What the tables are: local grants, one window pattern each, and no denials.
        check(acl.denied_commands.empty());
        check(acl.has_app_manifest);
        for (const auto& [key, list] : acl.allowed_commands) {
            keys.push_back(key);
            for (const fw::CommandGrant& grant : list) {
                check(grant.context.is_local() && grant.windows.size() == 1 && grant.webviews.empty());
                const std::string& label = grant.windows[0].text();
                check(label == "main" || label == "toast");
                ++grants[{key, label}];
            }
        }
    }
};

// The manifest key of a command key, as the IPC layer names it for the scopes.
std::string manifest_of(std::string_view key) {
    static const std::set<std::string, std::less<>> core = {"app",  "event", "image",   "menu",  "path",
                                                           "resources", "tray", "webview", "window"};
    key.remove_prefix(std::string_view("plugin:").size());
    std::string module(key.substr(0, key.find('|')));
    return core.count(module) ? "core:" + module : module;
}

void check_one(const Reference& ref, const std::string& key, const std::string& label, const fw::Origin& origin) {
    auto result = fw::check_access(ref.acl, key, label, label, origin);
    if (key == fw::kChannelDataCommand) {
        check(result.ok() && result->empty());
        return;
    }
    auto expected = ref.grants.find({key, label});
    const bool allowed = origin.is_local() && expected != ref.grants.end();
    check(result.ok() == allowed);
    if (!allowed) {
        check(result.error().message == "Command " + key + " not allowed by ACL");
        return;
    }
    check(result->size() == expected->second);
    for (const fw::CommandGrant* grant : *result) check(grant->windows[0].text() == label);

    // Whatever the tables hold: the toast window calls no own command but toast_layout, the main
    // window not that one, and the plugins with outside effects are for the main window only.
    const bool own = !key.starts_with("plugin:");
    if (own) check((label == "toast") == (key == "toast_layout"));
    for (std::string_view module : {"http", "opener", "updater", "autostart", "deep-link", "process"})
        if (key.starts_with("plugin:" + std::string(module) + "|")) check(label == "main");
    if (own) return;

    // The HTTP commands carry one scope each, to the two ERP servers over https; the opener has
    // its global scope; nothing else has either.
    auto scopes = fw::command_scopes(ref.acl, *result, manifest_of(key));
    const bool http = key.starts_with("plugin:http|");
    check(scopes.command.size() == (http ? 1u : 0u));
    for (const fw::Scope* scope : scopes.command) {
        check(scope->allowed.size() == 2 && scope->denied.empty());
        for (const auto& value : scope->allowed) check(value.at("url").get<std::string>().starts_with("https://"));
    }
    const bool opener = key.starts_with("plugin:opener|");
    check((scopes.global != nullptr) == opener);
    if (opener) check(scopes.global->allowed.size() == 4 && scopes.global->denied.empty());
}

void check_input(const Reference& ref, std::string_view input) {
    std::string parts[3];
    for (auto& part : parts) {
        std::size_t nul = input.find('\0');
        part = std::string(input.substr(0, nul));
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    const auto& [key, label, page] = parts;

    const std::string& real = ref.keys[std::hash<std::string>{}(key) % ref.keys.size()];
    std::vector<std::string> keys = {key, real, std::string(fw::kChannelDataCommand)};
    if (!key.empty()) keys.push_back(real + key.back());
    for (const std::string& k : keys)
        for (const std::string& l : {label, std::string("main"), std::string("toast")})
            for (const fw::Origin& origin : {fw::Origin::local(), fw::Origin::remote(page)}) check_one(ref, k, l, origin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Reference ref;
    using namespace std::string_view_literals;
    static const bool seeded = [] {
        for (std::string_view seed : {"device_name\0main\0"sv, "toast_layout\0toast\0"sv,
                                      "plugin:http|fetch\0main\0https://erp.zorvatech.vn/"sv,
                                      "plugin:opener|open_url\0toast\0app://localhost"sv, "plugin:window|is_maximized"sv})
            check_input(ref, seed);
        return true;
    }();
    (void)seeded;
    check_input(ref, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
