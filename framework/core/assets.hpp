// Embedded user-interface files: constant tables built into the executable by the embed_ui
// generator, and the operations on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "siphash.hpp"

namespace fw {

// One row of the file table.
struct EmbeddedFile {
    std::string_view path;                  // "/index.html", "/assets/main.js", ...
    std::span<const std::uint8_t> stored;   // one complete Brotli stream
    std::size_t size = 0;                   // decompressed size, a hint for the output buffer
};

// The inline-script hashes of one HTML page.
struct PageHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

// A perfect-hash index over rows whose keys are known at build time. Key k maps to the row
// (d2 + f1 * d1 + f2) mod 2^32 mod rows, with (g, f1, f2) = lookup_hash(key, k) and
// (d1, d2) = displacements[g mod displacements.size()]. Make one with make_lookup_index().
struct LookupIndex {
    std::uint64_t key = 0;
    std::span<const Displacement> displacements;
    std::uint32_t rows = 0;
    std::uint64_t displacements_magic = 0;  // mod_magic(displacements.size())
    std::uint64_t rows_magic = 0;           // mod_magic(rows)

    // The row k would occupy, or nothing when there are no rows. The caller compares the
    // row's key with k: the index alone cannot tell a stored key from any other.
    std::optional<std::size_t> row_for(std::string_view k) const {
        if (rows == 0 || displacements.empty()) return std::nullopt;
        const LookupHash h = lookup_hash(key, k);
        const auto pair = fast_mod(h.g, displacements_magic,
                                   static_cast<std::uint32_t>(displacements.size()));
        return displaced_row(h, displacements[pair], rows, rows_magic);
    }
};

// An index over rows rows; displacements must hold between 1 and rows pairs (or none when
// rows is 0).
constexpr LookupIndex make_lookup_index(std::uint64_t key, std::span<const Displacement> displacements,
                                        std::uint32_t rows) {
    return {key, displacements, rows,
            mod_magic(static_cast<std::uint32_t>(displacements.size())), mod_magic(rows)};
}

// The embedded files of one user interface. All spans refer to static data; the struct is
// an aggregate so that generated sources can define it as a constant.
struct EmbeddedAssets {
    std::span<const EmbeddedFile> files;    // in lookup order; walking it visits every file
    LookupIndex file_index;
    std::span<const std::string_view> script_hashes;  // "'sha256-…'", ascending byte order
    std::span<const PageHashes> pages;      // one row per HTML file, in lookup order
    LookupIndex page_index;

    // The row stored under exactly this path (byte for byte), or nullptr.
    const EmbeddedFile* find(std::string_view path) const {
        const auto row = file_index.row_for(path);
        if (!row || *row >= files.size() || files[*row].path != path) return nullptr;
        return &files[*row];
    }

    // The decompressed bytes of the file at path, in a new buffer; nothing when the path is
    // not stored or its stream does not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

    // Script-source hashes for a page: every script hash, then the page's own inline-script
    // hashes (none for a page without a row).
    std::vector<std::string_view> hashes_for_page(std::string_view page_path) const;
};

// Decodes one complete Brotli stream. size_hint is the expected output size (0 when
// unknown). Nothing for a damaged or cut stream, or bytes after the stream's end.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                           std::size_t size_hint = 0);

// A lookup index built over a set of distinct keys.
struct BuiltIndex {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> order;  // order[row] = position of that row's key in the input
};

// Builds a perfect-hash index over keys, trying map keys derived from seed until one admits
// displacements for every key. Deterministic: the same keys and seed give the same result.
// Fails on duplicate keys, or when no map key works within a bounded number of tries.
Result<BuiltIndex> build_lookup_index(std::span<const std::string_view> keys,
                                      std::uint64_t seed = 0x9e3779b97f4a7c15ULL);

}  // namespace fw
