// Fuzzes the URL parser and the HTTP client's URL scope.
//
// Input: a URL, optionally followed by a NUL byte and a redirect's Location read against it.
// Every URL that parses must come back the same from its own normal form; a URL that the ERP
// scope admits must be https to one of the two servers on the default port; and the text the
// client hands to libcurl must name, to libcurl's own parser, the same scheme, host and port
// that the scope was checked against.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/plugins/http_scope.hpp"

namespace {

const fw::http::UrlScope& erp_scope() {
    static const fw::Scope scope{{{{"url", "https://erp.zorvatech.vn/*"}}, {{"url", "https://demo.zorvatech.vn/*"}}}, {}};
    static const fw::Scope* scopes[] = {&scope};
    static const fw::http::UrlScope compiled = fw::http::UrlScope::from(scopes);
    return compiled;
}

std::string curl_part(CURLU* u, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return "(none)";
    std::string out(value);
    curl_free(value);
    return out;
}

void check(const fw::Url& url) {
    const std::string text = url.to_string();
    auto again = fw::Url::parse(text);
    if (!again || !(*again == url)) std::abort();

    if (!erp_scope().allows(url)) return;
    if (url.scheme != "https" || url.port || (url.host != "erp.zorvatech.vn" && url.host != "demo.zorvatech.vn"))
        std::abort();
    fw::Url sent = url;
    sent.fragment.clear();
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, sent.to_string().c_str(), 0) == CURLUE_OK) {
        if (curl_part(u, CURLUPART_SCHEME) != "https" || curl_part(u, CURLUPART_HOST) != url.host ||
            curl_part(u, CURLUPART_PORT) != "(none)")
            std::abort();
    }
    curl_url_cleanup(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    auto url = fw::Url::parse(input.substr(0, nul));
    if (!url) return 0;
    check(*url);
    if (nul != std::string_view::npos && url->has_authority) {
        auto target = url->resolve(input.substr(nul + 1));
        if (target) check(*target);
    }
    return 0;
}
