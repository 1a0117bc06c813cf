// Internal: which addresses a window's page may show.
#pragma once

#include <string_view>

namespace fw {

// True for a URL of the application's own origin ("app://localhost/...").
bool is_own_origin_url(std::string_view url);

// True for a document that a page of the own origin makes itself in a frame: "about:blank",
// "about:srcdoc" and the page's own blob: URLs. Such a document gets no script of ours and no
// events, and holds nothing from elsewhere.
bool is_own_frame_document(std::string_view url);

}  // namespace fw
