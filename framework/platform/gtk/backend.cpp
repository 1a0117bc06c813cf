// The GTK 3 + WebKitGTK 4.1 backend: the GLib main loop on the process's main thread, one
// GtkWindow with one WebKitWebView per window, the own origin and the IPC endpoint as custom
// URI schemes.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "../../core/backend.hpp"
#include "../../core/paths.hpp"
#include "compat.hpp"
#include "gobject_ptr.hpp"
#include "window.hpp"

namespace fw::gtk {
namespace {

constexpr const char* kAppScheme = "app";
constexpr const char* kIpcScheme = "ipc";

// An absent header and missing headers both come back as an empty string. The value is copied
// because libsoup keeps ownership of the text it returns.
std::string header_value(SoupMessageHeaders* headers, const char* name) {
    if (!headers) return {};
    const char* v = soup_message_headers_get_one(headers, name);
    return v ? v : "";
}

// Wraps the body without copying its bytes. The string moves to the heap and the GBytes points
// into it, so the free function deletes the string only when the last reference to the bytes goes,
// normally with the stream. The data pointer has to come from the heap string: a short string
// keeps its characters inside the object, and they change address in the move.
GInputStream* stream_for(std::string body, gsize* length) {
    *length = body.size();
    auto* copy = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    return stream;
}

void finish_request(WebKitURISchemeRequest* request, HttpResponse response) {
    gsize length = 0;
    GInputStream* stream = stream_for(std::move(response.body), &length);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty()) webkit_uri_scheme_response_set_content_type(r, response.content_type.c_str());
    // The header map replaces what the response held, content type included: it goes in the map too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty())
        soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
    for (const auto& h : response.headers) soup_message_headers_append(headers, h.name.c_str(), h.value.c_str());
    webkit_uri_scheme_response_set_http_headers(r, headers);  // takes ownership of headers
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
}

// The request's body, or nothing when reading it failed part way: a cut-short body is no body.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buf[16384];
    gssize n = 0;
    while ((n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr)) > 0)
        body.append(buf, static_cast<size_t>(n));
    g_object_unref(stream);
    if (n < 0) return std::nullopt;
    return body;
}

class GtkBackend final : public Backend {
public:
    // The constructing thread is taken as the loop thread, so the backend has to be created on the
    // thread that later calls run.
    GtkBackend() : m_loop_thread(std::this_thread::get_id()) {}

