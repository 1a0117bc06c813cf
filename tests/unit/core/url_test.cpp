// The URL parser: every way of writing one server's URL comes out as one normal form, and the
// texts that name no URL, or would name different servers to different readers, are refused.
#include <gtest/gtest.h>

#include "framework/core/url.hpp"

namespace {

TEST(Url, ComesOutInItsNormalForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://erp.zorvatech.vn", "https://erp.zorvatech.vn/"},
        {"HTTPS://ERP.Zorvatech.VN/Api/X", "https://erp.zorvatech.vn/Api/X"},  // the path keeps its case
        {"https://erp.zorvatech.vn:443/a", "https://erp.zorvatech.vn/a"},
        {"http://erp.zorvatech.vn:80/", "http://erp.zorvatech.vn/"},
        {"https://erp.zorvatech.vn:80/", "https://erp.zorvatech.vn:80/"},
        {"https://erp.zorvatech.vn:/", "https://erp.zorvatech.vn/"},
        {"https://erp.zorvatech.vn:00443/", "https://erp.zorvatech.vn/"},
        {"https://erp%2Ezorvatech.vn/", "https://erp.zorvatech.vn/"},
        {"https://b\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example/"},
        {"https://B\xC3\x9C" "CHER.example/", "https://xn--bcher-kva.example/"},
        {"https://\xEF\xBD\x85rp.zorvatech.vn/", "https://erp.zorvatech.vn/"},  // full-width "e"
        {"https://erp.zorvatech.vn\xE3\x80\x82vn/", "https://erp.zorvatech.vn.vn/"},  // ideographic full stop
        {"https://127.1/", "https://127.0.0.1/"},
        {"https://0x7f000001/", "https://127.0.0.1/"},
        {"https://[0:0::1]:8443/", "https://[::1]:8443/"},
        {"https://user:p%40ss@erp.zorvatech.vn/", "https://user:p%40ss@erp.zorvatech.vn/"},
        {"https://a@b@erp.zorvatech.vn/", "https://a%40b@erp.zorvatech.vn/"},
        {"https://erp.zorvatech.vn/a/./b/../c", "https://erp.zorvatech.vn/a/c"},
        {"https://erp.zorvatech.vn/a/%2e%2E/b/.", "https://erp.zorvatech.vn/b/"},
        {"https://erp.zorvatech.vn/../../x", "https://erp.zorvatech.vn/x"},
        {"https://erp.zorvatech.vn/t\xC3\xA0i li\xE1\xBB\x87u?q=a b#m\xE1\xBB\xA5" "c",
         "https://erp.zorvatech.vn/t%C3%A0i%20li%E1%BB%87u?q=a%20b#m%E1%BB%A5c"},
        {"https://erp.zorvatech.vn/%7Ea?x=%20", "https://erp.zorvatech.vn/%7Ea?x=%20"},  // escapes stay
        {"https://example.com?@erp.zorvatech.vn/", "https://example.com/?@erp.zorvatech.vn/"},
        {"zorva-erp://Tasks/12?x=1#top", "zorva-erp://tasks/12?x=1#top"},
        {"mailto:ke.toan@example.vn", "mailto:ke.toan@example.vn"},
        {"ipc://localhost/plugin%3Ahttp%7Cfetch", "ipc://localhost/plugin%3Ahttp%7Cfetch"},
    };
    for (const auto& [text, normal] : cases) {
        auto url = fw::Url::parse(text);
        ASSERT_TRUE(url) << text << ": " << url.error().message;
        EXPECT_EQ(url->to_string(), normal) << text;
        auto again = fw::Url::parse(url->to_string());
        ASSERT_TRUE(again) << normal;
        EXPECT_EQ(*again, *url) << "the normal form reads back as the same URL: " << normal;
    }
}

