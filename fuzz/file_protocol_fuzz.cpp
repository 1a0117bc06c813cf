// Fuzzes request-path normalisation, the lookup map and serve_asset against a small table
// built in memory: whatever the request, the answer is a stored, readable file chosen by the
// lookup order, and only HTML answers carry a policy.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/file_protocol.hpp"

namespace {

// Holds the asset table along with the storage it is built from, plus the set of paths that
// serve_asset is expected to be able to answer.
struct Table {
    std::vector<std::string> paths;
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<std::size_t> sizes;
    std::vector<fw::Displacement> displacements;
    std::vector<fw::EmbeddedFile> files;
    std::vector<std::string_view> hashes{"'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
    std::set<std::string, std::less<>> readable;
    fw::EmbeddedAssets assets;
    fw::CspDirectives csp{{"default-src", "'self'"},
                          {"script-src", "'self'"},
                          {"style-src", "'self' 'unsafe-inline'"}};

    Table() {
        // The rows cover awkward names: a space, a percent sequence that must stay literal,
        // non-ASCII bytes and an embedded NUL. That last path needs its explicit length of 9 (4 +
        // 1 + 4), since a plain literal would end at the NUL.
        const std::pair<std::string, std::string> rows[] = {
            {"/index.html", "<style nonce=\"__FW_STYLE_NONCE__\"></style><script nonce=\"__FW_SCRIPT_NONCE__\"></script>"},
            {"/about.html", "<p>__FW_STYLE_NONCE____FW_STYLE_NONCE__</p>"},
            {"/docs/index.html", "docs"},
            {"/assets/app.js", "export {};"},
            {"/assets/a b.css", "p{}"},
            {"/assets/%41.txt", "literal percent"},
            {std::string("/nul\0byte", 9), "nul"},
            {"/assets/t\xE1\xBB\x87p.png", "\x89PNG\r\n\x1a\n...."},
            {"/broken.js", "this stream is cut short"},
        };
        for (const auto& [path, text] : rows) {
            std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
            // Goes in as the buffer's capacity and comes out as the number of bytes written.
            std::size_t n = out.size();
            if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                       reinterpret_cast<const std::uint8_t*>(text.data()), &n, out.data()))
                std::abort();
            // Half a stream cannot be decompressed, so /broken.js is in the table yet missing from
            // readable. A request for it has to fall through to /index.html.
            out.resize(path == "/broken.js" ? n / 2 : n);
            if (path != "/broken.js") readable.insert(path);
            paths.push_back(path);
            streams.push_back(std::move(out));
            sizes.push_back(text.size());
        }
        // These views point into paths, so paths must be complete by now; another push_back could
        // move the strings.
        std::vector<std::string_view> keys(paths.begin(), paths.end());
        auto built = fw::build_lookup_index(keys);
        if (!built) std::abort();
        displacements = built->displacements;
        // Rows are stored in the order the index builder chose, not the order they were written
        // in, because the lookup yields positions in that order.
        for (const std::size_t i : built->order) files.push_back({paths[i], streams[i], sizes[i]});
        assets.files = files;
        assets.file_index = fw::make_lookup_index(built->key, displacements,
                                                  static_cast<std::uint32_t>(files.size()));
        assets.script_hashes = hashes;
    }
};

const Table& table() {
    static const Table t;
    return t;
}

void check(bool ok) {
    // Aborting makes a broken rule show up as a crash, and unlike assert it stays active in
    // release builds.
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Table& t = table();
    const std::string_view request(reinterpret_cast<const char*>(data), size);

    // The lookup finds a row only for exactly its path.
    const fw::EmbeddedFile* hit = t.assets.find(request);
    // Checks both directions: a miss is accepted only if no stored path equals the request, and a
    // hit must carry exactly the requested bytes.
    check(hit == nullptr ? std::find(t.paths.begin(), t.paths.end(), request) == t.paths.end()
                         : hit->path == request);

    const std::string p = fw::normalize_asset_path(request);
    check(!p.empty() && p.front() == '/');

    const fw::AssetResponse r = fw::serve_asset(t.assets, t.csp, request);
    // Even an unknown path gets 200, since /index.html is the last candidate and is readable.
    check(r.status == 200);
    check(t.readable.count(r.path) == 1);
    // The first readable candidate in lookup order is answered.
    const std::string candidates[] = {p, p + ".html", p + "/index.html", "/index.html"};
    // For a normalised path of /docs, the first two candidates are not in the table and
    // /docs/index.html is chosen; /about stops at /about.html.
    const auto first = std::find_if(std::begin(candidates), std::end(candidates),
                                    [&](const std::string& c) { return t.readable.count(c) == 1; });
    check(first != std::end(candidates) && *first == r.path);

    const bool html = r.content_type == "text/html";
    // Equality makes this work both ways: HTML without a policy fails just like a policy on any
    // other type.
    check(html == r.header("Content-Security-Policy").has_value());
    check(r.header("Access-Control-Allow-Origin") == "*");
    if (html) {
        const std::string_view body(reinterpret_cast<const char*>(r.body.data()), r.body.size());
        check(body.find("__FW_") == std::string_view::npos);
    }
    return 0;
}