    void set_handlers(BackendHandlers handlers) override { m_handlers = std::move(handlers); }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, const WebViewSetup& setup,
                                                        NativeWindowCallbacks callbacks) override {
        if (!m_context) FW_TRY(init_web_context(setup));
        return create_gtk_window(m_context.get(), config, setup, std::move(callbacks), &m_windows);
    }

    int run(std::function<void()> on_start) override {
        m_loop = g_main_loop_new(nullptr, FALSE);
        auto* start = new std::function<void()>(std::move(on_start));
        // The start function runs from inside the loop, not before it, so it may already call quit
        // or post. GLib calls the deleter once the source is removed after its single run.
        g_idle_add_full(
            G_PRIORITY_HIGH_IDLE,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            start, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
        // A termination signal stops the loop as a quit message would: with code 0.
        auto on_signal = [](gpointer self) -> gboolean {
            static_cast<GtkBackend*>(self)->quit(0);
            // The source stays installed after a signal so that its id is still valid for
            // g_source_remove below. GLib dispatches it from the loop, not in the signal context,
            // so quit may run ordinary code.
            return G_SOURCE_CONTINUE;
        };
        guint term = g_unix_signal_add(SIGTERM, on_signal, this);
        guint intr = g_unix_signal_add(SIGINT, on_signal, this);
        // A quit that came before run must be caught here: g_main_loop_run marks the loop as
        // running again, so an earlier g_main_loop_quit would have no effect on it.
        if (!m_quit) g_main_loop_run(m_loop);
        g_source_remove(term);
        g_source_remove(intr);
        g_main_loop_unref(m_loop);
        m_loop = nullptr;
        return m_code;
    }

    // The first call decides the exit code: after quit(3), a SIGTERM that calls quit(0) changes
    // nothing, and run returns 3. The flag is not cleared again, so a later run returns without
    // entering the loop.
    void quit(int code) override {
        if (m_quit) return;
        m_quit = true;
        m_code = code;
        if (m_loop) g_main_loop_quit(m_loop);
    }

    // Runs the task on the default main context. When called from the thread that is running the
    // loop, GLib invokes the task at once, before post returns; from another thread it is queued
    // while the loop runs. Callers must therefore not hold a lock that the task needs. The heap
    // copy is deleted by the notify function in both cases.
    void post(std::function<void()> task) override {
        auto* t = new std::function<void()>(std::move(task));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                (*static_cast<std::function<void()>*>(p))();
                return G_SOURCE_REMOVE;
            },
            t, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }

    bool on_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }

    Result<std::optional<Monitor>> primary_monitor() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return make_error("no display");
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, 0, 0);
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        // Having no monitor is a normal result, an empty optional; only a missing display is an
        // error.
        if (!monitor) return std::optional<Monitor>{};
        return std::optional<Monitor>(monitor_info(monitor));
    }

    Result<std::vector<Monitor>> available_monitors() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return make_error("no display");
        std::vector<Monitor> monitors;
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_info(monitor));
        return monitors;
    }

    Result<PhysicalPosition> cursor_position() override {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return make_error("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
        int scale = monitor ? std::max(gdk_monitor_get_scale_factor(monitor), 1) : 1;
        return PhysicalPosition{x * scale, y * scale};
    }

    // Dark when the desktop asks applications for their dark variant or its theme is a dark one.
    Result<std::string> theme() override {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return std::string("light");
        gboolean prefer_dark = FALSE;
        gchar* name = nullptr;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
        gchar* folded = name ? g_ascii_strdown(name, -1) : nullptr;
        bool dark = prefer_dark || (folded && std::strstr(folded, "dark"));
        g_free(folded);
        g_free(name);
        return std::string(dark ? "dark" : "light");
    }

    void set_default_icon(const Image& icon) override {
        // The pixel data must be exactly four bytes per pixel without row padding, since the row
        // stride below is width * 4: a 64 x 64 icon needs 16384 bytes. Anything else is ignored
        // and the previous default icon stays.
        if (icon.rgba.size() != static_cast<size_t>(icon.width) * icon.height * 4 || icon.width == 0) return;
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                      static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
    }

private:
    Result<void> init_web_context(const WebViewSetup& setup) {
        WebKitWebsiteDataManager* data = nullptr;
        if (setup.data_directory.empty()) {
            data = webkit_website_data_manager_new_ephemeral();
        } else {
            std::string base = setup.data_directory;
            std::string cache = base + "/cache";
            // The cookies and storage are the user's alone: the folders are made private before
            // the engine sees them (what it creates inside follows the process's file mask).
            bool under_root = !setup.data_root.empty() && base.starts_with(setup.data_root + "/");
            FW_TRY(under_root ? make_private_dirs(setup.data_root, base.substr(setup.data_root.size() + 1) + "/cache")
                              : make_private_dirs(base, "cache"));
            data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                   cache.c_str(), nullptr);
        }
        m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(data));
        g_object_unref(data);
        if (!setup.data_directory.empty()) {
            WebKitCookieManager* cookies = webkit_web_context_get_cookie_manager(m_context.get());
            std::string file = setup.data_directory + "/cookies.sqlite";
            webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        }
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
        for (const char* scheme : {kAppScheme, kIpcScheme}) {
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        }
        webkit_web_context_register_uri_scheme(m_context.get(), kAppScheme, &GtkBackend::on_app_request, this, nullptr);
        webkit_web_context_register_uri_scheme(m_context.get(), kIpcScheme, &GtkBackend::on_ipc_request, this, nullptr);
        return {};
    }

    // WebKit calls this through C code, and an exception leaving a noexcept function ends the
    // process; a failing asset handler is therefore turned into a 500 answer.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
        auto* backend = static_cast<GtkBackend*>(self);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // "app://localhost/<path>?<query>": the handler gets the part from the path on.
        std::string rest = uri ? uri : "";
        std::string_view prefix = "app://localhost";
        std::string path = rest.starts_with(prefix) ? rest.substr(prefix.size()) : std::string("/");
        HttpResponse response;
        try {
            response = backend->m_handlers.asset ? backend->m_handlers.asset(path) : HttpResponse{404, "text/plain", {}, ""};
        } catch (const std::exception& e) {
            response = HttpResponse{500, "text/plain", {}, e.what()};
        }
        finish_request(request, std::move(response));
    }

    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
        auto* backend = static_cast<GtkBackend*>(self);
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        std::string label = window_label_of(view, backend->m_windows);
        IpcRequest ipc;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        ipc.origin = header_value(headers, "Origin");
        const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
        ipc.page_url = page ? page : "";
        ipc.content_type = header_value(headers, "Content-Type");
        if (headers) {
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, headers);
            const char* name = nullptr;
            const char* value = nullptr;
            while (soup_message_headers_iter_next(&iter, &name, &value)) ipc.headers.push_back({name, value});
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::string command = path ? path : "";
        if (command.starts_with("/")) command.erase(0, 1);
        gchar* decoded = g_uri_unescape_string(command.c_str(), nullptr);
        ipc.command = decoded ? decoded : "";
        g_free(decoded);
        std::string allow_origin = ipc.origin.empty() ? "*" : ipc.origin;
        if (method && std::strcmp(method, "OPTIONS") == 0) {
            finish_request(request, HttpResponse{200, "text/plain",
                                                 {{"Access-Control-Allow-Origin", allow_origin},
                                                  {"Access-Control-Allow-Methods", "POST"},
                                                  {"Access-Control-Allow-Headers", "*"},
                                                  {"Access-Control-Max-Age", "86400"}},
                                                 ""});
            return;
        }
        auto body = read_body(request);
        if (!body) {
            finish_request(request, HttpResponse{400, "application/json", {{"Access-Control-Allow-Origin", allow_origin}},
                                                 "\"the request's body could not be read\""});
            return;
        }
        ipc.body = std::move(*body);
        if (!backend->m_handlers.ipc || label.empty()) {
            finish_request(request, HttpResponse{404, "application/json", {{"Access-Control-Allow-Origin", allow_origin}},
                                                 "\"no IPC handler for this web view\""});
            return;
        }
        g_object_ref(request);  // released when the answer is sent
        auto respond = [request, allow_origin](HttpResponse response) {
            response.headers.push_back({"Access-Control-Allow-Origin", allow_origin});
            response.headers.push_back({"Access-Control-Expose-Headers", "*"});
            finish_request(request, std::move(response));
            g_object_unref(request);
        };
        try {
            backend->m_handlers.ipc(label, std::move(ipc), std::move(respond));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "IPC handler failed: %s\n", e.what());
        }
    }

    std::thread::id m_loop_thread;
    BackendHandlers m_handlers;
    GObjectPtr<WebKitWebContext> m_context;
    WindowList m_windows;
    GMainLoop* m_loop = nullptr;
    bool m_quit = false;
    int m_code = 0;
};

}  // namespace
}  // namespace fw::gtk

namespace fw {

// GTK's drag-and-drop icon size, the desktop's large icon. GTK's own lookup needs an initialised
// toolkit on the main thread, so its fixed value stands here.
int system_large_icon_size() { return 32; }

Result<std::unique_ptr<Backend>> create_default_backend() {
    // X11 first (XWayland on a Wayland desktop): only there may a client place its windows
    // and keep them above others.
    gdk_set_allowed_backends("x11,*");
    if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display (is DISPLAY set?)");
    // The desktop's start-up feedback for DESKTOP_STARTUP_ID ends here, not at the first window's
    // map: a second start hands its command line over and ends during the plugins' set-up, before
    // it has any window, and its feedback would otherwise run on until the desktop gives up.
    gdk_notify_startup_complete();
    gdk_display_flush(gdk_display_get_default());  // a second start ends without flushing
    return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>());
}

}  // namespace fw
