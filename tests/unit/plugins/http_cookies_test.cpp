// The HTTP client's cookie jar: which cookies go back to which URL, expiry, and the cookie file.
#include <gtest/gtest.h>

#include "framework/core/json.hpp"
#include "framework/plugins/http_cookies.hpp"

namespace {

using fw::http::CookieJar;

// Seconds since the epoch, passed to the jar in place of a clock reading, so the results do not
// depend on the day of the run. It lies between the 2015 and 2065 Expires dates used below.
constexpr std::int64_t kNow = 1'750'000'000;

fw::Url url(const char* text) {
    auto u = fw::Url::parse(text);
    EXPECT_TRUE(u) << text;
    return u ? *u : fw::Url{};
}

TEST(CookieJar, SendsCookiesBackByDomainPathAndScheme) {
    CookieJar jar;
    // Without a Domain attribute a cookie belongs to its own host alone; with one, as in the next
    // line, the leading dot is ignored and subdomains match too.
    jar.store("sid=abc; Path=/; Secure; HttpOnly", url("https://erp.zorvatech.vn/api/v1/auth/login"), kNow);
    jar.store("lang=vi; Domain=.zorvatech.vn; Path=/", url("https://erp.zorvatech.vn/"), kNow);
    jar.store("grid=compact", url("https://erp.zorvatech.vn/api/v1/tasks"), kNow);  // default path /api/v1
    jar.store("deep=1; Path=/api/v1/tasks", url("https://erp.zorvatech.vn/"), kNow);
    jar.store("plain=1", url("http://demo.zorvatech.vn/"), kNow);

    struct Case {
        const char* url;
        const char* header;
    };
    // Longer cookie paths come first and equal ones keep the order of storing: /api/v1/tasks/7
    // gets deep (path of 13 characters), grid (7), then sid and lang. A Domain matches only at a
    // dot, so a host that merely ends in the same letters gets nothing.
    const Case cases[] = {
        {"https://erp.zorvatech.vn/", "sid=abc; lang=vi"},
        {"https://erp.zorvatech.vn/api/v1", "grid=compact; sid=abc; lang=vi"},
        {"https://erp.zorvatech.vn/api/v1/tasks/7", "deep=1; grid=compact; sid=abc; lang=vi"},
        {"https://erp.zorvatech.vn/api/v10", "sid=abc; lang=vi"},  // /api/v1 is no folder of /api/v10
        {"https://demo.zorvatech.vn/api/v1", "lang=vi; plain=1"},  // not erp's own cookies
        {"https://zorvatech.vn/", "lang=vi"},
        {"https://evilzorvatech.vn/", ""},
        {"https://erp.zorvatech.vn.evil.example/", ""},
        {"http://erp.zorvatech.vn/", "lang=vi"},  // the secure one stays off plain http
    };
    for (const auto& c : cases) EXPECT_EQ(jar.header_for(url(c.url), kNow), c.header) << c.url;
}

TEST(CookieJar, IgnoresCookiesForOtherSitesAndMalformedOnes) {
    CookieJar jar;
    const fw::Url from = url("https://erp.zorvatech.vn/");
    // In order: a foreign domain, a sibling host, an empty name, no equals sign, Secure set over
    // plain http, a control byte, and an incomplete UTF-8 sequence.
    for (const char* header : {"a=1; Domain=evil.example", "b=2; Domain=demo.zorvatech.vn", "=3", "novalue",
                               "c=4; Secure", "d=\x01", "e=\xC3"}) {
        // Only the c case comes from plain http, since that is what makes its Secure attribute
        // unacceptable.
        jar.store(header, header[0] == 'c' ? url("http://erp.zorvatech.vn/") : from, kNow);
    }
    EXPECT_TRUE(jar.cookies().empty());
    jar.store("ip=1; Domain=0.1", url("https://127.0.0.1/"), kNow);
    EXPECT_TRUE(jar.cookies().empty()) << "no domain cookies for an address";
    jar.store("ip=1", url("https://127.0.0.1/"), kNow);
    EXPECT_EQ(jar.header_for(url("https://127.0.0.1/"), kNow), "ip=1");
}

TEST(CookieJar, ReplacesByNameDomainAndPathAndDropsExpiredCookies) {
    CookieJar jar;
    const fw::Url from = url("https://erp.zorvatech.vn/");
    jar.store("sid=old", from, kNow);
    jar.store("sid=new", from, kNow);
    // The same name under another path is a second cookie, while sid=new above took the place of
    // sid=old.
    jar.store("sid=other-path; Path=/api", from, kNow);
    ASSERT_EQ(jar.cookies().size(), 2u);
    EXPECT_EQ(jar.header_for(url("https://erp.zorvatech.vn/api"), kNow), "sid=other-path; sid=new");

    // Expires only the sid stored for /. The one for /api stays in the jar but does not match this
    // URL.
    jar.store("sid=gone; Max-Age=0", from, kNow);
    EXPECT_EQ(jar.header_for(from, kNow), "");
    jar.store("a=1; Max-Age=60", from, kNow);
    jar.store("b=2; Expires=Wed, 21 Oct 2065 07:28:00 GMT", from, kNow);
    jar.store("c=3; Expires=Wed, 21 Oct 2015 07:28:00 GMT", from, kNow);
    jar.store("d=4; Expires=Wed, 21 Oct 2065 07:28:00 GMT; Max-Age=-1", from, kNow);  // Max-Age wins
    EXPECT_EQ(jar.header_for(from, kNow), "a=1; b=2");
    EXPECT_EQ(jar.header_for(from, kNow + 61), "b=2");
    jar.store("b=; Expires=Thu, 01 Jan 1970 00:00:00 GMT", from, kNow);
    EXPECT_EQ(jar.header_for(from, kNow), "a=1");
}

TEST(CookieJar, FileRoundTripKeepsWhatTheServerSetAndLeavesExpiredOnesOut) {
    CookieJar jar;
    jar.store("sid=abc; Path=/; Secure; HttpOnly; SameSite=Lax", url("https://erp.zorvatech.vn/login"), kNow);
    jar.store("lang=vi; Domain=zorvatech.vn; Max-Age=3600", url("https://demo.zorvatech.vn/"), kNow);
    jar.store("short=1; Max-Age=10", url("https://erp.zorvatech.vn/"), kNow);

    // At kNow + 20 the cookie with Max-Age=10 has expired, so two of the three are written.
    auto text = jar.to_json(kNow + 20);
    auto records = fw::parse_json(text);
    ASSERT_TRUE(records && records->is_array()) << text;
    ASSERT_EQ(records->size(), 2u) << text;
    EXPECT_EQ((*records)[0], (nlohmann::json{{"raw_cookie", "sid=abc; Path=/; Secure; HttpOnly; SameSite=Lax"},
                                             {"path", "/"},
                                             {"domain", "erp.zorvatech.vn"},
                                             {"expires", nullptr}}));
    // The expiry is absolute, counted from when the cookie was stored. The domain field looks
    // alike for host-only and Domain cookies; only the raw text tells them apart.
    EXPECT_EQ((*records)[1], (nlohmann::json{{"raw_cookie", "lang=vi; Domain=zorvatech.vn; Max-Age=3600"},
                                             {"path", "/"},
                                             {"domain", "zorvatech.vn"},
                                             {"expires", kNow + 3600}}));

    auto loaded = CookieJar::from_json(text, kNow + 20);
    ASSERT_TRUE(loaded) << loaded.error().message;
    for (const char* u : {"https://erp.zorvatech.vn/", "https://demo.zorvatech.vn/x", "http://erp.zorvatech.vn/"})
        EXPECT_EQ(loaded->header_for(url(u), kNow + 20), jar.header_for(url(u), kNow + 20)) << u;
    // The raw text still says Max-Age=3600, but loading at kNow + 20 must not start it anew: the
    // cookie ends at kNow + 3600, not kNow + 3620, and that second itself counts as expired.
    EXPECT_EQ(loaded->header_for(url("https://demo.zorvatech.vn/"), kNow + 3600), "") << "expired after loading too";
    auto later = CookieJar::from_json(text, kNow + 4000);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->cookies().size(), 1u) << "expired records are dropped when loaded";
}