TEST(Url, SplitsIntoItsParts) {
    auto url = fw::Url::parse("https://u:p@ERP.zorvatech.vn:8443/a/b?c=d#e");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "erp.zorvatech.vn");
    EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, "c=d");
    EXPECT_EQ(url->fragment, "e");
    EXPECT_TRUE(url->has_authority);

    auto dev = fw::Url::parse("http://localhost:1420/");
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->port, std::optional<std::uint16_t>(1420));
    auto link = fw::Url::parse("zorva-erp:tasks");
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->has_authority);
    EXPECT_EQ(link->path, "tasks");
}

TEST(Url, RefusesWhatIsNoUrlOrIsReadTwoWays) {
    for (const char* text : {
             "", "erp.zorvatech.vn", "https:erp.zorvatech.vn/", "https:/erp.zorvatech.vn/", "https://",
             "https:///path", "https://:443/", "1http://x/", "ht tp://x/", " https://x/", "https://x/ ",
             "https://erp.zorvatech.vn\\@evil.example/", "https://erp.zorvatech.vn/a\\b",
             "https://erp.zorvatech.vn\t/", "https://erp.zorvatech.vn/\n", "https://erp zorvatech.vn/",
             "https://erp.zorvatech.vn:65536/", "https://erp.zorvatech.vn:-1/", "https://erp.zorvatech.vn:+1/",
             "https://erp.zorvatech.vn:44a/", "https://erp.zorvatech.vn:443:443/", "https://erp%2fzorvatech.vn/",
             "https://erp%00.zorvatech.vn/", "https://erp%zz.zorvatech.vn/", "https://[::1/", "https://[::1]x/",
             "https://[1.2.3.4]/", "https://256.0.0.1/", "https://1.2.3.4.5/", "https://0x100000000/",
             "https://erp.zorvatech.vn\xC3/", "https://\xE2\x80\xAE" "evil/", "https://x^y/"}) {
        auto url = fw::Url::parse(text);
        EXPECT_FALSE(url) << text << " -> " << (url ? url->to_string() : "");
        if (!url) {
            EXPECT_EQ(url.error().message, std::string("invalid URL: ") + text);
        }
    }
}

TEST(Url, ResolvesRedirectTargetsAgainstTheUrlThatSentThem) {
    auto base = fw::Url::parse("https://erp.zorvatech.vn/api/v1/tasks?page=2#top");
    ASSERT_TRUE(base);
    const std::pair<const char*, const char*> cases[] = {
        {"https://demo.zorvatech.vn/x", "https://demo.zorvatech.vn/x"},
        {"//demo.zorvatech.vn/y", "https://demo.zorvatech.vn/y"},
        {"/login?next=%2F", "https://erp.zorvatech.vn/login?next=%2F"},
        {"done", "https://erp.zorvatech.vn/api/v1/done"},
        {"../v2/tasks", "https://erp.zorvatech.vn/api/v2/tasks"},
        {"?page=3", "https://erp.zorvatech.vn/api/v1/tasks?page=3"},
        {"#end", "https://erp.zorvatech.vn/api/v1/tasks?page=2#end"},
        {"http://erp.zorvatech.vn/", "http://erp.zorvatech.vn/"},
        {"a:b", "a:b"},
    };
    for (const auto& [reference, target] : cases) {
        auto url = base->resolve(reference);
        ASSERT_TRUE(url) << reference << ": " << url.error().message;
        EXPECT_EQ(url->to_string(), target) << reference;
    }
    EXPECT_FALSE(base->resolve("https://evil.example\\@erp.zorvatech.vn/"));
    EXPECT_FALSE(base->resolve("//"));
}

TEST(Url, SameOriginIsSchemeHostAndPort) {
    auto a = fw::Url::parse("https://erp.zorvatech.vn/a");
    auto b = fw::Url::parse("HTTPS://erp.zorvatech.vn:443/b?c");
    auto c = fw::Url::parse("https://erp.zorvatech.vn:8443/a");
    auto d = fw::Url::parse("https://demo.zorvatech.vn/a");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_TRUE(a->same_origin(*b));
    EXPECT_FALSE(a->same_origin(*c));
    EXPECT_FALSE(a->same_origin(*d));
}

}  // namespace
