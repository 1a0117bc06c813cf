#include "pattern.hpp"

namespace fw {
namespace {

// A port equal to the scheme's default is the same URL as one without a port.
std::optional<std::uint16_t> effective_port(std::string_view scheme, std::optional<std::uint16_t> port) {
    if (port && port == default_port(scheme)) return std::nullopt;
    return port;
}

}  // namespace

WildcardPattern WildcardPattern::compile(std::string text) {
    WildcardPattern pattern;
    pattern.m_text = std::move(text);
    const std::string& t = pattern.m_text;
    if (t.find('*') == std::string::npos) return pattern;
    std::size_t start = 0;
    for (;;) {
        std::size_t star = t.find('*', start);
        std::size_t end = star == std::string::npos ? t.size() : star;
        pattern.m_pieces.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    return pattern;
}

bool WildcardPattern::matches(std::string_view subject) const {
    if (m_pieces.empty()) return subject == m_text;
    auto piece = [&](std::size_t i) {
        return std::string_view(m_text).substr(m_pieces[i].first, m_pieces[i].second);
    };
    // The first piece is anchored at the start, the last at the end; the ones between stars are
    // taken at their leftmost place, which never rules out a match that a later place allows.
    std::string_view head = piece(0);
    std::string_view tail = piece(m_pieces.size() - 1);
    if (subject.size() < head.size() + tail.size()) return false;
    if (!subject.starts_with(head) || !subject.ends_with(tail)) return false;
    std::size_t pos = head.size();
    std::string_view middle = subject.substr(0, subject.size() - tail.size());
    for (std::size_t i = 1; i + 1 < m_pieces.size(); ++i) {
        std::string_view p = piece(i);
        std::size_t found = middle.find(p, pos);
        if (found == std::string_view::npos) return false;
        pos = found + p.size();
    }
    return true;
}

Result<UrlPattern> UrlPattern::create(std::string_view text) {
    auto bad = [&] { return make_error("invalid URL pattern: " + std::string(text)); };
    auto parsed = Url::parse(text);
    if (!parsed) return bad();
    const Url& url = parsed.value();
    // A "?" or "#" in the text would stand for a query or fragment pattern, which this form
    // does not offer; refusing it keeps such a pattern from matching more than it says.
    if (!url.has_authority || !url.username.empty() || !url.password.empty() ||
        text.find_first_of("?#") != std::string_view::npos)
        return bad();
    UrlPattern pattern;
    pattern.m_text = std::string(text);
    pattern.m_scheme = url.scheme;
    pattern.m_host = WildcardPattern::compile(url.host);
    pattern.m_port = effective_port(url.scheme, url.port);
    pattern.m_path = WildcardPattern::compile(url.path);
    return pattern;
}

bool UrlPattern::matches(std::string_view url) const {
    auto parsed = Url::parse(url);
    return parsed && matches(parsed.value());
}

bool UrlPattern::matches(const Url& url) const {
    return url.has_authority && url.scheme == m_scheme && m_host.matches(url.host) &&
           effective_port(url.scheme, url.port) == m_port && m_path.matches(url.path);
}

}  // namespace fw
