// The file protocol: answers a window's request for a file of the application's own origin
// from the embedded files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets.hpp"
#include "csp.hpp"

namespace fw {

// Texts in an HTML file that each answer replaces with a fresh random 64-bit number in
// decimal, e.g. <style nonce="__FW_STYLE_NONCE__">. Every occurrence gets its own number.
inline constexpr std::string_view k_style_nonce_placeholder = "__FW_STYLE_NONCE__";
inline constexpr std::string_view k_script_nonce_placeholder = "__FW_SCRIPT_NONCE__";

struct AssetResponse {
    int status = 404;            // 200, or 404 when not even "/index.html" can be served
    std::string path;            // the table path answered; empty for 404
    std::string content_type;    // e.g. "text/html"; "text/plain" for 404
    // "Access-Control-Allow-Origin", and "Content-Security-Policy" on HTML answers.
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;

    // The value of a header, by exact name.
    std::optional<std::string_view> header(std::string_view name) const;
};

// The table path a request asks for: query and fragment cut off, one trailing "/" dropped,
// percent-escapes decoded (a malformed escape stays as it is), and "/" put in front; an
// empty path becomes "/index.html". The result can hold any byte, NUL included; it is only
// ever compared with the table's paths.
std::string normalize_asset_path(std::string_view request_path);

// The content type of a file: from its leading bytes for PNG, JPEG, GIF, WebP, WOFF and
// WOFF2, otherwise from the path's extension; "application/octet-stream" when neither tells.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> head);

// Answers a request. request_path is the request URI's path with its query and fragment,
// without scheme and authority ("/index.html?view=toast"). Tries the normalised path p,
// then p + ".html", p + "/index.html" and "/index.html"; the first that is stored and
// decompresses is answered with status 200. An HTML answer (content type "text/html") has
// its nonce placeholders replaced and carries the page's extended policy in a
// "Content-Security-Policy" header, unless csp is empty. Every answer carries
// "Access-Control-Allow-Origin: *". Safe to call from any thread; each call decompresses
// into a buffer of its own.
AssetResponse serve_asset(const EmbeddedAssets& assets, const CspDirectives& csp,
                          std::string_view request_path);

}  // namespace fw
