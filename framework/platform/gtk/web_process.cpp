/*
 * Keeps a web view's page loaded: one half loads the page again after its web process ends, the
 * other holds back a view's load until another view has finished its own. Both hang on WebKit
 * signals and pass their handlers a heap-allocated record, which GLib's destroy notification
 * deletes. The records carry copies of the strings, and the two that wait to start a load also
 * hold a reference to the view.
 */
#include "web_process.hpp"

#include <cstdio>

namespace fw::gtk {
namespace {

struct PageOfWindow {
    std::string label;
    std::string url;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

struct PendingReload {
    WebKitWebView* view;  // a reference of its own
    std::string url;
};

// The load waits for the loop: the engine is still handling the process's end while it
// emits the signal.
gboolean reload(gpointer data) noexcept {
    auto* pending = static_cast<PendingReload*>(data);
    webkit_web_view_load_uri(pending->view, pending->url.c_str());
    // Removing the source makes GLib call release(), which drops the reference and deletes the
    // record.
    return G_SOURCE_REMOVE;
}

void release(gpointer data) noexcept {
    auto* pending = static_cast<PendingReload*>(data);
    g_object_unref(pending->view);
    delete pending;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) noexcept {
    const auto* page = static_cast<const PageOfWindow*>(data);
    std::fprintf(stderr, "the web process of window \"%s\" %s; loading its page again\n", page->label.c_str(),
                 reason_text(reason));
    std::fflush(stderr);
    // The window may be closed before the loop gets to the reload, so the record takes a reference
    // to the view. The address is the one given at connection, not the one the view had reached.
    auto* pending = new PendingReload{WEBKIT_WEB_VIEW(g_object_ref(view)), page->url};
    g_idle_add_full(G_PRIORITY_DEFAULT, &reload, pending, &release);
}

// A view waiting for the first page; holds a reference to it until its own load has started.
struct WaitingLoad {
    WebKitWebView* view;
    std::string url;
    gulong handler = 0;
    bool started = false;
};

void start_waiting_load(WaitingLoad* waiting) {
    // Both the finished load and the release of the connection come here; the flag keeps the
    // second from loading the page again.
    if (waiting->started) return;
    waiting->started = true;
    webkit_web_view_load_uri(waiting->view, waiting->url.c_str());
}

void on_first_page(WebKitWebView* first, WebKitLoadEvent event, gpointer data) noexcept {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* waiting = static_cast<WaitingLoad*>(data);
    start_waiting_load(waiting);
    g_signal_handler_disconnect(first, waiting->handler);  // frees waiting
}

// Also runs when the first view goes before its page has loaded.
void release_waiting_load(gpointer data, GClosure*) noexcept {
    auto* waiting = static_cast<WaitingLoad*>(data);
    start_waiting_load(waiting);
    g_object_unref(waiting->view);
    delete waiting;
}

}  // namespace

void load_after_first_page(WebKitWebView* view, WebKitWebView* first, const std::string& url) {
    if (!first || !webkit_web_view_is_loading(first)) {
        webkit_web_view_load_uri(view, url.c_str());
        return;
    }
    auto* waiting = new WaitingLoad{WEBKIT_WEB_VIEW(g_object_ref(view)), url};
    // The connection belongs to first: whether on_first_page ends it or first itself goes,
    // release_waiting_load runs and the view still gets its page.
    waiting->handler = g_signal_connect_data(first, "load-changed", G_CALLBACK(&on_first_page), waiting,
                                             &release_waiting_load, GConnectFlags{});
}

void reload_when_web_process_ends(WebKitWebView* view, const std::string& label, const std::string& url) {
    g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(&on_terminated), new PageOfWindow{label, url},
                          [](gpointer p, GClosure*) { delete static_cast<PageOfWindow*>(p); }, GConnectFlags{});
}

}  // namespace fw::gtk
