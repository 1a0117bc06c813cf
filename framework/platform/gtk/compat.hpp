// Version checks of GTK and WebKitGTK in one place.
#pragma once

#include <webkit2/webkit2.h>

// Request bodies and headers of custom-scheme requests, and response headers, came with
// WebKitGTK 2.36/2.40; the IPC transport needs all three.
#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or later is required"
#endif
