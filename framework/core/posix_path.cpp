#include "posix_path.hpp"

#include <vector>

namespace fw::path {
namespace {

// The components of a path with "." and ".." resolved, joined by "/", without a leading or
// trailing separator. Above the start, ".." is kept for a relative path and dropped at the root.
std::string resolved_components(std::string_view path, bool relative) {
    std::vector<std::string_view> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (relative) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// The end of the path once its trailing separators are dropped.
size_t end_without_separators(std::string_view path, size_t end) {
    while (end > 0 && path[end - 1] == '/') --end;
    return end;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = is_absolute(path);
    const bool trailing = path.back() == '/';
    std::string out = resolved_components(path, !absolute);
    if (out.empty()) {
        if (absolute) return "/";
        return trailing ? "./" : ".";
    }
    if (trailing) out += '/';
    return absolute ? "/" + out : out;
}

std::string join(std::span<const std::string> parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return joined.empty() ? "." : normalize(joined);
}

std::string resolve(std::span<const std::string> parts, std::string_view cwd) {
    std::string joined;
    bool absolute = false;
    for (size_t i = parts.size() + 1; i-- > 0 && !absolute;) {
        std::string_view part = i == 0 ? cwd : std::string_view(parts[i - 1]);
        if (part.empty()) continue;
        joined = joined.empty() ? std::string(part) : std::string(part) + "/" + joined;
        absolute = is_absolute(part);
    }
    std::string out = resolved_components(joined, !absolute);
    if (absolute) return "/" + out;
    return out.empty() ? "." : out;
}

std::string dirname(std::string_view path) {
    if (path.empty()) return ".";
    size_t end = end_without_separators(path, path.size());
    if (end == 0) return "/";
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string_view::npos) return ".";
    end = end_without_separators(path, slash);
    if (end == 0) return "/";
    return std::string(path.substr(0, end));
}

std::string basename(std::string_view path, std::string_view suffix) {
    if (path.empty()) return ".";
    size_t end = end_without_separators(path, path.size());
    if (end == 0) return "/";
    size_t slash = path.rfind('/', end - 1);
    size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view name = path.substr(start, end - start);
    if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    return std::string(name);
}

std::optional<std::string> extname(std::string_view path) {
    std::string name = basename(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

}  // namespace fw::path
