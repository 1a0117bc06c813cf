// Fuzzes the cookie jar: its file and the Set-Cookie values of servers.
//
// Input: a cookie file's text, or, after a first byte of 0x01, Set-Cookie values separated by
// newlines, each stored as if set by a response from the ERP server. A file that loads must save
// and load again to the same jar; a jar never sends a cookie to a site it was not set for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/plugins/http_cookies.hpp"

namespace {

constexpr std::int64_t kNow = 1'750'000'000;

void round_trip(const fw::http::CookieJar& jar) {
    const std::string saved = jar.to_json(kNow);
    auto loaded = fw::http::CookieJar::from_json(saved, kNow);
    if (!loaded || loaded->to_json(kNow) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (!input.starts_with('\x01')) {
        auto jar = fw::http::CookieJar::from_json(input, kNow);
        if (jar) round_trip(*jar);
        return 0;
    }
    static const fw::Url erp = *fw::Url::parse("https://erp.zorvatech.vn/api/v1/login");
    static const fw::Url other = *fw::Url::parse("https://erp.zorvatech.vn.evil.example/");
    fw::http::CookieJar jar;
    input.remove_prefix(1);
    while (!input.empty()) {
        size_t end = input.find('\n');
        jar.store(input.substr(0, end), erp, kNow);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    if (!jar.header_for(other, kNow).empty()) std::abort();
    for (const auto& cookie : jar.cookies())
        if (cookie.domain != "erp.zorvatech.vn" && cookie.domain != "zorvatech.vn" && cookie.domain != "vn") std::abort();
    (void)jar.header_for(erp, kNow);
    round_trip(jar);
    return 0;
}
