// Fuzzes the opener's URL check with the program's own opener scope, and the windows' decision
// of which addresses are their own.
//
// Input: a URL text. What the opener hands on must be a mail, telephone or web address (with a
// host), free of blanks and control characters, that parses and passes the check again; the
// same URL with its scheme in upper case must give the same; a scope that denies what it
// allows must let nothing through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/acl.hpp"
#include "framework/core/acl.hpp"
#include "framework/core/navigation.hpp"
#include "framework/core/url.hpp"
#include "framework/core/utf8.hpp"
#include "framework/plugins/opener.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool has_blank_or_control(std::string_view text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return true;
    auto code_points = fw::utf8_code_points(text);
    if (!code_points) return true;
    for (char32_t c : *code_points)
        if ((c >= 0x80 && c <= 0xa0) || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 ||
            c == 0x202f || c == 0x205f || c == 0x3000)
            return true;
    return false;
}

std::string upper_scheme(std::string text) {
    for (char& c : text) {
        if (c == ':') break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void check_url(const std::string& url) {
    static const fw::AccessControl acl = zorva::config::access_control();
    static const fw::Scope& scope = acl.global_scopes.at("opener");
    static const fw::Scope denying = [] {
        fw::Scope s = scope;
        s.denied = s.allowed;
        return s;
    }();

    auto handed = fw::plugins::opener_url_in_scope(&scope, url);
    check(fw::plugins::opener_url_in_scope(&scope, upper_scheme(url)) == handed);
    check(!fw::plugins::opener_url_in_scope(&denying, url));
    check(!fw::plugins::opener_url_in_scope(nullptr, url));
    if (handed) {
        check(!has_blank_or_control(url) && !has_blank_or_control(*handed));
        const std::string& text = *handed;
        check(text.starts_with("mailto:") || text.starts_with("tel:") || text.starts_with("http://") ||
              text.starts_with("https://"));
        // What is handed on is a URL in the scope in its own right.
        auto again = fw::Url::parse(text);
        check(again.ok());
        if (text.starts_with("http")) check(again->has_authority && !again->host.empty());
        check(fw::plugins::opener_url_in_scope(&scope, text).has_value());
    }

    // The windows' own pages: only the own origin, and blob documents made under it.
    if (fw::is_own_origin_url(url)) {
        auto parsed = fw::Url::parse(url);
        check(parsed.ok() && parsed->scheme == "app" && parsed->host == "localhost" && !parsed->port);
        check(!handed);
    }
    if (fw::is_own_frame_document(url))
        check(url == "about:blank" || url == "about:srcdoc" || fw::is_own_origin_url(url.substr(5)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each run also starts from what each rule is about, so that short runs reach every path.
    static const bool seeded = [] {
        for (const char* seed : {"https://example.vn/a?b#c", "HTTPS://Example.VN/", "mailto:ke.toan@example.vn",
                                 "tel:+842838221234", "http://", "https://example.vn/ ", "https://example.vn/a\nb",
                                 "https://example.vn/\u00a0", "file:///etc/passwd", "app://localhost/index.html",
                                 "blob:app://localhost/x", "about:blank"})
            check_url(seed);
        return true;
    }();
    (void)seeded;
    check_url(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
