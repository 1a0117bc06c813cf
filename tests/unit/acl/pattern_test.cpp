/*
 * Table-driven checks of two matchers: a plain wildcard over whole text, and a URL form that
 * compares scheme, host and port apart from the path. Each row is turned into a pattern, matched
 * against one subject and compared with the expected flag, and both strings are printed on a
 * mismatch. A last test feeds texts that the URL form must refuse and pins the error message.
 */
#include "framework/core/pattern.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct WildcardCase {
    const char* pattern;
    const char* subject;
    bool matches;
};

// Each literal piece must consume its own characters, in order. "a*b*c" fails on "acb" because
// nothing is left for the final c once b has matched, and "ab*ab*ab" needs six characters, so the
// four of "abab" cannot do.
TEST(WildcardPattern, MatchesWholeTextWithStarsAsAnyRun) {
    const WildcardCase cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main ", false},
        {"main", "mai", false},
        {"main", "xmain", false},
        {"", "", true},
        {"", "x", false},
        {"*", "", true},
        {"*", "any text at all", true},
        {"**", "", true},
        {"a*", "a", true},
        {"a*", "ba", false},
        {"*a", "ba", true},
        {"*a", "ab", false},
        {"a*a", "a", false},  // head and tail may not share a character
        {"a*a", "aa", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "acb", false},
        {"ab*ab*ab", "ababab", true},
        {"ab*ab*ab", "abab", false},
        {"*ab*", "xaby", true},
        {"*ab*", "xayb", false},
        {"mailto:*", "mailto:", true},
        {"mailto:*", "MAILTO:x", false},
        {"http://*", "https://example.com", false},
        {"https://*", "https://example.com/a?b#c", true},
        {"panel-*", "panel-", true},
        {"panel-*", "panel", false},
    };
    for (const auto& c : cases) {
        // Held in an optional so that the original can be destroyed while its copy lives on.
        std::optional<fw::WildcardPattern> pattern = fw::WildcardPattern::compile(c.pattern);
        EXPECT_EQ(pattern->matches(c.subject), c.matches) << c.pattern << " vs " << c.subject;
        // A copy must not refer into the storage of the pattern it was made from.
        fw::WildcardPattern copy = *pattern;
        // Ends the original's lifetime first; a copy still pointing into it would then read dead
        // storage.
        pattern.reset();
        EXPECT_EQ(copy.matches(c.subject), c.matches) << "copy of " << c.pattern << " vs " << c.subject;
        EXPECT_EQ(copy.text(), c.pattern);
    }
}

struct UrlCase {
    const char* pattern;
    const char* url;
    bool matches;
};

TEST(UrlPattern, SchemeHostAndPortMustMatchPathIsWildcard) {
    const char* erp = "https://erp.zorvatech.vn/*";
    const UrlCase cases[] = {
        {erp, "https://erp.zorvatech.vn/", true},
        {erp, "https://erp.zorvatech.vn", true},
        {erp, "https://erp.zorvatech.vn/api/v1/tasks?page=2#top", true},
        {erp, "HTTPS://ERP.ZORVATECH.VN/api", true},  // scheme and host are case-insensitive in URLs
        {erp, "https://erp.zorvatech.vn:443/api", true},
        {erp, "https://erp.zorvatech.vn:8443/api", false},
        {erp, "http://erp.zorvatech.vn/api", false},
        {erp, "wss://erp.zorvatech.vn/api", false},
        {erp, "https://erp.zorvatech.vn.example.com/", false},
        {erp, "https://example.com/erp.zorvatech.vn/", false},
        {erp, "https://erp.zorvatech.vn@example.com/", false},
        {erp, "https://example.com#@erp.zorvatech.vn/", false},
        {erp, "https://example.com?@erp.zorvatech.vn/", false},
        {erp, "https://erp.zorvatech.vn\\@example.com/", false},
        {erp, "https://erp.zorvatech.v/", false},
        {erp, "https:erp.zorvatech.vn/", false},
        {erp, "https://", false},
        {erp, "", false},
        {erp, "erp.zorvatech.vn", false},
        {"https://*.example.com/*", "https://a.example.com/x", true},
        {"https://*.example.com/*", "https://example.com/x", false},
        {"http://localhost:8080/app/*", "http://localhost:8080/app/x", true},
        {"http://localhost:8080/app/*", "http://localhost/app/x", false},
        {"http://localhost:8080/app/*", "http://localhost:8080/other", false},
        {"https://example.com/exact", "https://example.com/exact?q", true},
        {"https://example.com/exact", "https://example.com/exact/more", false},
    };
    for (const auto& c : cases) {
        auto pattern = fw::UrlPattern::create(c.pattern);
        // An assertion that ends the test, since the next line dereferences the pattern.
        ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
        EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " vs " << c.url;
    }
}

// The refused forms lack a scheme or host, or carry a query, fragment or user name, none of which
// a pattern can express.
TEST(UrlPattern, RefusesPatternsOutsideItsForm) {
    for (const char* text : {"mailto:*", "https://example.com/*?q=1", "https://example.com/#top", "no url",
                             "https:///path", "https://user@example.com/*"}) {
        auto pattern = fw::UrlPattern::create(text);
        ASSERT_FALSE(pattern) << text;
        EXPECT_EQ(pattern.error().message, std::string("invalid URL pattern: ") + text);
    }
}

}  // namespace
