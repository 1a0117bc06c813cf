/*
 * Converts secret text between UTF-8 and UTF-16LE bytes. Encoding walks the input twice with
 * next_code_point, once to validate and measure, once to write through put_unit. Decoding joins
 * byte pairs into units, pairs surrogates and writes through put_utf8. Malformed input is refused
 * in both directions, never replaced; only encoding checks the size limit.
 */
#include "secret_codec.hpp"

#include <optional>

namespace zorva {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;  // bytes of UTF-8 it took
};

// Reads one well-formed UTF-8 sequence at i: no overlong forms, no surrogates, at most U+10FFFF.
std::optional<CodePoint> next_code_point(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t extra = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    char32_t value = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F;
        // Narrowing the second byte is enough to bound the whole value: E0 A0 starts at U+0800, ED
        // 9F ends at U+D7FF just below the surrogates, F0 90 starts at U+10000 and F4 8F ends at
        // U+10FFFF.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return std::nullopt;
    }
    // With 3 bytes, i = 1 and extra = 2, only 2 bytes are left where 3 are needed, so the sequence
    // is refused before any read past the end.
    if (s.size() - i <= extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return std::nullopt;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (b & 0x3F);
    }
    return CodePoint{value, extra + 1};
}

fw::Error too_long(std::size_t units) {
    return fw::make_error("secret value too long: it takes " + std::to_string(units * 2) +
                          " bytes encoded as UTF-16, the limit is 2,560 bytes");
}

fw::Error bad_encoding(const std::string& why) { return fw::make_error("bad encoding of the secret: " + why); }

// Low byte first, which makes the blob little-endian on any host.
void put_unit(SecretBlob& blob, char16_t unit) {
    blob.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    blob.push_back(static_cast<std::uint8_t>(unit >> 8));
}

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

fw::Result<SecretBlob> encode_secret_blob(std::string_view utf8) {
    // Validate and count first, so that an oversized value costs no blob.
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        auto cp = next_code_point(utf8, i);
        if (!cp) return bad_encoding("the value is not valid UTF-8 at byte " + std::to_string(i));
        units += cp->value >= 0x10000 ? 2 : 1;
        i += cp->length;
    }
    // 1,280 units make 2,560 bytes and pass; 1,281 make 2,562 and fail.
    if (units * 2 > kMaxSecretBlobBytes) return too_long(units);

    SecretBlob blob;
    blob.reserve(units * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        // Dereferenced without a test because the first pass accepted these same bytes at the same
        // offsets.
        const auto cp = *next_code_point(utf8, i);
        if (cp.value >= 0x10000) {
            // U+1F600 leaves v = 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00,
            // stored as 3D D8 00 DE.
            const char32_t v = cp.value - 0x10000;
            put_unit(blob, static_cast<char16_t>(0xD800 + (v >> 10)));
            put_unit(blob, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            put_unit(blob, static_cast<char16_t>(cp.value));
        }
        i += cp.length;
    }
    return blob;
}

fw::Result<std::string> decode_secret_blob(std::span<const std::uint8_t> blob) {
    if (blob.size() % 2 != 0)
        return bad_encoding("the stored blob has an odd size of " + std::to_string(blob.size()) + " bytes");
    const std::size_t units = blob.size() / 2;
    auto unit_at = [&](std::size_t k) { return static_cast<char16_t>(blob[2 * k] | (blob[2 * k + 1] << 8)); };

    std::string text;
    // Enough for every input: a lone unit takes at most three bytes, and a pair takes four for its
    // two units.
    text.reserve(units * 3);
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit_at(k);
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the error.
        if (is_high_surrogate(u) && k + 1 < units && is_low_surrogate(unit_at(k + 1))) {
            const char16_t low = unit_at(++k);
            put_utf8(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
        } else if (is_high_surrogate(u) || is_low_surrogate(u)) {
            return bad_encoding("unpaired UTF-16 surrogate at byte " + std::to_string(2 * k) + " of the stored blob");
        } else {
            put_utf8(text, u);
        }
    }
    return text;
}

}  // namespace zorva
