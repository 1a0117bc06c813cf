// The floor for the start-up and memory benchmark: GTK and WebKitGTK alone, one window with one
// web view showing the same UI from a folder, with persistent web data under HOME as the
// program keeps it. The own origin is a custom scheme reading the folder's files; the IPC
// endpoint is a bare echo (the request's body back, with its content type).
//
// Prints "ready main <ms>" at the page's first IPC request and "loaded main <ms>" when the load
// has finished, both counted from BENCH_START_US (microseconds of the real-time clock, set by
// the caller just before it starts the program) or from the start of main().
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace bench::js {
// The extern is needed because a const object at namespace scope has internal linkage by default,
// while the definition sits in another translation unit.
extern const std::string_view shell_stub_js;
}

namespace {

// Set at the top of main(), before a callback can run; both printed times are measured from it.
gint64 g_start_us = 0;
std::string g_ui_dir;
bool g_ready = false;

// Both values are real-time microseconds: a start of 1000000 and a current time of 1250500 give
// 250.5 ms. A monotonic clock would not do, since the caller's start value is taken from the
// real-time clock in another process.
double since_start_ms() { return static_cast<double>(g_get_real_time() - g_start_us) / 1000.0; }

// The suffix match is case-sensitive, so "/A.PNG" falls through to the generic binary type.
const char* content_type_of(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".png")) return "image/png";
    if (path.ends_with(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// Common last step of both scheme handlers. The caller keeps its reference to body and must drop
// it afterwards; the stream holds one of its own, and the response in turn keeps the stream alive
// after the unref here.
void finish(WebKitURISchemeRequest* request, GBytes* body, const char* type, guint status) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "app://localhost");
    // The response takes ownership of the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_app(WebKitURISchemeRequest* request, gpointer) noexcept {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::string file = g_ui_dir + path;
    gchar* data = nullptr;
    gsize size = 0;
    // The ".." test comes first, so such a path is never opened and data stays null; a file name
    // that merely contains two dots in a row is refused as well. A file that cannot be read takes
    // the same branch and gets an empty 404.
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &data, &size, nullptr)) {
        GBytes* empty = g_bytes_new(nullptr, 0);
        finish(request, empty, "text/plain", 404);
        g_bytes_unref(empty);
        return;
    }
    // Takes over the buffer that g_file_get_contents allocated instead of copying it. It is freed
    // with the last reference to the bytes, so data must not be freed separately.
    GBytes* body = g_bytes_new_take(data, size);
    finish(request, body, content_type_of(path), 200);
    g_bytes_unref(body);
}

void on_ipc(WebKitURISchemeRequest* request, gpointer) noexcept {
    if (!g_ready) {
        g_ready = true;
        std::printf("ready main %.1f\n", since_start_ms());
        std::fflush(stdout);
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = in ? soup_message_headers_get_one(in, "Content-Type") : nullptr;
    std::string body;
    if (method && std::strcmp(method, "POST") == 0) {
        if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
            char buf[65536];
            gssize n;
            // One read returns at most 64 KiB, so a body of 150000 bytes takes at least three
            // passes. Zero marks the end and a negative value an error; both stop the loop, and
            // whatever arrived before is echoed.
            while ((n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr)) > 0)
                body.append(buf, static_cast<size_t>(n));
            g_object_unref(stream);
        }
    }
    // A request without a body, or one that is not a POST, still gets an answer that parses as
    // JSON.
    if (body.empty()) body = "null";
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    finish(request, bytes, type ? type : "application/json", 200);
    g_bytes_unref(bytes);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) noexcept {
    // The signal also fires when a load starts, is redirected and is committed; those stages are
    // ignored.
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("loaded main %.1f\n", since_start_ms());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* start = std::getenv("BENCH_START_US");
    // Taken before the argument check and GTK's start, so the fallback start time covers them too.
    g_start_us = start ? std::strtoll(start, nullptr, 10) : g_get_real_time();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s UI_FOLDER\n", argv[0]);
        return 2;
    }
    g_ui_dir = argv[1];
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }

    std::string data = std::string(g_get_user_data_dir()) + "/bare-webview";
    std::string cache = std::string(g_get_user_cache_dir()) + "/bare-webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    std::string cookies = data + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Done before the page loads: "secure" keeps the engine from treating these schemes as
    // insecure content, and "CORS enabled" lets the app page send requests to the ipc scheme.
    for (const char* scheme : {"app", "ipc"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    webkit_web_context_register_uri_scheme(context, "app", &on_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "ipc", &on_ipc, nullptr, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A string_view need not end in a zero byte, but the script constructor reads a C string,
    // hence the copy.
    std::string stub(bench::js::shell_stub_js);
    WebKitUserScript* script = webkit_user_script_new(stub.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Zorva ERP");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The context and the content manager can be set only while the view is being constructed, so
    // both are passed here.
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(&on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
