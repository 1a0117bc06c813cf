// The program's access-control data: the manifests, the resolved tables and the check on them.
#include "config/acl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// Holds the program's access-control data against a policy written out by hand. acl() loads the
// data once, on first use, and every test reads that one constant copy. One group of tests
// compares the resolved commands, windows and scopes with the expected ones and puts calls through
// check_access(); the other checks the manifests, their permission names, counts and default sets.
// Many numbers are totals of the lists, so adding a command or permission means changing list and
// totals together.
const fw::AccessControl& acl() {
    static const fw::AccessControl data = zorva::config::access_control();
    return data;
}

// One grant as the tables should hold it: its window and its scope id (0 for none).
using Expected = std::vector<std::pair<std::string, std::uint64_t>>;

// both stands for one grant to main and one to toast, in that order.
enum class Windows { both, main, toast };

struct PolicyRow {
    // Joined in front of each command to make the table key; empty for the program's own commands.
    const char* prefix;
    Windows windows;
    std::vector<const char*> commands;
};

// Who may call what, module by module.
std::map<std::string, Expected> expected_policy() {
    const PolicyRow rows[] = {
        {"", Windows::main, {"device_name", "secret_delete", "secret_get", "secret_set", "set_tray_unread", "show_window"}},
        {"", Windows::toast, {"toast_layout"}},
        {"plugin:app|", Windows::both,
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "framework_version"}},
        {"plugin:event|", Windows::both, {"emit", "emit_to", "listen", "unlisten"}},
        {"plugin:image|", Windows::both, {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"plugin:menu|", Windows::both,
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"}},
        {"plugin:path|", Windows::both,
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
          "resolve_external_bin"}},
        {"plugin:resources|", Windows::both, {"close"}},
        {"plugin:tray|", Windows::both,
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_templated",
          "set_icon_with_as_template", "set_menu", "set_native_icon", "set_show_menu_on_left_click",
          "set_show_menu_on_right_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
          "show_menu"}},
        {"plugin:webview|", Windows::both,
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"plugin:webview|", Windows::main, {"set_webview_zoom"}},
        {"plugin:window|", Windows::both,
         {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
        {"plugin:window|", Windows::main, {"close", "hide", "minimize", "start_dragging", "toggle_maximize"}},
        {"plugin:autostart|", Windows::main, {"disable", "enable", "is_enabled"}},
        {"plugin:deep-link|", Windows::main, {"get_current"}},
        {"plugin:opener|", Windows::main, {"open_url", "reveal_item_in_dir"}},
        {"plugin:process|", Windows::main, {"exit", "restart"}},
        {"plugin:updater|", Windows::main, {"check", "download", "download_and_install", "install"}},
    };
    std::map<std::string, Expected> policy;
    for (const PolicyRow& row : rows) {
        for (const char* command : row.commands) {
            Expected& grants = policy[std::string(row.prefix) + command];
            // main goes in before toast, the order in which the table must list them, since the
            // lists are compared element by element.
            if (row.windows != Windows::toast) grants.emplace_back("main", 0);
            if (row.windows != Windows::main) grants.emplace_back("toast", 0);
        }
    }
    // Reached for "main" through the core default set and through its own permission.
    policy["plugin:window|is_maximized"] = {{"main", 0}, {"main", 0}, {"toast", 0}};
    const char* http[] = {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"};
    // Each http command has a scope of its own, numbered in this array's order: fetch 1,
    // fetch_cancel 2, up to fetch_cancel_body 5. That is also the order of the http default set,
    // not the alphabetical order of the keys.
    for (std::uint64_t id = 1; id <= 5; ++id) policy[std::string("plugin:http|") + http[id - 1]] = {{"main", id}};
    return policy;
}

TEST(AclTables, AllowedTableIsTheEffectivePolicy) {
    std::map<std::string, Expected> actual;
    for (const auto& [key, grants] : acl().allowed_commands) {
        for (const fw::CommandGrant& grant : grants) {
            // The expected policy records only window and scope id. These checks make sure nothing
            // is lost by that: the context is local, there is no webview pattern and there is
            // exactly one window pattern.
            EXPECT_TRUE(grant.context.is_local()) << key;
            EXPECT_TRUE(grant.webviews.empty()) << key;
            ASSERT_EQ(grant.windows.size(), 1u) << key;
            // The scope id is optional in the grant; 0 stands for none here, and the ids in the
            // tables start at 1.
            actual[key].emplace_back(grant.windows[0].text(), grant.scope_id.value_or(0));
        }
    }
    EXPECT_EQ(actual, expected_policy());

    // A second count of the same data, by window. A total that moves shows a change in reach even
    // if the table and the expected policy were edited alike.
    std::size_t both = 0, main_only = 0, toast_only = 0, grants = 0, main_keys = 0, main_grants = 0, toast_keys = 0;
    for (const auto& [key, list] : actual) {
        // A set, so the two grants of main on plugin:window|is_maximized count as one window here;
        // main_keys counts commands, while main_grants counts grants.
        std::set<std::string> windows;
        for (const auto& [window, scope] : list) windows.insert(window);
        both += windows.size() == 2;
        main_only += windows == std::set<std::string>{"main"};
        toast_only += windows == std::set<std::string>{"toast"};
        main_keys += windows.count("main");
        toast_keys += windows.count("toast");
        for (const auto& [window, scope] : list) main_grants += window == "main";
        grants += list.size();
    }
    // 97 shared commands, 29 for main alone and 1 for toast alone make 127 keys.
    EXPECT_EQ(actual.size(), 127u);
    EXPECT_EQ(both, 97u);
    EXPECT_EQ(main_only, 29u);
    EXPECT_EQ(toast_only, 1u);
    // 97 times 2, plus 29, plus 1 gives 224, and the second grant of main on
    // plugin:window|is_maximized makes it 225. The same extra grant sets main_grants, 127, apart
    // from main_keys, 126.
    EXPECT_EQ(grants, 225u);
    EXPECT_EQ(main_keys, 126u);
    EXPECT_EQ(main_grants, 127u);
    EXPECT_EQ(toast_keys, 98u);
}

TEST(AclTables, KeysRunBytewiseFromOwnThroughPluginToOwn) {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : acl().allowed_commands) keys.push_back(key);
    ASSERT_EQ(keys.size(), 127u);
    // The seven own commands sort around the plugin block: device_name at 0, 120 plugin keys at 1
    // to 120 and six more own ones at 121 to 126.
    EXPECT_EQ(keys.front(), "device_name");
    EXPECT_EQ(keys[1], "plugin:app|bundle_type");
    EXPECT_EQ(keys[120], "plugin:window|toggle_maximize");
    EXPECT_EQ(std::vector<std::string>(keys.end() - 6, keys.end()),
              (std::vector<std::string>{"secret_delete", "secret_get", "secret_set", "set_tray_unread", "show_window",
                                        "toast_layout"}));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(AclTables, ScopesAndFlag) {
    // The tables hold no deny, so a refusal comes from no grant matching.
    EXPECT_TRUE(acl().denied_commands.empty());
    // With this flag set, an own command without a grant is refused even to a local page.
    EXPECT_TRUE(acl().has_app_manifest);

    const std::vector<json> erp = {{{"url", "https://erp.zorvatech.vn/*"}}, {{"url", "https://demo.zorvatech.vn/*"}}};
    ASSERT_EQ(acl().command_scopes.size(), 5u);
    // Ids must run from 1 to 5 without a gap; the five scopes have the same content, one for each
    // http command.
    std::uint64_t id = 1;
    for (const auto& [key, scope] : acl().command_scopes) {
        EXPECT_EQ(key, id++);
        EXPECT_EQ(scope.allowed, erp);
        EXPECT_TRUE(scope.denied.empty());
    }

    ASSERT_EQ(acl().global_scopes.size(), 1u);
    // The one global scope is found by the plugin's key and not by a scope id in a grant.
    const fw::Scope& opener = acl().global_scopes.at("opener");
    const std::vector<json> links = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(opener.allowed, links);
    EXPECT_TRUE(opener.denied.empty());
}

// True when one allowed entry of one scope matches. Denied entries are not looked at, which is
// enough here because ScopesAndFlag requires those lists to be empty.
bool any_url_matches(const std::vector<const fw::Scope*>& scopes, const std::string& url) {
    for (const fw::Scope* scope : scopes)
        for (const json& value : scope->allowed)
            if (fw::UrlPattern::create(value.at("url").get<std::string>()).value().matches(url)) return true;
    return false;
}

TEST(AclTables, HttpScopeAdmitsOnlyTheErpServersOverHttps) {
    auto grants = fw::check_access(acl(), "plugin:http|fetch", "main", "main", fw::Origin::local());
    ASSERT_TRUE(grants);
    fw::CommandScopes scopes = fw::command_scopes(acl(), *grants, "http");
    ASSERT_EQ(scopes.command.size(), 1u);
    // fetch is served by scope 1 alone, and http has no global scope that could widen it.
    EXPECT_EQ(scopes.command[0], &acl().command_scopes.at(1));
    EXPECT_EQ(scopes.global, nullptr);
    // The refused cases try plain http, the parent domain, the host as the start of a longer one,
    // and another port.
    const std::pair<const char*, bool> cases[] = {
        {"https://erp.zorvatech.vn/api/v1/auth/login", true},
        {"https://demo.zorvatech.vn/", true},
        {"https://demo.zorvatech.vn/api/v1/tasks?page=2", true},
        {"http://erp.zorvatech.vn/api/v1/auth/login", false},
        {"https://zorvatech.vn/desktop/latest.json", false},
        {"https://erp.zorvatech.vn.example.com/", false},
        {"https://erp.zorvatech.vn:8443/", false},
    };
    for (const auto& [url, admitted] : cases) EXPECT_EQ(any_url_matches(scopes.command, url), admitted) << url;
}

TEST(AclTables, OpenerScopeAdmitsMailTelephoneAndWebLinks) {
    auto grants = fw::check_access(acl(), "plugin:opener|open_url", "main", "main", fw::Origin::local());
    ASSERT_TRUE(grants);
    fw::CommandScopes scopes = fw::command_scopes(acl(), *grants, "opener");
    // The grant for open_url has no scope id, so there is no command scope and the global one
    // alone decides.
    EXPECT_TRUE(scopes.command.empty());
    ASSERT_NE(scopes.global, nullptr);
    // Uses WildcardPattern on the address as text, unlike the http test, which uses UrlPattern.
    // With patterns such as mailto:* the scheme at the front decides.
    auto opens = [&](const std::string& url) {
        for (const json& value : scopes.global->allowed)
            if (fw::WildcardPattern::compile(value.at("url").get<std::string>()).matches(url)) return true;
        return false;
    };
    for (const char* url : {"mailto:ketoan@zorvatech.vn", "tel:+84901234567", "http://example.com", "https://zorvatech.vn/help"})
        EXPECT_TRUE(opens(url)) << url;
    for (const char* url : {"file:///etc/passwd", "zorva-erp://tasks/1", "javascript:alert(1)", "ftp://example.com"})
        EXPECT_FALSE(opens(url)) << url;
}

struct AccessCase {
    const char* window;
    const char* key;
    int grants;  // -1: refused
};

TEST(AclTables, CheckOnTheProgramsTables) {
    // Names are compared exactly: a capital letter or a trailing space in the window or the key is
    // enough for a refusal. The settings window is in no grant, so even a command that main and
    // toast share is refused to it.
    const AccessCase cases[] = {
        {"toast", "device_name", -1},
        {"toast", "secret_get", -1},
        {"toast", "secret_set", -1},
        {"toast", "secret_delete", -1},
        {"toast", "set_tray_unread", -1},
        {"toast", "show_window", -1},
        {"main", "toast_layout", -1},
        {"toast", "plugin:http|fetch", -1},
        {"toast", "plugin:opener|open_url", -1},
        {"toast", "plugin:updater|check", -1},
        {"toast", "plugin:window|close", -1},
        {"toast", "plugin:window|outer_position", 1},
        {"toast", "plugin:event|emit", 1},
        {"toast", "toast_layout", 1},
        {"main", "secret_get", 1},
        {"main", "plugin:http|fetch", 1},
        {"main", "plugin:window|set_title", -1},
        {"toast", "plugin:window|set_title", -1},
        {"main", "plugin:app|exit", -1},
        {"main", "plugin:opener|open_path", -1},
        {"main", "plugin:window-state|filename", -1},
        {"main", "plugin:window-state|restore_state", -1},
        {"main", "plugin:window-state|save_window_state", -1},
        {"toast", "plugin:window-state|save_window_state", -1},
        {"main", "plugin:deep-link|register", -1},
        {"toast", "plugin:deep-link|register", -1},
        {"main", "plugin:window|is_maximized", 2},
        {"toast", "plugin:window|is_maximized", 1},
        {"main", "Device_name", -1},
        {"main", "secret_get ", -1},
        {"main", "plugin:window|Is_maximized", -1},
        {"toast", "plugin:event|emit ", -1},
        {"Main", "secret_get", -1},
        {"main ", "secret_get", -1},
        {"settings", "plugin:event|emit", -1},
    };
    for (const auto& c : cases) {
        auto result = fw::check_access(acl(), c.key, c.window, c.window, fw::Origin::local());
        if (c.grants < 0) {
            ASSERT_FALSE(result) << c.window << " calling " << c.key;
            EXPECT_EQ(result.error().message, std::string("Command ") + c.key + " not allowed by ACL");
        } else {
            ASSERT_TRUE(result) << c.window << " calling " << c.key << ": " << result.error().message;
            EXPECT_EQ(result->size(), static_cast<std::size_t>(c.grants)) << c.window << " calling " << c.key;
        }
    }
}

// Runs over each command in the table, own and plugin alike. The grants have a local context, so a
// remote page is refused even when it comes from a server that the http scopes admit.
TEST(AclTables, RemotePagesGetNoGrantAtAll) {
    const fw::Origin origin = fw::Origin::remote("https://erp.zorvatech.vn/index.html");
    for (const auto& [key, grants] : acl().allowed_commands) {
        for (const char* window : {"main", "toast"}) {
            auto result = fw::check_access(acl(), key, window, window, origin);
            ASSERT_FALSE(result) << window << " calling " << key;
            EXPECT_EQ(result.error().message, "Command " + key + " not allowed by ACL");
        }
    }
}

// Turns a command name into the form used in permission names: set_tray_unread becomes
// set-tray-unread.
std::string hyphenated(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

TEST(AclManifests, KeysCountsAndDefaultSets) {
    // Pairs of manifest key and permission count, in the order of the map, since the loop compares
    // by position. An allow and a deny permission per command make 14 for the seven own commands;
    // opener has 7, three such pairs and allow-default-urls.
    const std::pair<const char*, std::size_t> expected[] = {
        {"__app-acl__", 14}, {"autostart", 6},      {"core", 0},          {"core:app", 36},   {"core:event", 8},
        {"core:image", 10},  {"core:menu", 44},     {"core:path", 18},    {"core:resources", 2},
        {"core:tray", 32},   {"core:webview", 36},  {"core:window", 158}, {"deep-link", 8},
        {"http", 10},        {"opener", 7},         {"process", 4},       {"updater", 8},     {"window-state", 6},
    };
    const auto& manifests = acl().manifests;
    // ASSERT, because the loop below indexes expected by position and would run past its end with
    // a larger map.
    ASSERT_EQ(manifests.size(), std::size(expected));
    std::size_t i = 0, permissions = 0, default_sets = 0;
    for (const auto& [key, manifest] : manifests) {
        EXPECT_EQ(key, expected[i].first);
        EXPECT_EQ(manifest.permissions.size(), expected[i].second) << key;
        EXPECT_TRUE(manifest.permission_sets.empty()) << key;
        EXPECT_FALSE(manifest.global_scope_schema) << key;
        permissions += manifest.permissions.size();
        if (manifest.default_permission) {
            ++default_sets;
            EXPECT_EQ(manifest.default_permission->identifier, "default") << key;
            EXPECT_EQ(manifest.default_permission->description, "") << key;
            // Members name permissions of the same manifest (core: the other core default sets).
            for (const std::string& member : manifest.default_permission->permissions) {
                if (key == "core") {
                    ASSERT_TRUE(member.starts_with("core:") && member.ends_with(":default")) << member;
                    // Cuts the eight characters of ":default", so core:path:default gives the key
                    // core:path.
                    auto target = manifests.find(member.substr(0, member.size() - 8));
                    ASSERT_NE(target, manifests.end()) << member;
                    EXPECT_TRUE(target->second.default_permission) << member;
                } else {
                    EXPECT_TRUE(manifest.permissions.count(member)) << key << ": " << member;
                }
            }
        }
        ++i;
    }
    EXPECT_EQ(permissions, 407u);
    // One less than the 18 manifests, because __app-acl__ has no default set.
    EXPECT_EQ(default_sets, 17u);
    EXPECT_FALSE(manifests.at("__app-acl__").default_permission);

    EXPECT_EQ(manifests.at("core").default_permission->permissions,
              (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                        "core:webview:default", "core:app:default", "core:image:default",
                                        "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(manifests.at("http").default_permission->permissions,
              (std::vector<std::string>{"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
                                        "allow-fetch-cancel-body"}));
    EXPECT_EQ(manifests.at("opener").default_permission->permissions,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(AclManifests, EveryCommandHasItsAllowAndDenyPair) {
    for (const auto& [key, manifest] : acl().manifests) {
        for (const auto& [id, permission] : manifest.permissions) {
            EXPECT_EQ(permission.identifier, id);
            EXPECT_FALSE(permission.version || permission.description || permission.platforms) << key << ":" << id;
            EXPECT_FALSE(permission.scope.deny) << key << ":" << id;
            // This one permission has a scope and no command, so the pairing rules below do not
            // fit it and it is skipped after checks of its own. Its scope and the resolved global
            // scope of opener must hold the same patterns.
            if (key == "opener" && id == "allow-default-urls") {
                EXPECT_TRUE(permission.commands.allow.empty() && permission.commands.deny.empty());
                ASSERT_TRUE(permission.scope.allow);
                EXPECT_EQ(*permission.scope.allow, acl().global_scopes.at("opener").allowed);
                continue;
            }
            EXPECT_FALSE(permission.scope.allow) << key << ":" << id;
            // The prefix decides which list must hold the one command; the other list must be
            // empty.
            const bool allow = id.starts_with("allow-");
            const auto& named = allow ? permission.commands.allow : permission.commands.deny;
            const auto& other = allow ? permission.commands.deny : permission.commands.allow;
            ASSERT_EQ(named.size(), 1u) << key << ":" << id;
            EXPECT_TRUE(other.empty()) << key << ":" << id;
            // The identifier is rebuilt from the command, so a permission filed under the wrong
            // name is found: set_tray_unread must sit under allow-set-tray-unread or
            // deny-set-tray-unread.
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + hyphenated(named[0])) << key;
            // Looks up the opposite permission. The loop visits both halves of a pair, so an
            // absent half is found from the other one.
            const std::string twin = (allow ? "deny-" : "allow-") + hyphenated(named[0]);
            EXPECT_TRUE(manifest.permissions.count(twin)) << key << ": " << twin;
        }
    }
    const auto& own = acl().manifests.at("__app-acl__").permissions;
    // Samples with fixed names on both sides, which do not pass through hyphenated() and so would
    // also show a mistake there.
    EXPECT_EQ(own.at("allow-set-tray-unread").commands.allow, std::vector<std::string>{"set_tray_unread"});
    EXPECT_EQ(own.at("deny-set-tray-unread").commands.deny, std::vector<std::string>{"set_tray_unread"});
    EXPECT_EQ(acl().manifests.at("core:app").permissions.at("allow-framework-version").commands.allow,
              std::vector<std::string>{"framework_version"});
}

}  // namespace
