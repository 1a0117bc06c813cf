// The access check's rules on small hand-made tables; the program's own tables are tested in
// acl_tables_test.cpp.
#include "framework/core/acl.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Builds an access-control table by hand and checks which grants check_access() hands back for a
// caller, given as window, webview and page origin. The small builders make grants bound to a
// window, to a remote page's URL or to a webview; the fixture's constructor files them under
// command keys, along with the scopes their ids refer to. Each test gets a table of its own, so
// switching has_app_manifest in one does not reach the others. command_scopes() then turns the
// returned grants into scopes.
fw::CommandGrant window_grant(const char* window, std::optional<std::uint64_t> scope_id = std::nullopt) {
    fw::CommandGrant grant;
    grant.windows.push_back(fw::WildcardPattern::compile(window));
    grant.scope_id = scope_id;
    return grant;
}

// Sets the context to remote pages matching the pattern; window_grant() leaves it at the default,
// which the local cases below rely on.
fw::CommandGrant remote_grant(const char* url_pattern, const char* window) {
    fw::CommandGrant grant = window_grant(window);
    grant.context = fw::ExecutionContext::remote_matching(fw::UrlPattern::create(url_pattern).value());
    return grant;
}

// Has no window pattern, so the webview's label alone decides.
fw::CommandGrant webview_grant(const char* webview) {
    fw::CommandGrant grant;
    grant.webviews.push_back(fw::WildcardPattern::compile(webview));
    return grant;
}

fw::Scope url_scope(const char* url) { return fw::Scope{{nlohmann::json{{"url", url}}}, {}}; }

class AccessCheck : public testing::Test {
protected:
    AccessCheck() {
        acl.allowed_commands["plugin:window|close"].push_back(window_grant("main"));
        acl.allowed_commands["plugin:window|close"].push_back(window_grant("toast"));
        acl.denied_commands["plugin:window|close"].push_back(window_grant("toast"));
        acl.allowed_commands["plugin:page|read"].push_back(remote_grant("https://docs.example.com/*", "main"));
        acl.allowed_commands["plugin:panel|show"].push_back(webview_grant("panel-*"));
        acl.allowed_commands["ping"].push_back(window_grant("main"));
        // Scope 2 is filed before scope 1, so table order and id order differ and a result sorted
        // by id would fail. For window main both patterns match, for main-2 only main* does.
        acl.allowed_commands["plugin:http|fetch"].push_back(window_grant("main", 2));
        acl.allowed_commands["plugin:http|fetch"].push_back(window_grant("main*", 1));
        // No scope is filed under 9; the last test depends on that gap.
        acl.allowed_commands["plugin:http|fetch_send"].push_back(window_grant("main", 9));
        acl.command_scopes.emplace(1, url_scope("https://one.example.com/*"));
        acl.command_scopes.emplace(2, url_scope("https://two.example.com/*"));
        acl.global_scopes.emplace("http", url_scope("https://global.example.com/*"));
    }

    fw::AccessControl acl;
};

struct CheckCase {
    bool own_manifest;
    const char* key;
    const char* window;
    const char* webview;
    std::optional<const char*> remote_url;
    // The number of grants expected back; 0 is an allowed call that no grant backs, which differs
    // from a refusal.
    int grants;  // -1: refused
};

TEST_F(AccessCheck, FollowsDenyContextPatternAndFallbackRules) {
    const char* remote = "https://docs.example.com/page";
    const CheckCase cases[] = {
        // A deny outweighs the allowing grant of its own window only.
        {true, "plugin:window|close", "toast", "toast", std::nullopt, -1},
        {true, "plugin:window|close", "main", "main", std::nullopt, 1},
        // A remote grant serves only remote pages whose URL matches its pattern.
        {true, "plugin:page|read", "main", "main", remote, 1},
        {true, "plugin:page|read", "main", "main", "https://evil.example.com/page", -1},
        {true, "plugin:page|read", "main", "main", std::nullopt, -1},
        {true, "plugin:window|close", "main", "main", remote, -1},
        // A webview pattern matches whatever window holds the webview.
        {true, "plugin:panel|show", "anything", "panel-1", std::nullopt, 1},
        {true, "plugin:panel|show", "panel-1", "main", std::nullopt, -1},
        // Without the own manifest, an own command with no grant runs from a local page only.
        {false, "pong", "main", "main", std::nullopt, 0},
        {false, "pong", "main", "main", remote, -1},
        {false, "plugin:window|minimize", "main", "main", std::nullopt, -1},
        {true, "pong", "main", "main", std::nullopt, -1},
        {true, "ping", "toast", "toast", std::nullopt, -1},
        // The channel-data fetch is never refused.
        {true, fw::kChannelDataCommand.data(), "toast", "toast", remote, 0},
        // Every matching grant comes back, in table order.
        {true, "plugin:http|fetch", "main", "main", std::nullopt, 2},
        {true, "plugin:http|fetch", "main-2", "main-2", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        // Set anew for each case, as the cases share the fixture's table.
        acl.has_app_manifest = c.own_manifest;
        fw::Origin origin = c.remote_url ? fw::Origin::remote(*c.remote_url) : fw::Origin::local();
        auto result = fw::check_access(acl, c.key, c.window, c.webview, origin);
        std::string what = std::string(c.key) + " from " + c.window + "/" + c.webview +
                           (c.remote_url ? std::string(" at ") + *c.remote_url : std::string(" (local)"));
        if (c.grants < 0) {
            // ASSERT ends the test at the first wrong outcome, since the next line reads an error
            // that a success does not hold.
            ASSERT_FALSE(result) << what;
            EXPECT_EQ(result.error().message, "Command " + std::string(c.key) + " not allowed by ACL") << what;
        } else {
            ASSERT_TRUE(result) << what << ": " << result.error().message;
            EXPECT_EQ(result->size(), static_cast<std::size_t>(c.grants)) << what;
        }
    }
}

TEST_F(AccessCheck, ReturnsGrantsInTableOrderAndTheirScopes) {
    auto grants = fw::check_access(acl, "plugin:http|fetch", "main", "main", fw::Origin::local());
    ASSERT_TRUE(grants);
    const auto& table = acl.allowed_commands.find("plugin:http|fetch")->second;
    ASSERT_EQ(grants->size(), 2u);
    // The result holds pointers into the table, not copies, so it is good only as long as the
    // table is neither changed nor destroyed.
    EXPECT_EQ((*grants)[0], &table[0]);
    EXPECT_EQ((*grants)[1], &table[1]);

    fw::CommandScopes scopes = fw::command_scopes(acl, *grants, "http");
    ASSERT_EQ(scopes.command.size(), 2u);
    EXPECT_EQ(scopes.command[0], &acl.command_scopes.at(2));
    EXPECT_EQ(scopes.command[1], &acl.command_scopes.at(1));
    EXPECT_EQ(scopes.global, &acl.global_scopes.at("http"));
    // No global scope is filed under this key, which gives null and not an empty scope.
    EXPECT_EQ(fw::command_scopes(acl, *grants, "opener").global, nullptr);
}

TEST_F(AccessCheck, MissingCommandScopeEndsTheProcess) {
    auto grants = fw::check_access(acl, "plugin:http|fetch_send", "main", "main", fw::Origin::local());
    ASSERT_TRUE(grants);
    // The access check itself lets the call through; looking up the scope is what ends the
    // process. EXPECT_DEATH runs the statement in a child process and matches the text on its
    // standard error.
    EXPECT_DEATH((void)fw::command_scopes(acl, *grants, "http"), "missing command scope for key 9");
}

}  // namespace
