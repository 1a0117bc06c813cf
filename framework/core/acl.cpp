/*
 * Decides whether a page may run a command and gathers the scopes that go with it. check_access
 * consults the denied table before the allowed one and yields pointers to the matching grants;
 * command_scopes then follows their scope ids. Both results point into the AccessControl, which
 * must outlive them unchanged.
 */
#include "acl.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace fw {
namespace {

// An empty pattern list matches nothing, so a grant with neither window nor webview patterns never
// applies.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const WildcardPattern& p) { return p.matches(label); });
}

bool grant_matches(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                   const Origin& origin) {
    return grant.context.matches(origin) &&
           (any_matches(grant.webviews, webview_label) || any_matches(grant.windows, window_label));
}

}  // namespace

bool ExecutionContext::matches(const Origin& origin) const {
    if (!remote) return origin.is_local();
    // The locality test must come first: it guards the dereference of remote_url, which is empty
    // for a local origin.
    return !origin.is_local() && remote->matches(*origin.remote_url);
}

Result<std::vector<const CommandGrant*>> check_access(const AccessControl& acl, std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label, const Origin& origin) {
    if (key == kChannelDataCommand) return std::vector<const CommandGrant*>{};
    auto refuse = [&] { return make_error("Command " + std::string(key) + " not allowed by ACL"); };

    // A deny outweighs any allowing grant, but only for the windows and webviews it names.
    if (auto denied = acl.denied_commands.find(key); denied != acl.denied_commands.end()) {
        for (const CommandGrant& grant : denied->second)
            if (grant_matches(grant, window_label, webview_label, origin)) return refuse();
    }

    std::vector<const CommandGrant*> grants;
    if (auto allowed = acl.allowed_commands.find(key); allowed != acl.allowed_commands.end()) {
        for (const CommandGrant& grant : allowed->second)
            if (grant_matches(grant, window_label, webview_label, origin)) grants.push_back(&grant);
    }
    if (!grants.empty()) return grants;

    if (key.starts_with("plugin:") || !origin.is_local() || acl.has_app_manifest) return refuse();
    // An empty list here means success, so callers must test the Result and not the number of
    // grants.
    return grants;
}

CommandScopes command_scopes(const AccessControl& acl, std::span<const CommandGrant* const> grants,
                             std::string_view manifest_key) {
    CommandScopes scopes;
    for (const CommandGrant* grant : grants) {
        // Grants without a scope id add nothing, so scopes.command can be shorter than `grants`
        // and their indexes need not line up.
        if (!grant->scope_id) continue;
        auto entry = acl.command_scopes.find(*grant->scope_id);
        if (entry == acl.command_scopes.end()) {
            std::fprintf(stderr, "missing command scope for key %llu\n",
                         static_cast<unsigned long long>(*grant->scope_id));
            std::abort();
        }
        // Two grants with the same scope id add the same pointer twice.
        scopes.command.push_back(&entry->second);
    }
    if (auto global = acl.global_scopes.find(manifest_key); global != acl.global_scopes.end())
        scopes.global = &global->second;
    return scopes;
}

}  // namespace fw
