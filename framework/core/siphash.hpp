// SipHash with a 128-bit result, and the hashing of the embedded-file lookup map built on it.
// Header-only so that the build-time table generator and the runtime lookup share one copy.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fw {

struct Hash128 {
    std::uint64_t h1;  // first 64-bit half (bytes 0..7 of the digest, little-endian)
    std::uint64_t h2;  // second half
};

namespace detail {

inline std::uint64_t load_le64(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The four-word state of SipHash-C-D with a 128-bit result.
template <int C, int D>
struct SipState {
    std::uint64_t v0, v1, v2, v3;

    SipState(std::uint64_t k0, std::uint64_t k1)
        : v0(0x736f6d6570736575ULL ^ k0),
          v1(0x646f72616e646f6dULL ^ k1 ^ 0xee),
          v2(0x6c7967656e657261ULL ^ k0),
          v3(0x7465646279746573ULL ^ k1) {}

    static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }

    void compress(std::uint64_t m) {
        v3 ^= m;
        for (int i = 0; i < C; ++i) round();
        v0 ^= m;
    }

    // Feeds data's whole blocks, then the last block with the message length's low byte.
    // total_length counts every byte fed, including blocks fed before.
    Hash128 finish(std::string_view data, std::uint64_t total_length) {
        const char* p = data.data();
        std::size_t n = data.size();
        for (; n >= 8; n -= 8, p += 8) compress(load_le64(p));
        std::uint64_t b = total_length << 56;
        for (std::size_t i = 0; i < n; ++i)
            b |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
        compress(b);
        v2 ^= 0xee;
        for (int i = 0; i < D; ++i) round();
        const std::uint64_t h1 = v0 ^ v1 ^ v2 ^ v3;
        v1 ^= 0xdd;
        for (int i = 0; i < D; ++i) round();
        return {h1, v0 ^ v1 ^ v2 ^ v3};
    }
};

}  // namespace detail

// SipHash-C-D of data with a 128-bit result.
template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    return detail::SipState<C, D>(k0, k1).finish(data, data.size());
}

// One displacement pair of the lookup map.
struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

// The three numbers the lookup map takes from a key's hash.
struct LookupHash {
    std::uint32_t g;   // picks the displacement pair (modulo their number)
    std::uint32_t f1;
    std::uint32_t f2;
};

// SipHash-1-3 keyed with (0, map_key) over the key's byte length as 8 little-endian bytes
// followed by the key's bytes.
inline LookupHash lookup_hash(std::uint64_t map_key, std::string_view key) {
    detail::SipState<1, 3> s(0, map_key);
    s.compress(key.size());
    const Hash128 r = s.finish(key, key.size() + 8);
    return {static_cast<std::uint32_t>(r.h1 >> 32), static_cast<std::uint32_t>(r.h1),
            static_cast<std::uint32_t>(r.h2)};
}

// The multiplier that lets fast_mod() reduce by d without a division: ceil(2^64 / d).
constexpr std::uint64_t mod_magic(std::uint32_t d) {
    return d == 0 ? 0 : ~std::uint64_t{0} / d + 1;
}

// x mod d for d >= 1, from magic = mod_magic(d) by two multiplications (Lemire's method; exact
// for all 32-bit x and d). The result is below d for any magic, so a wrong one cannot index
// past the end of a table.
inline std::uint32_t fast_mod(std::uint32_t x, std::uint64_t magic, std::uint32_t d) {
    const std::uint64_t low = magic * x;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * d) >> 64);
}

// The row a hash lands on under a displacement pair: (d2 + f1 * d1 + f2) mod 2^32 mod rows,
// rows >= 1, rows_magic = mod_magic(rows).
inline std::uint32_t displaced_row(const LookupHash& h, Displacement d, std::uint32_t rows,
                                   std::uint64_t rows_magic) {
    const std::uint32_t mixed = d.d2 + h.f1 * d.d1 + h.f2;  // unsigned: wraps mod 2^32
    return fast_mod(mixed, rows_magic, rows);
}

}  // namespace fw
