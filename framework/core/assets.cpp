/*
 * Unpacks embedded files and builds the perfect-hash indexes that find them. At lookup time, get
 * finds the row through the index and decodes its Brotli stream. At build time, build_lookup_index
 * feeds candidate map keys to try_build until one gives each key a row of its own. Both sides must
 * use the same hash, bucket count and displacement formula, or lookups would land on the wrong
 * rows.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <unordered_set>

namespace fw {

// An unknown path and a stream that fails to decode give the same empty result. The stored size
// only sets the first buffer length and is not checked against the output.
std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view path) const {
    const EmbeddedFile* file = find(path);
    if (!file) return std::nullopt;
    return brotli_decompress(file->stored, file->size);
}

std::vector<std::string_view> EmbeddedAssets::hashes_for_page(std::string_view page_path) const {
    std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
    const auto row = page_index.row_for(page_path);
    // The index gives some row for a path that was never stored, so the row's own path has to be
    // compared.
    if (row && *row < pages.size() && pages[*row].path == page_path)
        out.insert(out.end(), pages[*row].hashes.begin(), pages[*row].hashes.end());
    return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t size_hint) {
    using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
    Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr),
                    &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    // One byte beyond the hint lets the decoder finish without asking for more room.
    std::vector<std::uint8_t> out(size_hint > 0 ? size_hint + 1 : 4 * stream.size() + 64);
    std::size_t avail_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t total = 0;
    for (;;) {
        std::size_t avail_out = out.size() - total;
        // Recomputed on each pass, since the resize below may move the buffer.
        std::uint8_t* next_out = out.data() + total;
        const BrotliDecoderResult r = BrotliDecoderDecompressStream(
            decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        total = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0) return std::nullopt;  // bytes after the stream's end
            out.resize(total);
            return out;
        }
        // The whole input was supplied at once, so a request for more input means the stream was
        // cut short.
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // damaged or cut
        out.resize(out.size() * 2);
    }
}

namespace {

// Advances the caller's state and returns a scrambled copy of it; unsigned overflow wraps by
// design.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Tries one map key. Buckets are placed largest first; each takes the first (d1, d2), in
// order, that sends all its keys to free rows.
std::optional<BuiltIndex> try_build(std::span<const std::string_view> keys, std::uint64_t map_key) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    // Rounds up to about three keys per bucket: 7 keys give (7 + 2) / 3 = 3 buckets. The caller
    // rules out n = 0, which would make the modulo below divide by zero.
    const std::uint32_t bucket_count = (n + 2) / 3;
    const std::uint64_t rows_magic = mod_magic(n);

    std::vector<LookupHash> hashes(n);
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::uint32_t i = 0; i < n; ++i) {
        hashes[i] = lookup_hash(map_key, keys[i]);
        buckets[hashes[i].g % bucket_count].push_back(i);
    }
    std::vector<std::size_t> bucket_order(bucket_count);
    std::iota(bucket_order.begin(), bucket_order.end(), std::size_t{0});
    // Large buckets are hardest to fit, so they go while most rows are free. The stable sort keeps
    // equal sizes in index order, which makes the result repeatable.
    std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
        return buckets[a].size() > buckets[b].size();
    });

    BuiltIndex built;
    built.key = map_key;
    built.displacements.assign(bucket_count, Displacement{0, 0});
    constexpr std::size_t k_free = static_cast<std::size_t>(-1);
    built.order.assign(n, k_free);
    // try_mark[row] == generation marks a row as claimed by the bucket being tried.
    std::vector<std::uint64_t> try_mark(n, 0);
    std::uint64_t generation = 0;
    std::vector<std::size_t> rows;

    for (const std::size_t b : bucket_order) {
        const auto& members = buckets[b];
        if (members.empty()) continue;
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                // A new number voids all earlier marks without clearing the array. It is raised
                // before use, so the initial zeros never match.
                ++generation;
                rows.clear();
                bool fits = true;
                for (const std::size_t i : members) {
                    const std::size_t row = displaced_row(hashes[i], {d1, d2}, n, rows_magic);
                    // The row is taken either by a bucket placed earlier or by another key of this
                    // same bucket.
                    if (built.order[row] != k_free || try_mark[row] == generation) {
                        fits = false;
                        break;
                    }
                    try_mark[row] = generation;
                    rows.push_back(row);
                }
                if (!fits) continue;
                built.displacements[b] = {d1, d2};
                // Rows are claimed only once the whole bucket fits, so a failed try leaves nothing
                // to undo.
                for (std::size_t j = 0; j < members.size(); ++j) built.order[rows[j]] = members[j];
                placed = true;
            }
        }
        // One bucket without a fitting pair rules out this map key, and the caller moves on to the
        // next.
        if (!placed) return std::nullopt;
    }
    return built;
}

}  // namespace

// Duplicates are refused first: equal keys hash alike and would claim the same row under every map
// key.
Result<BuiltIndex> build_lookup_index(std::span<const std::string_view> keys, std::uint64_t seed) {
    std::unordered_set<std::string_view> seen;
    for (const auto k : keys) {
        if (!seen.insert(k).second)
            return make_error("duplicate key in lookup index: " + std::string(k));
    }
    if (keys.empty()) return BuiltIndex{seed, {}, {}};
    // Keeps the count, and the n + 2 in try_build, within 32 bits.
    if (keys.size() > 0xffff0000ULL) return make_error("too many keys for a lookup index");

    std::uint64_t state = seed;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The seed itself is tried first. The key that worked may differ from it, so lookups must
        // use the key stored in the result.
        const std::uint64_t map_key = attempt == 0 ? seed : splitmix64(state);
        if (auto built = try_build(keys, map_key)) return std::move(*built);
    }
    return make_error("no lookup index found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace fw
