/*
 * Parses a version by peeling it from the right: build metadata after the first "+", then the
 * pre-release after the first "-", then three dot-separated numbers. Each step leaves a shorter
 * core for the next, and the first part that fails ends the parse with an error naming the whole
 * text.
 */
#include "semver.hpp"

#include <charconv>

namespace fw {
namespace {

// Walks a dot-separated list of ASCII letters, digits and hyphens in which no identifier may be
// empty, so "a..b" and "a." fail. With the flag set, "01" fails too, while "0" and "0a1" pass.
bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    if (s.empty()) return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        bool all_digits = true;
        for (char c : part) {
            bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!alnum) return false;
            if (c < '0' || c > '9') all_digits = false;
        }
        if (numeric_no_leading_zero && all_digits && part.size() > 1 && part[0] == '0') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool parse_number(std::string_view part, std::uint64_t& out) {
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
    for (char c : part)
        if (c < '0' || c > '9') return false;
    // The digits are checked by now, so what can still fail here is a number above 2^64 - 1.
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    return ec == std::errc() && ptr == part.data() + part.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The plus is cut first because build metadata may hold hyphens: in "1.0.0+a-b", looking for
    // "-" first would take "b" for a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return make_error("invalid build metadata in version " + std::string(text));
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return make_error("invalid pre-release in version " + std::string(text));
        core = core.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        size_t dot = core.find('.');
        std::string_view part = i < 2 ? core.substr(0, dot) : core;
        if ((i < 2 && dot == std::string_view::npos) || !parse_number(part, *fields[i]))
            return make_error("invalid version " + std::string(text));
        if (i < 2) core = core.substr(dot + 1);
    }
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

}  // namespace fw
