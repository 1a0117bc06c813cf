// Z85 (ZeroMQ RFC 32): four bytes, read as a big-endian word, become five base-85 digits.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// The input's size must be a multiple of 4; otherwise nothing is encoded.
std::optional<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// The input's size must be a multiple of 5 and every character in the alphabet.
std::optional<std::vector<std::uint8_t>> z85_decode(std::string_view text);

}  // namespace fw
