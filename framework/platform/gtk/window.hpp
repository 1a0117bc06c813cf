// GTK windows with one web view each.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "../../core/backend.hpp"

namespace fw::gtk {

// The live windows' web views by label, for telling which window a request came from.
using WindowList = std::map<WebKitWebView*, std::string>;

Result<std::unique_ptr<NativeWindow>> create_gtk_window(WebKitWebContext* context, const WindowConfig& config,
                                                        const WebViewSetup& setup, NativeWindowCallbacks callbacks,
                                                        WindowList* windows);

std::string window_label_of(WebKitWebView* view, const WindowList& windows);

Monitor monitor_info(GdkMonitor* monitor);

}  // namespace fw::gtk
