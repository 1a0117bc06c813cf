/*
 * Serves embedded files to pages of the application's own origin. serve_asset() normalises the
 * requested path, tries a short list of candidate files and takes the first one present. The
 * content type is then judged from the file's bytes and name. HTML gets fresh nonces written into
 * its body, and when a policy is configured the style nonces also go into its header, so the body
 * must be rewritten before the policy is rendered.
 */
#include "file_protocol.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "random.hpp"

namespace fw {

namespace {

constexpr std::string_view k_index = "/index.html";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension after the last "." of the last path segment, in lower case.
std::string extension_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is sought in the last segment only, so "/v1.2/readme" has no extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), ascii_lower);
    return ext;
}

bool starts_with(std::span<const std::uint8_t> head, std::string_view magic, std::size_t at = 0) {
    // The length test comes first, so a file shorter than the signature is never read past its
    // end.
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

struct ExtensionType {
    std::string_view ext;
    std::string_view type;
};

constexpr std::array k_extension_types{
    ExtensionType{"html", "text/html"},
    ExtensionType{"htm", "text/html"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"map", "application/json"},
    ExtensionType{"webmanifest", "application/manifest+json"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"png", "image/png"},
    ExtensionType{"jpg", "image/jpeg"},
    ExtensionType{"jpeg", "image/jpeg"},
    ExtensionType{"gif", "image/gif"},
    ExtensionType{"webp", "image/webp"},
    ExtensionType{"ico", "image/x-icon"},
    ExtensionType{"woff", "application/font-woff"},
    ExtensionType{"woff2", "application/font-woff"},
    ExtensionType{"ttf", "font/ttf"},
    ExtensionType{"otf", "font/otf"},
    ExtensionType{"wasm", "application/wasm"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"mp3", "audio/mpeg"},
    ExtensionType{"wav", "audio/wav"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"webm", "video/webm"},
};

// Replaces every occurrence of placeholder with a fresh random number; returns the numbers.
std::vector<std::uint64_t> replace_nonces(std::vector<std::uint8_t>& body,
                                          std::string_view placeholder) {
    std::vector<std::uint64_t> nonces;
    const auto* p = reinterpret_cast<const std::uint8_t*>(placeholder.data());
    auto it = std::search(body.begin(), body.end(), p, p + placeholder.size());
    // Without a placeholder the body is left untouched and no copy is made.
    if (it == body.end()) return nonces;

    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 8);
    auto from = body.begin();
    while (it != body.end()) {
        out.insert(out.end(), from, it);
        const std::uint64_t nonce = random_u64();
        nonces.push_back(nonce);
        const std::string text = std::to_string(nonce);
        out.insert(out.end(), text.begin(), text.end());
        // The search resumes after the placeholder in the old body, so inserted digits are never
        // scanned. Two placeholders yield two separately drawn numbers, returned in document
        // order.
        from = it + static_cast<std::ptrdiff_t>(placeholder.size());
        it = std::search(from, body.end(), p, p + placeholder.size());
    }
    out.insert(out.end(), from, body.end());
    body = std::move(out);
    return nonces;
}

}  // namespace

std::optional<std::string_view> AssetResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return std::string_view(value);
    return std::nullopt;
}

std::string normalize_asset_path(std::string_view request_path) {
    // The query and fragment are cut before decoding, so an encoded %3F remains part of the file
    // name. For example, "docs/a%20b/?v=1" becomes "/docs/a b".
    std::string_view p = request_path.substr(0, request_path.find_first_of("?#"));
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);

    std::string decoded;
    decoded.reserve(p.size() + 1);
    if (p.empty() || p.front() != '/') decoded += '/';
    for (std::size_t i = 0; i < p.size(); ++i) {
        // An incomplete or invalid escape such as "%4" or "%zz" is kept literally. Decoding
        // happens once: "%41" gives 4 * 16 + 1 = 65, the letter A, and "%2541" gives "%41".
        if (p[i] == '%' && i + 2 < p.size() && hex_value(p[i + 1]) >= 0 &&
            hex_value(p[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(p[i + 1]) * 16 + hex_value(p[i + 2]));
            i += 2;
        } else {
            decoded += p[i];
        }
    }
    if (decoded == "/") return std::string(k_index);
    return decoded;
}

// Signatures win over the extension, so PNG bytes stored as "/a.jpg" are served as image/png. The
// returned view refers to static text and outlives both arguments.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> head) {
    if (starts_with(head, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts_with(head, "\xff\xd8\xff")) return "image/jpeg";
    if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return "image/gif";
    // RIFF is a container shared with WAV, so the format tag at byte 8 is checked too; a WAV file
    // falls through to its extension.
    if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return "image/webp";
    if (starts_with(head, "wOFF") || starts_with(head, "wOF2")) return "application/font-woff";

    const std::string ext = extension_of(path);
    for (const auto& entry : k_extension_types)
        if (entry.ext == ext) return entry.type;
    return "application/octet-stream";
}

AssetResponse serve_asset(const EmbeddedAssets& assets, const CspDirectives& csp,
                          std::string_view request_path) {
    const std::string p = normalize_asset_path(request_path);
    // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html". The
    // last entry lets a path known only to the page's own router load the start page with status
    // 200.
    const std::string candidates[] = {p, p + ".html", p + "/index.html", std::string(k_index)};

    AssetResponse response;
    for (const auto& candidate : candidates) {
        auto bytes = assets.get(candidate);
        if (!bytes) continue;
        response.status = 200;
        response.path = candidate;
        response.body = std::move(*bytes);
        break;
    }
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    // Reached with another status only when even the index page is absent; this relies on
    // AssetResponse not starting out at 200.
    if (response.status != 200) {
        response.content_type = "text/plain";
        return response;
    }

    response.content_type = content_type_for(response.path, response.body);
    if (response.content_type == "text/html") {
        const auto style_nonces = replace_nonces(response.body, k_style_nonce_placeholder);
        // The script numbers are not kept, because extend_csp_for_page() admits scripts by hash.
        // Both replacements run even without a policy.
        replace_nonces(response.body, k_script_nonce_placeholder);
        if (!csp.empty()) {
            // Hashes are looked up by the file actually served, such as "/about.html" for a
            // request of "/about".
            const auto hashes = assets.hashes_for_page(response.path);
            response.headers.emplace_back(
                "Content-Security-Policy",
                render_csp(extend_csp_for_page(csp, hashes, style_nonces)));
        }
    }
    return response;
}

}  // namespace fw
