// Navigations of the windows' pages: the windows stay on the application's own pages, and what
// a page asks to show elsewhere goes to the plugins (the opener hands web, mail and telephone
// addresses to the system).
#include "navigation.hpp"

#include <cstdio>
#include <string>

#include "app_state.hpp"
#include "url.hpp"

namespace fw {

bool is_own_origin_url(std::string_view url) {
    auto parsed = Url::parse(url);
    return parsed && parsed->has_authority && parsed->to_string().starts_with(std::string(kOwnOrigin) + "/");
}

bool is_own_frame_document(std::string_view url) {
    if (url == "about:blank" || url == "about:srcdoc") return true;
    std::string_view blob = "blob:";
    return url.starts_with(blob) && is_own_origin_url(url.substr(blob.size()));
}

namespace detail {

bool AppState::decide_navigation(const std::shared_ptr<WindowEntry>& entry, const NavigationRequest& request) {
    // The engine asks alike for the top frame and for frames, and does not say which: the
    // documents a page makes for its frames pass too.
    if (!request.new_window && (is_own_origin_url(request.url) || is_own_frame_document(request.url))) return true;
    Window window(entry);
    for (auto& plugin : plugins)
        if (plugin->on_navigation(window, request.url)) return false;
    std::fprintf(stderr, "Not allowed to navigate to %s\n", request.url.c_str());
    std::fflush(stderr);
    return false;
}

}  // namespace detail
}  // namespace fw
