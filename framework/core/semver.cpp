#include "semver.hpp"

#include <algorithm>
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

int compare_precedence(const SemVer& a, const SemVer& b) {
    auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = order(a.major, b.major)) return c;
    if (int c = order(a.minor, b.minor)) return c;
    if (int c = order(a.patch, b.patch)) return c;
    // A pre-release comes before the release itself.
    if (a.pre.empty() || b.pre.empty()) return order(a.pre.empty(), b.pre.empty());
    // Dot-separated identifiers from the left: numeric ones by value and before alphanumeric
    // ones, alphanumeric ones in ASCII order; a shorter list that is a prefix comes first.
    std::string_view x = a.pre, y = b.pre;
    while (!x.empty() && !y.empty()) {
        std::string_view px = x.substr(0, x.find('.')), py = y.substr(0, y.find('.'));
        x.remove_prefix(std::min(x.size(), px.size() + 1));
        y.remove_prefix(std::min(y.size(), py.size() + 1));
        auto numeric = [](std::string_view p) { return p.find_first_not_of("0123456789") == std::string_view::npos; };
        bool nx = numeric(px), ny = numeric(py);
        int c = 0;
        if (nx && ny) c = px.size() != py.size() ? order(px.size(), py.size()) : order(px.compare(py), 0);
        else if (nx != ny) c = nx ? -1 : 1;
        else c = order(px.compare(py), 0);
        if (c) return c;
    }
    return order(!x.empty(), !y.empty());
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

}  // namespace fw
