#include "utf8.hpp"

namespace fw {
namespace {

// The length of the well-formed sequence that starts at i, or 0 when it is ill-formed; then
// `span` holds how many bytes the ill-formed part takes (a bad lead byte alone, or a lead byte
// with the continuations it has).
size_t sequence_at(std::string_view s, size_t i, size_t& span) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    span = 1;
    if (c < 0x80) return 1;
    size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c == 0xE0) n = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 2;
    else if (c == 0xED) n = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) n = 2;
    else if (c == 0xF0) n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 3;
    else if (c == 0xF4) n = 3, hi = 0x8F;
    else return 0;
    size_t k = 1;
    for (; k <= n && i + k < s.size(); ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
    }
    span = k;
    return k == n + 1 ? k : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    size_t span = 0;
    for (size_t i = 0; i < s.size(); i += span)
        if (sequence_at(s, i, span) == 0) return false;
    return true;
}

std::string utf8_lossy(std::string_view s) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t span = 0;
    for (size_t i = 0; i < s.size(); i += span) {
        if (sequence_at(s, i, span) != 0) out.append(s.substr(i, span));
        else out.append(kReplacement);
    }
    return out;
}

std::optional<std::u32string> utf8_code_points(std::string_view s) {
    std::u32string out;
    size_t span = 0;
    for (size_t i = 0; i < s.size(); i += span) {
        size_t n = sequence_at(s, i, span);
        if (n == 0) return std::nullopt;
        // The lead byte keeps 7, 5, 4 or 3 bits; each continuation 6.
        static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        char32_t c = static_cast<unsigned char>(s[i]) & kLeadMask[n];
        for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
    }
    return out;
}

}  // namespace fw
