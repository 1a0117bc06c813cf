// acl_resolve: turns the permission manifests and the windows' grant lists into a C++ source
// holding the manifests and the resolved command tables.
//
//   acl_resolve --manifests <manifests.json> --grants <grants.json> --output <tables.cpp>
//
// Manifests file: an object from manifest key to {"commands": [...], "default": [...],
// "scope_permissions": {identifier: {"allow": [...], "deny": [...]}}}. Each command c yields
// "allow-c" and "deny-c" with underscores written as hyphens; "default" (optional) lists the
// default set's members in order.
//
// Grants file: {"windows": [{"label": ..., "permissions": [reference or
// {"identifier": reference, "allow": [...], "deny": [...]}, ...]}, ...]}. A bare reference names a
// permission of the own manifest; any other is "<manifest key>:<identifier>".
//
// Any reference to a manifest or permission that does not exist is an error naming it; the
// output is written only when everything resolved.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr const char* own_manifest = "__app-acl__";

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message) { throw Failure(message); }

struct Permission {
    std::string identifier;
    std::optional<std::string> allowed;  // the one command it allows, if any
    std::optional<std::string> denied;   // the one command it denies, if any
    std::optional<json> allowed_scope;   // scope-only permissions
    std::optional<json> denied_scope;
};

struct Manifest {
    std::map<std::string, Permission> permissions;
    std::optional<std::vector<std::string>> default_set;
};

using Manifests = std::map<std::string, Manifest>;

struct Grant {
    std::string window;
    std::uint64_t scope_id = 0;  // 0: none
};

struct ScopeValues {
    json allow = json::array();
    json deny = json::array();
};

struct Tables {
    std::map<std::string, std::vector<Grant>> allowed;
    std::map<std::string, std::vector<Grant>> denied;
    std::map<std::uint64_t, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues> global_scopes;
    std::set<std::pair<std::string, std::string>> global_contributors;
};

