// The web engine's permission requests, answered by the user in a small dialog modal to the
// page's window. The answers are kept with the web context, for the rest of the run.
#pragma once

#include <webkit2/webkit2.h>

namespace fw::gtk {

// Takes the view's "permission-request" signal. Loop thread.
void answer_permission_requests(WebKitWebView* view);

}  // namespace fw::gtk
