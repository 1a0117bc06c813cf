/*
 * Sends request strings through fw::serve_asset and fw::normalize_asset_path and checks the
 * status, chosen path, content type, headers and body that come back. Most tests serve the fixture
 * table from test_ui::small() under the directives of csp_directives(); the last one builds tables
 * with cut rows through OwnedAssets. Policy headers are taken apart by parse_policy and nonces are
 * picked out of the page text by regular expressions, so expectations are built from the answer
 * under test where values change between answers. No test leaves state behind for another: a test
 * that edits the directives edits its own copy.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "config/csp.hpp"
#include "framework/core/file_protocol.hpp"
#include "tests/unit/assets/fixture_assets.hpp"

namespace {

using test_ui::as_text;

// Splits a policy header at "; " and each piece at its first blank, so "script-src 'self' x"
// becomes the key script-src with the value "'self' x". A directive without sources maps to an
// empty string. emplace does not overwrite, so a repeated name fails the test instead of hiding
// the first value.
std::map<std::string, std::string> parse_policy(std::string_view header) {
    std::map<std::string, std::string> out;
    std::size_t i = 0;
    // The last piece sets end to the header size, so i becomes size + 2 and the loop stops. The
    // comparison is <= so that a header ending in "; " yields one more entry with an empty name,
    // which a check of the map's size then notices.
    while (i <= header.size()) {
        std::size_t end = header.find("; ", i);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view d = header.substr(i, end - i);
        const std::size_t sp = d.find(' ');
        EXPECT_TRUE(out.emplace(std::string(d.substr(0, sp)),
                                sp == std::string_view::npos ? "" : std::string(d.substr(sp + 1)))
                        .second)
            << "directive twice: " << d;
        i = end + 2;
    }
    return out;
}

// The decimal numbers a page's nonce attributes carry, in page order.
std::vector<std::string> nonces_in(const std::string& page) {
    std::vector<std::string> out;
    // Captures whatever stands between the quotes, even nothing, so that a nonce that is empty or
    // not a number reaches the caller's checks instead of being skipped.
    static const std::regex nonce_attr("nonce=\"([^\"]*)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), nonce_attr), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// One request with the table path and content type expected in the answer.
struct ServeCase {
    const char* request;
    const char* path;
    const char* content_type;
};

TEST(FileProtocol, AnswersEachRequestWithTheRightFile) {
    const auto& assets = test_ui::small();
    const auto csp = zorva::config::csp_directives();
    // Covers cutting the query and fragment, percent decoding, a trailing slash, the .html and
    // /index.html fallbacks, and unknown paths, which get the index page with status 200 so that a
    // route such as /tasks/12 still loads. logo.dat is expected as image/png, so the type cannot
    // come from the extension alone.
    const ServeCase cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"index.html?view=toast", "/index.html", "text/html"},
        {"/tasks/12", "/index.html", "text/html"},
        {"/tasks/12/", "/index.html", "text/html"},
        {"/INDEX.HTML", "/index.html", "text/html"},
        {"/assets/main.js?v=3#top", "/assets/main.js", "text/javascript"},
        {"/assets/main.js#x?y", "/assets/main.js", "text/javascript"},
        {"/assets%2Fmain.js", "/assets/main.js", "text/javascript"},
        {"/assets/t%E1%BB%87p%20c%C5%A9.txt", "/assets/t\xE1\xBB\x87p c\xC5\xA9.txt", "text/plain"},
        {"/assets/style.css/", "/assets/style.css", "text/css"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/assets/data.json", "/assets/data.json", "application/json"},
        {"/assets/logo.dat", "/assets/logo.dat", "image/png"},
        {"/assets/font.woff2", "/assets/font.woff2", "application/font-woff"},
        // Malformed escapes, NUL bytes and invalid UTF-8 only miss the table.
        {"/assets/main.js%00", "/index.html", "text/html"},
        {"/assets/main.js%", "/index.html", "text/html"},
        {"/assets/main.js%6", "/index.html", "text/html"},
        {"/%zz/../index.html", "/index.html", "text/html"},
        {"/\xff\xfe%C0%AF", "/index.html", "text/html"},
        {"/../../etc/passwd", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const auto r = fw::serve_asset(assets, csp, c.request);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.content_type, c.content_type);
        EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
        const bool html = std::string_view(c.content_type) == "text/html";
        // Comparing the two booleans checks both directions: HTML answers must carry a policy and
        // other types must not.
        EXPECT_EQ(r.header("Content-Security-Policy").has_value(), html);
        if (html) {
            // A served page differs from its stored bytes because markers are filled in, so the
            // test looks for leftover markers instead of comparing the whole body.
            EXPECT_EQ(as_text(r.body).find("__FW_"), std::string::npos);
        } else {
            // Other types must arrive byte for byte as stored. The expected path has to be in the
            // table, since the result of get is dereferenced.
            EXPECT_EQ(as_text(r.body), as_text(*assets.get(c.path)));
        }
    }
}

// Tests the path rules alone, without a table. One trailing slash is dropped, so "/a//" keeps one,
// and this happens before decoding: "/%41%2f" becomes "/A/" with its decoded slash intact. Invalid
// escapes stay as written and "+" does not turn into a blank. The NUL case gives explicit lengths
// because a view made from a plain literal would end at the NUL.
TEST(FileProtocol, NormalisesRequestPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"?view=toast", "/index.html"},
        {"#frag?x", "/index.html"},
        {"/a/b/", "/a/b"},
        {"/a//", "/a/"},
        {"/a#b?c", "/a"},
        {"/a+b", "/a+b"},
        {"assets/main.js", "/assets/main.js"},
        {"/%41%2f", "/A/"},
        {"/%zz%4", "/%zz%4"},
        {"/%", "/%"},
        {std::string_view("/%00", 4), std::string_view("/\0", 2)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fw::normalize_asset_path(in), out) << in;
}

TEST(FileProtocol, PolicyOfAnHtmlAnswer) {
    const auto& assets = test_ui::small();
    const auto csp = zorva::config::csp_directives();
    const auto r = fw::serve_asset(assets, csp, "/index.html");
    const auto policy = parse_policy(*r.header("Content-Security-Policy"));

    // The loop below looks up the configured names only, so this count is what catches an extra
    // directive in the header.
    ASSERT_EQ(policy.size(), 9u);
    // The expected script-src is 'self' followed by the table's script hashes in table order,
    // parted by single blanks.
    std::string scripts = "'self'";
    for (const auto h : assets.script_hashes) scripts += " " + std::string(h);
    for (const auto& [name, sources] : csp) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(policy.count(name));
        if (name == "script-src") EXPECT_EQ(policy.at(name), scripts);
        else EXPECT_EQ(policy.at(name), sources);  // style-src keeps 'unsafe-inline' without a nonce
    }

    // A page with an inline script gets its hash after the script hashes.
    const auto about = parse_policy(*fw::serve_asset(assets, csp, "/about").header("Content-Security-Policy"));
    // Takes the path of the file that answers, "/about.html", not the requested "/about".
    const auto expected = assets.hashes_for_page("/about.html");
    // Makes sure the page really adds one hash of its own; otherwise the comparison below would
    // only repeat the check made for the index page.
    ASSERT_EQ(expected.size(), assets.script_hashes.size() + 1);
    std::string about_scripts = "'self'";
    for (const auto h : expected) about_scripts += " " + std::string(h);
    EXPECT_EQ(about.at("script-src"), about_scripts);
}

// Nonces are made per answer, so a page and its policy can only be compared when both come from
// the same serve_asset call. The directives are not const here because the second half replaces
// style-src.
TEST(FileProtocol, EveryAnswerHasFreshNonces) {
    const auto& assets = test_ui::small();
    auto csp = zorva::config::csp_directives();

    // With 'unsafe-inline' the page still gets fresh numbers, the policy none.
    const auto a = fw::serve_asset(assets, csp, "/");
    const auto b = fw::serve_asset(assets, csp, "/");
    const auto na = nonces_in(as_text(a.body));
    const auto nb = nonces_in(as_text(b.body));
    ASSERT_EQ(na.size(), 2u);  // the style element and the script element
    ASSERT_EQ(nb.size(), 2u);
    for (const auto& n : na) {
        // Twenty digits are enough for the largest 64-bit number, 18446744073709551615.
        EXPECT_TRUE(std::regex_match(n, std::regex("[0-9]{1,20}"))) << n;
        // The round trip rejects leading zeros, as "007" would come back as "7". A value above the
        // 64-bit range makes stoull throw, which also fails the test.
        EXPECT_EQ(std::to_string(std::stoull(n)), n);
    }
    // Compares the same place in two answers, then two places in one answer.
    EXPECT_NE(na[0], nb[0]);
    EXPECT_NE(na[0], na[1]);
    // Browsers ignore 'unsafe-inline' in a directive that also holds a nonce, so adding one here
    // would block the inline styles the directive is meant to allow.
    EXPECT_EQ(a.header("Content-Security-Policy")->find("'nonce-"), std::string_view::npos);

    // Without 'unsafe-inline' each style nonce of the page is in style-src, in page order;
    // the script nonce is not.
    csp["style-src"] = "'self'";
    for (const char* page : {"/", "/about"}) {
        SCOPED_TRACE(page);
        const auto r = fw::serve_asset(assets, csp, page);
        const std::string body = as_text(r.body);
        const auto policy = parse_policy(*r.header("Content-Security-Policy"));
        std::string styles = "'self'";
        std::size_t count = 0;
        // Matches style elements whose first attribute is the nonce, which leaves the script nonce
        // out of the expected list.
        static const std::regex style_nonce("<style nonce=\"([0-9]+)\"");
        for (std::sregex_iterator it(body.begin(), body.end(), style_nonce), end; it != end; ++it, ++count)
            styles += " 'nonce-" + (*it)[1].str() + "'";
        // Without this count a page with no matching style element would compare 'self' with
        // 'self' and pass. The about page has two style elements, so it also tests the order:
        // nonces 12 and 34 must give "'self' 'nonce-12' 'nonce-34'".
        EXPECT_EQ(count, std::string_view(page) == "/" ? 1u : 2u);
        EXPECT_EQ(policy.at("style-src"), styles);
        EXPECT_EQ(policy.at("script-src").find("'nonce-"), std::string::npos);
    }
}

// With no directives the header is left out rather than sent empty, yet the markers in the page
// must still be filled in.
TEST(FileProtocol, EmptyPolicyGivesNoHeader) {
    const auto r = fw::serve_asset(test_ui::small(), {}, "/index.html");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.header("Content-Security-Policy").has_value());
    EXPECT_EQ(as_text(r.body).find("__FW_"), std::string::npos);
}

TEST(FileProtocol, UnreadableFilesFallThrough) {
    const auto& source = test_ui::small();
    // Copies a fixture row under a new path. With cut set, the last two stored bytes are dropped
    // while the declared size stays, so the data no longer fits its size. The name in from must
    // exist in the fixture table, since the result of find is used at once.
    const auto row = [&](const char* from, std::string to, bool cut) {
        const fw::EmbeddedFile* f = source.find(from);
        std::vector<std::uint8_t> bytes(f->stored.begin(), f->stored.end() - (cut ? 2 : 0));
        return test_ui::OwnedAssets::Row{std::move(to), std::move(bytes), f->size};
    };
    const auto csp = zorva::config::csp_directives();

    // A damaged script is answered with the index page.
    test_ui::OwnedAssets damaged_script({row("/index.html", "/index.html", false),
                                         row("/assets/main.js", "/x.js", true)});
    const auto r = fw::serve_asset(damaged_script.view(), csp, "/x.js");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.path, "/index.html");

    // With no readable index page, a miss is 404 with an empty body and no policy.
    test_ui::OwnedAssets no_index({row("/index.html", "/index.html", true),
                                   row("/assets/main.js", "/x.js", false)});
    // The index page itself, its alias and an unknown path all depend on the index row, so the cut
    // row fails all three.
    for (const char* request : {"/", "/index.html", "/nope"}) {
        SCOPED_TRACE(request);
        const auto miss = fw::serve_asset(no_index.view(), csp, request);
        EXPECT_EQ(miss.status, 404);
        EXPECT_TRUE(miss.path.empty());
        EXPECT_TRUE(miss.body.empty());
        EXPECT_FALSE(miss.header("Content-Security-Policy").has_value());
    }
    // A damaged index page must not affect files that can be read themselves.
    EXPECT_EQ(fw::serve_asset(no_index.view(), csp, "/x.js").status, 200);
}

}  // namespace