json read_json(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    try {
        return json::parse(in, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& e) {
        fail(path + ": " + e.what());
    }
}

bool valid_command(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::vector<std::string> text_list(const json& value, const std::string& what) {
    if (!value.is_array()) fail(what + " must be a list of texts");
    std::vector<std::string> out;
    for (const json& item : value) {
        if (!item.is_string()) fail(what + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

json scope_list(const json& holder, const char* field, const std::string& what) {
    if (!holder.contains(field)) return json::array();
    const json& list = holder.at(field);
    if (!list.is_array()) fail(what + ": \"" + field + "\" must be a list of scope values");
    return list;
}

std::string hyphenated(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

void add_permission(Manifest& manifest, const std::string& key, Permission permission) {
    std::string id = permission.identifier;
    if (!manifest.permissions.emplace(id, std::move(permission)).second)
        fail("manifest '" + key + "': permission '" + id + "' defined twice");
}

Manifests load_manifests(const std::string& path) {
    json doc = read_json(path);
    if (!doc.is_object()) fail(path + ": expected an object of manifests");
    Manifests manifests;
    for (const auto& [key, source] : doc.items()) {
        std::string where = path + ": manifest '" + key + "'";
        if (key.empty()) fail(path + ": empty manifest key");
        if (!source.is_object()) fail(where + " must be an object");
        for (const auto& [field, value] : source.items()) {
            (void)value;
            if (field != "commands" && field != "default" && field != "scope_permissions")
                fail(where + ": unknown field '" + field + "'");
        }
        Manifest manifest;
        std::set<std::string> seen;
        for (const std::string& command : text_list(source.value("commands", json::array()), where + ": \"commands\"")) {
            if (!valid_command(command)) fail(where + ": invalid command name '" + command + "'");
            if (!seen.insert(command).second) fail(where + ": command '" + command + "' listed twice");
            add_permission(manifest, key, {"allow-" + hyphenated(command), command, std::nullopt, {}, {}});
            add_permission(manifest, key, {"deny-" + hyphenated(command), std::nullopt, command, {}, {}});
        }
        if (source.contains("scope_permissions")) {
            const json& scoped = source.at("scope_permissions");
            if (!scoped.is_object()) fail(where + ": \"scope_permissions\" must be an object");
            for (const auto& [id, values] : scoped.items()) {
                std::string what = where + ": scope permission '" + id + "'";
                if (!values.is_object()) fail(what + " must be an object");
                Permission permission{id, std::nullopt, std::nullopt, {}, {}};
                if (values.contains("allow")) permission.allowed_scope = scope_list(values, "allow", what);
                if (values.contains("deny")) permission.denied_scope = scope_list(values, "deny", what);
                add_permission(manifest, key, std::move(permission));
            }
        }
        if (source.contains("default"))
            manifest.default_set = text_list(source.at("default"), where + ": \"default\"");
        manifests.emplace(key, std::move(manifest));
    }
    return manifests;
}

// What a reference stands for: a permission, or a manifest's default set.
struct Target {
    std::string manifest;
    const Permission* permission = nullptr;
    const std::vector<std::string>* members = nullptr;
    std::string name() const { return manifest + ":" + (permission ? permission->identifier : "default"); }
};

Target look_up(const Manifests& manifests, const std::string& reference, const std::string& context_manifest,
               const std::string& where) {
    std::size_t colon = reference.rfind(':');
    std::string key = colon == std::string::npos ? context_manifest : reference.substr(0, colon);
    std::string id = colon == std::string::npos ? reference : reference.substr(colon + 1);
    auto manifest = manifests.find(key);
    if (manifest == manifests.end())
        fail("unknown manifest key '" + key + "' in permission '" + reference + "' (" + where + ")");
    Target target{key};
    if (auto p = manifest->second.permissions.find(id); p != manifest->second.permissions.end())
        target.permission = &p->second;
    else if (id == "default" && manifest->second.default_set)
        target.members = &*manifest->second.default_set;
    else
        fail("unknown permission '" + reference + "' (" + where + ")");
    return target;
}

std::string command_key(const std::string& manifest, const std::string& command) {
    if (manifest == own_manifest) return command;
    std::string module = manifest.starts_with("core:") ? manifest.substr(5) : manifest;
    return "plugin:" + module + "|" + command;
}

// Resolves one reference for one window. `values`, when present, are the scope values the grant
// list gave with it: each command reached gets a new command scope holding them.
void resolve(const Manifests& manifests, Tables& tables, std::uint64_t& next_scope_id, const std::string& window,
             const std::string& reference, const std::string& context_manifest, const std::optional<ScopeValues>& values,
             const std::string& where, std::vector<std::string>& path) {
    Target target = look_up(manifests, reference, context_manifest, where);
    std::string name = target.name();
    for (const std::string& open : path)
        if (open == name) fail("permission set '" + name + "' contains itself (" + where + ")");

    if (target.members) {
        path.push_back(name);
        for (const std::string& member : *target.members)
            resolve(manifests, tables, next_scope_id, window, member, target.manifest, values,
                    "member of " + name + ", " + where, path);
        path.pop_back();
        return;
    }

    const Permission& permission = *target.permission;
    if (permission.allowed) {
        Grant grant{window, 0};
        if (values) {
            grant.scope_id = next_scope_id++;
            tables.command_scopes.emplace(grant.scope_id, *values);
        }
        tables.allowed[command_key(target.manifest, *permission.allowed)].push_back(grant);
    }
    if (permission.denied) tables.denied[command_key(target.manifest, *permission.denied)].push_back({window, 0});
    if (!permission.allowed && !permission.denied && (permission.allowed_scope || permission.denied_scope)) {
        // A scope-only permission widens its manifest's global scope, once however often it is reached.
        if (tables.global_contributors.emplace(target.manifest, permission.identifier).second) {
            ScopeValues& global = tables.global_scopes[target.manifest];
            if (permission.allowed_scope)
                for (const json& v : *permission.allowed_scope) global.allow.push_back(v);
            if (permission.denied_scope)
                for (const json& v : *permission.denied_scope) global.deny.push_back(v);
        }
    }
}

Tables resolve_grants(const Manifests& manifests, const std::string& path) {
    json doc = read_json(path);
    if (!doc.is_object() || !doc.contains("windows") || !doc.at("windows").is_array())
        fail(path + ": expected an object with a \"windows\" list");
    Tables tables;
    std::uint64_t next_scope_id = 1;
    std::set<std::string> labels;
    for (const json& window : doc.at("windows")) {
        if (!window.is_object() || !window.contains("label") || !window.at("label").is_string() ||
            window.at("label").get<std::string>().empty())
            fail(path + ": every window needs a non-empty \"label\"");
        std::string label = window.at("label").get<std::string>();
        if (!labels.insert(label).second) fail(path + ": window '" + label + "' listed twice");
        std::string where = "grants of window '" + label + "'";
        if (!window.contains("permissions") || !window.at("permissions").is_array())
            fail(path + ": " + where + ": \"permissions\" must be a list");
        for (const json& entry : window.at("permissions")) {
            std::string reference;
            std::optional<ScopeValues> values;
            if (entry.is_string()) {
                reference = entry.get<std::string>();
            } else if (entry.is_object() && entry.contains("identifier") && entry.at("identifier").is_string()) {
                reference = entry.at("identifier").get<std::string>();
                std::string what = path + ": " + where + ": '" + reference + "'";
                values = ScopeValues{scope_list(entry, "allow", what), scope_list(entry, "deny", what)};
            } else {
                fail(path + ": " + where + ": an entry must be a text or an object with \"identifier\"");
            }
            std::vector<std::string> open;
            resolve(manifests, tables, next_scope_id, label, reference, own_manifest, values, where, open);
        }
    }
    return tables;
}

// A C++ string literal; octal escapes, since they cannot run into the following characters.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// JSON text as a raw literal where it can be one, so the table reads as the JSON itself.
std::string json_literal(const json& values) {
    std::string text = values.dump();
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7f) return literal(text);
    if (text.find(")json\"") != std::string::npos) return literal(text);
    return "R\"json(" + text + ")json\"";
}

std::string scope_text(const std::optional<json>& values) { return values ? json_literal(*values) : "nullptr"; }

std::string generate(const Manifests& manifests, const Tables& tables, const std::string& manifests_name,
                     const std::string& grants_name) {
    std::ostringstream out;
    std::size_t permission_count = 0;
    std::size_t member_count = 0;
    for (const auto& [key, manifest] : manifests) {
        permission_count += manifest.permissions.size();
        if (manifest.default_set) member_count += manifest.default_set->size();
    }
    std::size_t allowed_count = 0;
    std::size_t denied_count = 0;
    for (const auto& [key, grants] : tables.allowed) allowed_count += grants.size();
    for (const auto& [key, grants] : tables.denied) denied_count += grants.size();

    out << "// Generated by acl_resolve from " << manifests_name << " and " << grants_name
        << ". Do not edit.\n"
           "\n"
           "#include \"config/acl.hpp\"\n"
           "\n"
           "#include <array>\n"
           "#include <cstdint>\n"
           "#include <span>\n"
           "#include <vector>\n"
           "\n"
           "namespace zorva::config {\n"
           "namespace {\n"
           "\n"
           "struct ManifestRow {\n"
           "    const char* key;\n"
           "    bool has_default_set;\n"
           "};\n"
           "\n"
           "struct MemberRow {\n"
           "    const char* manifest;\n"
           "    const char* member;\n"
           "};\n"
           "\n"
           "// Commands and scopes are empty or null where the permission has none; scopes are JSON lists.\n"
           "struct PermissionRow {\n"
           "    const char* manifest;\n"
           "    const char* identifier;\n"
           "    const char* allowed_command;\n"
           "    const char* denied_command;\n"
           "    const char* allowed_scope;\n"
           "    const char* denied_scope;\n"
           "};\n"
           "\n"
           "// A local grant to one window; scope id 0 means no command scope.\n"
           "struct GrantRow {\n"
           "    const char* key;\n"
           "    const char* window;\n"
           "    std::uint64_t scope_id;\n"
           "};\n"
           "\n"
           "struct CommandScopeRow {\n"
           "    std::uint64_t id;\n"
           "    const char* allowed;\n"
           "    const char* denied;\n"
           "};\n"
           "\n"
           "struct GlobalScopeRow {\n"
           "    const char* manifest;\n"
           "    const char* allowed;\n"
           "    const char* denied;\n"
           "};\n"
           "\n";

    out << "constexpr std::array<ManifestRow, " << manifests.size() << "> manifests{{\n";
    for (const auto& [key, manifest] : manifests)
        out << "    {" << literal(key) << ", " << (manifest.default_set ? "true" : "false") << "},\n";
    out << "}};\n\n";

    out << "// Default-set members, in each set's order.\n";
    out << "constexpr std::array<MemberRow, " << member_count << "> default_set_members{{\n";
    for (const auto& [key, manifest] : manifests)
        if (manifest.default_set)
            for (const std::string& member : *manifest.default_set)
                out << "    {" << literal(key) << ", " << literal(member) << "},\n";
    out << "}};\n\n";

    out << "constexpr std::array<PermissionRow, " << permission_count << "> permissions{{\n";
    for (const auto& [key, manifest] : manifests)
        for (const auto& [id, p] : manifest.permissions)
            out << "    {" << literal(key) << ", " << literal(id) << ", " << literal(p.allowed.value_or(""))
                << ", " << literal(p.denied.value_or("")) << ", " << scope_text(p.allowed_scope) << ", "
                << scope_text(p.denied_scope) << "},\n";
    out << "}};\n\n";

    auto grant_table = [&](const char* name, const std::map<std::string, std::vector<Grant>>& table, std::size_t n) {
        out << "// In key order; each key's grants in the order they arose.\n";
        out << "constexpr std::array<GrantRow, " << n << "> " << name << "{{\n";
        for (const auto& [key, grants] : table)
            for (const Grant& g : grants)
                out << "    {" << literal(key) << ", " << literal(g.window) << ", " << g.scope_id << "},\n";
        out << "}};\n\n";
    };
    grant_table("allowed_grants", tables.allowed, allowed_count);
    grant_table("denied_grants", tables.denied, denied_count);

    out << "constexpr std::array<CommandScopeRow, " << tables.command_scopes.size() << "> command_scopes{{\n";
    for (const auto& [id, scope] : tables.command_scopes)
        out << "    {" << id << ", " << json_literal(scope.allow) << ", " << json_literal(scope.deny) << "},\n";
    out << "}};\n\n";

    out << "constexpr std::array<GlobalScopeRow, " << tables.global_scopes.size() << "> global_scopes{{\n";
    for (const auto& [key, scope] : tables.global_scopes)
        out << "    {" << literal(key) << ", " << json_literal(scope.allow) << ", " << json_literal(scope.deny)
            << "},\n";
    out << "}};\n\n";

    out << "constexpr bool has_app_manifest = " << (manifests.count(own_manifest) ? "true" : "false") << ";\n\n";

    out << R"(std::vector<nlohmann::json> json_list(const char* text) {
    std::vector<nlohmann::json> values;
    for (auto& value : nlohmann::json::parse(text)) values.push_back(std::move(value));
    return values;
}

fw::CommandTable command_table(std::span<const GrantRow> rows) {
    fw::CommandTable table;
    for (const GrantRow& row : rows) {
        fw::CommandGrant grant;
        grant.windows.push_back(fw::WildcardPattern::compile(row.window));
        if (row.scope_id != 0) grant.scope_id = row.scope_id;
        // Rows come in key order, so each key is new when met and its list is then filled whole.
        if (table.empty() || table.rbegin()->first != row.key) table.emplace_hint(table.end(), row.key, std::vector<fw::CommandGrant>{});
        table.rbegin()->second.push_back(std::move(grant));
    }
    return table;
}

}  // namespace

fw::AccessControl access_control() {
    fw::AccessControl acl;
    for (const ManifestRow& row : manifests) {
        fw::Manifest manifest;
        if (row.has_default_set) manifest.default_permission = fw::PermissionSet{"default", "", {}};
        acl.manifests.emplace(row.key, std::move(manifest));
    }
    for (const MemberRow& row : default_set_members)
        acl.manifests.find(row.manifest)->second.default_permission->permissions.emplace_back(row.member);
    for (const PermissionRow& row : permissions) {
        fw::Permission permission;
        permission.identifier = row.identifier;
        if (*row.allowed_command) permission.commands.allow.emplace_back(row.allowed_command);
        if (*row.denied_command) permission.commands.deny.emplace_back(row.denied_command);
        if (row.allowed_scope) permission.scope.allow = json_list(row.allowed_scope);
        if (row.denied_scope) permission.scope.deny = json_list(row.denied_scope);
        acl.manifests.find(row.manifest)->second.permissions.emplace(row.identifier, std::move(permission));
    }
    acl.allowed_commands = command_table(allowed_grants);
    acl.denied_commands = command_table(denied_grants);
    for (const CommandScopeRow& row : command_scopes)
        acl.command_scopes.emplace(row.id, fw::Scope{json_list(row.allowed), json_list(row.denied)});
    for (const GlobalScopeRow& row : global_scopes)
        acl.global_scopes.emplace(row.manifest, fw::Scope{json_list(row.allowed), json_list(row.denied)});
    acl.has_app_manifest = has_app_manifest;
    return acl;
}

}  // namespace zorva::config
)";
    return out.str();
}

std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int usage() {
    std::fputs("usage: acl_resolve --manifests <manifests.json> --grants <grants.json> --output <tables.cpp>\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string manifests_path, grants_path, output_path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* target = arg == "--manifests" ? &manifests_path
                              : arg == "--grants"  ? &grants_path
                              : arg == "--output"  ? &output_path
                                                   : nullptr;
        if (!target || i + 1 == argc) return usage();
        *target = argv[++i];
    }
    if (manifests_path.empty() || grants_path.empty() || output_path.empty()) return usage();

    try {
        Manifests manifests = load_manifests(manifests_path);
        // Every default set must resolve, granted or not.
        for (const auto& [key, manifest] : manifests) {
            if (!manifest.default_set) continue;
            Tables scratch;
            std::uint64_t id = 1;
            std::vector<std::string> open;
            resolve(manifests, scratch, id, "-", key + ":default", key, std::nullopt, manifests_path, open);
        }
        Tables tables = resolve_grants(manifests, grants_path);
        std::string source = generate(manifests, tables, base_name(manifests_path), base_name(grants_path));
        std::ofstream out(output_path, std::ios::binary | std::ios::trunc);
        if (!out || !(out << source) || !out.flush()) fail("cannot write " + output_path);
    } catch (const Failure& e) {
        std::fprintf(stderr, "acl_resolve: %s\n", e.what());
        std::remove(output_path.c_str());
        return 1;
    }
    return 0;
}