TEST(CookieJar, CorruptFilesFailWholeAndBadRecordsAreSkipped) {
    // Text that is empty, cut short, not an array at the top or a long run of opening brackets
    // gives an error, not an empty jar.
    for (const char* text : {"", "{", "{}", "\"x\"", "[1,2", "null", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                                                                        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"}) {
        EXPECT_FALSE(CookieJar::from_json(text, kNow)) << text;
    }
    std::size_t skipped = 0;
    // Only a and h are kept; h expires at kNow + 100. The eight skipped records have, in order, no
    // expires, a number as cookie, a path without a leading slash, an empty domain, a string as
    // expires, no equals sign, a fractional expires, and no object around them.
    auto jar = CookieJar::from_json(R"([
        {"raw_cookie": "a=1", "path": "/", "domain": "erp.zorvatech.vn", "expires": null},
        {"raw_cookie": "b=2", "path": "/", "domain": "erp.zorvatech.vn"},
        {"raw_cookie": 3, "path": "/", "domain": "erp.zorvatech.vn", "expires": null},
        {"raw_cookie": "c=3", "path": "x", "domain": "erp.zorvatech.vn", "expires": null},
        {"raw_cookie": "d=4", "path": "/", "domain": "", "expires": null},
        {"raw_cookie": "e=5", "path": "/", "domain": "erp.zorvatech.vn", "expires": "soon"},
        {"raw_cookie": "novalue", "path": "/", "domain": "erp.zorvatech.vn", "expires": null},
        {"raw_cookie": "f=6", "path": "/", "domain": "erp.zorvatech.vn", "expires": 1.5},
        "g=7",
        {"raw_cookie": "h=8", "path": "/", "domain": "erp.zorvatech.vn", "expires": 1750000100}
    ])", kNow, &skipped);
    ASSERT_TRUE(jar) << jar.error().message;
    EXPECT_EQ(skipped, 8u);
    EXPECT_EQ(jar->header_for(url("https://erp.zorvatech.vn/"), kNow), "a=1; h=8");
}

}  // namespace
