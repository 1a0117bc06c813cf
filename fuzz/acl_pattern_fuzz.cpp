// Fuzzes the wildcard and URL pattern matchers and the access check.
//
// Input: up to four texts separated by NUL bytes: a pattern, a subject, a command key, a label.
// The wildcard matcher is compared with a plain reference matcher; a URL that the fixed
// https pattern admits must name that host on the default port by a check of its own; the
// access check must answer either grants that match or the exact refusal text.
#include "framework/core/acl.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Whole-text match with "*" as any run, by dynamic programming over pattern and subject.
bool reference_match(std::string_view pattern, std::string_view subject) {
    std::vector<char> row(subject.size() + 1, 0), next(subject.size() + 1, 0);
    row[0] = 1;
    for (char p : pattern) {
        std::fill(next.begin(), next.end(), 0);
        for (std::size_t j = 0; j <= subject.size(); ++j) {
            if (p == '*') next[j] = row[j] || (j > 0 && next[j - 1]);
            else if (j > 0) next[j] = row[j - 1] && subject[j - 1] == p;
        }
        row.swap(next);
    }
    return row[subject.size()] != 0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What "https://erp.example.com/*" may admit, written out by hand.
bool plainly_on_host(std::string_view url) {
    const std::string prefix = "https://erp.example.com";
    std::string u = lower(url);
    if (!u.starts_with(prefix)) return false;
    std::string_view rest = std::string_view(u).substr(prefix.size());
    if (rest.starts_with(":")) {
        rest.remove_prefix(1);
        unsigned long port = 0;
        bool digits = false;
        while (!rest.empty() && rest[0] >= '0' && rest[0] <= '9') {
            port = std::min(port * 10 + static_cast<unsigned long>(rest[0] - '0'), 100000ul);
            rest.remove_prefix(1);
            digits = true;
        }
        if (digits && port != 443) return false;
    }
    return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    for (auto& part : parts) {
        std::size_t nul = input.find('\0');
        part = input.substr(0, nul);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    }
    const auto [pattern_text, subject, key, label] = parts;

    fw::WildcardPattern wildcard = fw::WildcardPattern::compile(std::string(pattern_text));
    check(wildcard.matches(subject) == reference_match(pattern_text, subject));
    check(wildcard.matches(pattern_text));

    static const fw::UrlPattern erp = fw::UrlPattern::create("https://erp.example.com/*").value();
    if (erp.matches(subject)) check(plainly_on_host(subject));
    if (auto url_pattern = fw::UrlPattern::create(pattern_text)) (void)url_pattern->matches(subject);

    fw::AccessControl acl;
    acl.has_app_manifest = !pattern_text.empty() && (pattern_text[0] & 1);
    fw::CommandGrant grant;
    grant.windows.push_back(wildcard);
    acl.allowed_commands[std::string(key)].push_back(grant);
    fw::CommandGrant remote;
    remote.context = fw::ExecutionContext::remote_matching(erp);
    remote.webviews.push_back(fw::WildcardPattern::compile("*"));
    acl.allowed_commands["plugin:page|read"].push_back(remote);

    for (const fw::Origin& origin : {fw::Origin::local(), fw::Origin::remote(std::string(subject))}) {
        auto result = fw::check_access(acl, key, label, label, origin);
        if (result) {
            for (const fw::CommandGrant* g : *result)
                check(g->context.matches(origin) &&
                      (g->windows.empty() || g->windows[0].matches(label) || !g->webviews.empty()));
        } else {
            check(result.error().message == "Command " + std::string(key) + " not allowed by ACL");
        }
        auto read = fw::check_access(acl, "plugin:page|read", label, label, origin);
        check(read.ok() == (!origin.is_local() && erp.matches(*origin.remote_url)) ||
              (key == "plugin:page|read" && read.ok()));
    }
    return 0;
}
