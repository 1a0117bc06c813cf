/*
 * Turns binary data into Z85 text and back with the alphabet from the header; both directions
 * refuse an input of the wrong length instead of padding it.
 */
#include "z85.hpp"

#include <array>

namespace fw {

std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                             (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char digits[5];
        // The remainder yields the lowest digit first, so the digits are stored from the back:
        // bytes 00 00 00 56 are 86 = 1 * 85 + 1, which gives "00011".
        for (int d = 4; d >= 0; --d) {
            digits[d] = kZ85Alphabet[word % 85];
            word /= 85;
        }
        out.append(digits, 5);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0) return std::nullopt;
    std::array<int, 256> value{};
    value.fill(-1);
    for (size_t i = 0; i < kZ85Alphabet.size(); ++i) value[static_cast<unsigned char>(kZ85Alphabet[i])] = static_cast<int>(i);
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (size_t i = 0; i < text.size(); i += 5) {
        std::uint64_t word = 0;
        for (size_t d = 0; d < 5; ++d) {
            int v = value[static_cast<unsigned char>(text[i + d])];
            if (v < 0) return std::nullopt;
            word = word * 85 + static_cast<std::uint64_t>(v);
        }
        // Five digits reach 85^5 - 1 = 4437053124, above the 32-bit limit of 4294967295, hence the
        // 64-bit word and this check.
        if (word > 0xFFFFFFFFull) return std::nullopt;
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(word >> s));
    }
    return out;
}

}  // namespace fw
