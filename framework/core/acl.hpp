// Access-control data and the access check applied to every IPC request.
//
// The data is built once, before the event loop starts, and never changes afterwards; every
// function here only reads it and may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc_script.hpp"
#include "pattern.hpp"
#include "result.hpp"

namespace fw {

// Commands that a grant allows or denies.
struct PermissionCommands {
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

// Scope values that a grant brings.
struct PermissionScope {
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;
};

struct Permission {
    std::optional<std::uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    PermissionCommands commands;
    PermissionScope scope;
    // Target platforms the permission applies to; absent means all.
    std::optional<std::vector<std::string>> platforms;
};

// A named list of permissions or sets; a member of another manifest is "<key>:<identifier>".
struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

struct Manifest {
    std::optional<PermissionSet> default_permission;
    std::optional<nlohmann::json> global_scope_schema;
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> permission_sets;
};

// Where the calling page came from: the application's own origin (the embedded files), or
// any other URL. The IPC layer takes it from what the web engine reports, never from the page.
struct Origin {
    std::optional<std::string> remote_url;

    static Origin local() { return {}; }
    static Origin remote(std::string url) { return Origin{std::move(url)}; }
    bool is_local() const { return !remote_url.has_value(); }
};

// Which pages a grant is for: local ones, or remote ones whose URL matches a pattern.
struct ExecutionContext {
    std::optional<UrlPattern> remote;

    static ExecutionContext local() { return {}; }
    static ExecutionContext remote_matching(UrlPattern pattern) { return ExecutionContext{std::move(pattern)}; }
    bool is_local() const { return !remote.has_value(); }
    bool matches(const Origin& origin) const;
};

// One grant of a command to the windows or webviews whose labels match its patterns.
struct CommandGrant {
    ExecutionContext context;
    std::vector<WildcardPattern> windows;
    std::vector<WildcardPattern> webviews;
    // The command-scope entry that goes with the command, if any.
    std::optional<std::uint64_t> scope_id;
};

// Command key to its grants, in the order they arose. The application's own commands are keyed
// bare ("device_name"); any other by "plugin:", its manifest key less a leading "core:", "|" and
// the command ("plugin:window|close").
using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct Scope {
    std::vector<nlohmann::json> allowed;
    std::vector<nlohmann::json> denied;
};

struct AccessControl {
    std::map<std::string, Manifest, std::less<>> manifests;
    CommandTable allowed_commands;
    CommandTable denied_commands;
    std::map<std::uint64_t, Scope> command_scopes;
    // Manifest key to the scope shared by all of that manifest's commands.
    std::map<std::string, Scope, std::less<>> global_scopes;
    // Set when the manifests include the application's own: its commands are then checked too.
    bool has_app_manifest = false;
};

// Finds the grants under which the page may run the command `key`.
//
// A grant matches when its execution context matches `origin` and one of its window patterns
// matches `window_label` or one of its webview patterns matches `webview_label`. A matching
// grant in the denied table refuses the request outright. Otherwise the matching allowed grants
// are returned in table order. With none, the request is refused when the key begins
// "plugin:", when the page is remote, or when `has_app_manifest` is set; else it may run with
// no grants (an own command of an application that checks none). The error reads
// "Command <key> not allowed by ACL".
//
// The channel-data fetch (`kChannelDataCommand`), by which a page collects streamed answers, is
// exempt: it passes with no grants whatever the tables hold, so the IPC layer may call the check
// for every request or skip it for that key alone.
//
// The returned pointers point into `acl`.
Result<std::vector<const CommandGrant*>> check_access(const AccessControl& acl, std::string_view key,
                                                      std::string_view window_label,
                                                      std::string_view webview_label, const Origin& origin);

// The scopes that go with a command that passed the check.
struct CommandScopes {
    // The command-scope entry of each grant that carries a scope id, in grant order.
    std::vector<const Scope*> command;
    // The global scope of the command's manifest, or null.
    const Scope* global = nullptr;
};

// Looks up the scopes of `grants` (as check_access returned them) for a command of the manifest
// `manifest_key` ("http", "opener", "core:window"). A scope id without an entry in the
// command-scope table is a fault in the tables: the process ends with "missing command scope
// for key <id>" on standard error.
CommandScopes command_scopes(const AccessControl& acl, std::span<const CommandGrant* const> grants,
                             std::string_view manifest_key);

}  // namespace fw
