/*
 * Pins the program's content security policy and the two functions that work on such policies. One
 * test compares the configured directives with a literal copy, one checks how directives become
 * header text, and one checks how a page's script hashes and style nonces are merged in. The
 * configured policy is also the first input of the merge test, so changing it can affect both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/csp.hpp"
#include "framework/core/csp.hpp"

namespace {

// The comparison covers names and source strings exactly, so a deliberate policy change, even in
// spacing, has to be repeated here.
TEST(CspConfig, NineDirectivesOfThePolicy) {
    const fw::CspDirectives expected{
        {"connect-src",
         "'self' ipc: http://ipc.localhost https://erp.zorvatech.vn https://demo.zorvatech.vn "
         "wss://erp.zorvatech.vn wss://demo.zorvatech.vn"},
        {"default-src", "'self'"},
        {"font-src", "'self'"},
        {"frame-src", "'self' blob:"},
        {"img-src", "'self' data: blob: https://erp.zorvatech.vn https://demo.zorvatech.vn"},
        {"media-src", "'self' blob: mediastream:"},
        {"object-src", "'none'"},
        {"script-src", "'self'"},
        {"style-src", "'self' 'unsafe-inline'"},
    };
    EXPECT_EQ(zorva::config::csp_directives(), expected);
}

// The input is deliberately out of order. A directive with no sources is written as its bare name,
// with no trailing space, and an empty set gives an empty string.
TEST(Csp, RendersDirectivesInNameOrder) {
    EXPECT_EQ(fw::render_csp({{"script-src", "'self'"},
                              {"default-src", "'none'"},
                              {"upgrade-insecure-requests", ""},
                              {"img-src", "'self' data:"}}),
              "default-src 'none'; img-src 'self' data:; script-src 'self'; upgrade-insecure-requests");
    EXPECT_EQ(fw::render_csp({}), "");
}

struct ExtendCase {
    const char* name;
    fw::CspDirectives base;
    std::string script_src;  // expected
    std::string style_src;   // expected
};

// Hashes go to script-src and nonces to style-src, after 'self' is added where absent. Nonces are
// left out when 'unsafe-inline' is present, because browsers ignore that keyword once a nonce is
// listed. Keywords match as whole tokens in either case.
TEST(Csp, ExtendsScriptAndStyleSourcesForAPage) {
    const std::vector<std::string_view> hashes{"'sha256-AAA='", "'sha256-BBB='"};
    // The second nonce is the largest 64-bit value; printing it as signed would give -1.
    const std::vector<std::uint64_t> nonces{7, 18446744073709551615ULL};
    const ExtendCase cases[] = {
        {"program policy", zorva::config::csp_directives(),
         "'self' 'sha256-AAA=' 'sha256-BBB='", "'self' 'unsafe-inline'"},
        {"no unsafe-inline", {{"script-src", "'self'"}, {"style-src", "'self'"}},
         "'self' 'sha256-AAA=' 'sha256-BBB='", "'self' 'nonce-7' 'nonce-18446744073709551615'"},
        {"without self", {{"script-src", "https://cdn.example"}, {"style-src", "'unsafe-inline'"}},
         "https://cdn.example 'self' 'sha256-AAA=' 'sha256-BBB='", "'unsafe-inline' 'self'"},
        {"keywords in other case", {{"script-src", "'SELF'"}, {"style-src", "'Self' 'UNSAFE-INLINE'"}},
         "'SELF' 'sha256-AAA=' 'sha256-BBB='", "'Self' 'UNSAFE-INLINE'"},
        {"look-alike keyword", {{"style-src", "'self' 'unsafe-inline-x' self"}},
         "'self' 'sha256-AAA=' 'sha256-BBB='",
         "'self' 'unsafe-inline-x' self 'nonce-7' 'nonce-18446744073709551615'"},
        {"directives missing", {{"default-src", "'none'"}},
         "'self' 'sha256-AAA=' 'sha256-BBB='", "'self' 'nonce-7' 'nonce-18446744073709551615'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = fw::extend_csp_for_page(c.base, hashes, nonces);
        EXPECT_EQ(out.at("script-src"), c.script_src);
        EXPECT_EQ(out.at("style-src"), c.style_src);
        for (const auto& [name, sources] : c.base) {
            if (name != "script-src" && name != "style-src") {
                EXPECT_EQ(out.at(name), sources) << name;
            }
        }
        // Each negated count adds one for a directive that had to be created: a base with only
        // default-src grows from 1 to 3.
        EXPECT_EQ(out.size(), c.base.size() + !c.base.count("script-src") + !c.base.count("style-src"));
    }
}

}  // namespace
