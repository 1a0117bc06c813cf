// The windows' web views share one web process; when it ends, each view loads its page again.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace fw::gtk {

// Watches the view's web process: when it crashes or is ended, says so on standard error and
// loads the window's page again in a new one. Lives as long as the view.
void reload_when_web_process_ends(WebKitWebView* view, const std::string& label, const std::string& url);

// Loads the page into the view once the first view's page has loaded (at once when there is
// no first view or it is not loading): the pages share the web process's one thread, and the
// first window's page, the one the user sees, comes first.
void load_after_first_page(WebKitWebView* view, WebKitWebView* first, const std::string& url);

}  // namespace fw::gtk
