// UTF-8 validation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The code points of well-formed UTF-8; nothing for ill-formed bytes.
std::optional<std::u32string> utf8_code_points(std::string_view bytes);

}  // namespace fw
