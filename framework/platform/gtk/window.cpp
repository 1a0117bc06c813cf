/*
 * Puts a WebKitGTK web view into a GTK toplevel window and drives both through the NativeWindow
 * interface. create_gtk_window makes the object and then calls build, which sets up the window,
 * the scripts and the view, connects the signals and starts loading the page. After that, GTK
 * signals reach the caller's callbacks through static handlers, until on_destroy or the destructor
 * disconnects them. The methods take and report sizes and positions in physical pixels while GTK
 * works in logical ones, so values are converted by the window's integer scale factor. The
 * caller's WindowList ties each live view to its label.
 */
#include "window.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fw::gtk {
namespace {

// Forwards the pages' console to standard error when asked for.
constexpr const char* kConsoleScript = R"js(
(function () {
  const post = (level, args) => {
    try {
      const text = Array.from(args).map((a) => {
        if (typeof a === 'string') return a;
        try { return JSON.stringify(a); } catch (e) { return String(a); }
      }).join(' ');
      window.webkit.messageHandlers.fwconsole.postMessage(level + ': ' + text);
    } catch (e) {}
  };
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console);
    console[level] = function () { post(level, arguments); original.apply(null, arguments); };
  }
  window.addEventListener('error', (e) => post('error', [e.message + ' at ' + e.filename + ':' + e.lineno]));
  window.addEventListener('unhandledrejection', (e) => post('error', ['unhandled rejection: ' + String(e.reason)]));
})();
)js";

// GTK reports logical pixels, so 400 at scale 2 becomes 800.
std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
// The 64-bit parameter holds both unsigned sizes and signed positions without a change of sign.
// Division drops the remainder: 801 at scale 2 gives 400, which reads back as 800. A scale of zero
// or less counts as 1, which keeps the division defined.
int to_logical(std::int64_t physical, int scale) { return static_cast<int>(physical / (scale > 0 ? scale : 1)); }

// Its address is handed to GTK as signal data, so an object must stay where it is from build()
// until its handlers are disconnected. The window can end in two ways: destroy() lets the
// "destroy" signal run and reports it to the caller, while the destructor tears the window down
// silently.
class GtkWindowImpl final : public NativeWindow {
public:
    GtkWindowImpl(const WindowConfig& config, NativeWindowCallbacks callbacks, WindowList* windows)
        : m_config(config), m_callbacks(std::move(callbacks)), m_windows(windows) {}

    // Clearing the shared flag tells an on_delete call still on the stack that the object is gone.
    // The handlers are disconnected before the widget is destroyed, so on_destroy does not run and
    // the destroyed callback is not called from here. After on_destroy has run, m_window is null
    // and nothing is left to do.
    ~GtkWindowImpl() override {
        *m_alive = false;
        if (m_window) {
            disconnect();
            GtkWidget* w = m_window;
            m_window = nullptr;
            gtk_widget_destroy(w);
        }
    }

    // The order matters: the visual has to be chosen before the window is realized, the scripts
    // have to be in the content manager before the page loads, and the window functions can only
    // be set once realizing has created the GDK window.
    Result<void> build(WebKitWebContext* context, const WebViewSetup& setup) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(m_window);
        gtk_window_set_title(win, m_config.title.c_str());
        gtk_window_set_default_size(win, static_cast<int>(std::lround(m_config.width)),
                                    static_cast<int>(std::lround(m_config.height)));
        GdkGeometry hints{};
        int mask = 0;
        // One given limit is enough to set the hint, and the other side gets a value that does not
        // restrict it. A min_width of 300 alone gives a minimum of 300 by 0; a max_width of 800
        // alone gives a maximum of 800 by 32767.
        if (m_config.min_width || m_config.min_height) {
            hints.min_width = static_cast<int>(std::lround(m_config.min_width.value_or(0)));
            hints.min_height = static_cast<int>(std::lround(m_config.min_height.value_or(0)));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (m_config.max_width || m_config.max_height) {
            hints.max_width = static_cast<int>(std::lround(m_config.max_width.value_or(G_MAXINT16)));
            hints.max_height = static_cast<int>(std::lround(m_config.max_height.value_or(G_MAXINT16)));
            mask |= GDK_HINT_MAX_SIZE;
        }
        if (mask) gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
        if (m_config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        // A window that GTK itself marks not resizable takes the web view's natural size (which
        // WebKit puts at 200 pixels high at least) and cannot be sized below it. The user is
        // kept from resizing by equal minimum and maximum sizes instead.
        if (!m_config.resizable)
            fix_size(static_cast<int>(std::lround(m_config.width)), static_cast<int>(std::lround(m_config.height)));
        gtk_window_set_decorated(win, m_config.decorations);
        gtk_window_set_keep_above(win, m_config.always_on_top);
        gtk_window_set_skip_taskbar_hint(win, m_config.skip_taskbar);
        gtk_window_set_skip_pager_hint(win, m_config.skip_taskbar);
        gtk_window_set_focus_on_map(win, m_config.focus && m_config.focusable);
        gtk_window_set_accept_focus(win, m_config.focusable);
        gtk_window_set_deletable(win, m_config.closable);
        // An RGBA visual is what gives the window an alpha channel; where the screen has none, the
        // default visual stays. Making the window app-paintable keeps GTK from drawing the theme's
        // background, and the view's own background is cleared further down.
        if (m_config.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(m_window);
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, rgba);
            gtk_widget_set_app_paintable(m_window, TRUE);
        }
        // A position is applied only when both coordinates are given; a lone x or y is ignored.
        if (m_config.x && m_config.y)
            gtk_window_move(win, static_cast<int>(std::lround(*m_config.x)), static_cast<int>(std::lround(*m_config.y)));

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // These scripts run at document start, before the page's own scripts, and only in the top
        // frame, so embedded frames do not get them. The manager keeps its own reference, so the
        // local one is dropped after adding.
        for (const auto& script : setup.init_scripts) {
            WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
        }
        // Unlike the setup's scripts, the console script goes into all frames. The name registered
        // here must match both the messageHandlers entry used in the script and the detail after
        // "::" in the signal name, or the messages do not arrive.
        if (setup.log_console) {
            WebKitUserScript* s = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
            webkit_user_content_manager_register_script_message_handler(content, "fwconsole");
            // The handler gets its own copy of the label instead of this object, and GLib frees
            // the copy when the closure goes away.
            m_console_handler = g_signal_connect_data(content, "script-message-received::fwconsole",
                                                      G_CALLBACK(&GtkWindowImpl::on_console), label_copy(),
                                                      [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags{});
        }
        m_content = content;

        // The context, the content manager and the policies can only be given while the view is
        // being constructed, hence g_object_new with properties. The view takes its own reference
        // to the policies, so the local one is released right after.
        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                  content, "website-policies", policies, nullptr));
        g_object_unref(policies);
        m_view = WEBKIT_WEB_VIEW(view);
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        // Works together with the autoplay policy above, so that media can start without a click
        // or key press first.
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
        if (m_config.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(m_view, &clear);
        }
        // Showing a toplevel does not show its children, so the view is shown here once. Later
        // calls on the window alone are then enough to show or hide both.
        gtk_container_add(GTK_CONTAINER(m_window), view);
        gtk_widget_show(view);
        (*m_windows)[m_view] = m_config.label;

        // Connecting before the window is realized and shown lets the handlers see its first
        // configure and state events.
        connect();
        // Realizing creates the GDK window without putting it on the screen. Without this step
        // apply_functions would find no GDK window and return without effect.
        gtk_widget_realize(m_window);
        apply_functions();
        if (m_config.maximized) gtk_window_maximize(win);
        if (m_config.fullscreen) gtk_window_fullscreen(win);

        std::string url = "app://localhost/" + m_config.url;
        webkit_web_view_load_uri(m_view, url.c_str());
        if (m_config.visible) gtk_widget_show(m_window);
        return {};
    }

    // Presenting also raises the window and asks for focus, so a window that is not focusable is
    // only made visible.
    Result<void> show() override {
        gtk_widget_show(m_window);
        if (m_config.focusable) gtk_window_present(GTK_WINDOW(m_window));
        return {};
    }
    Result<void> hide() override {
        gtk_widget_hide(m_window);
        return {};
    }
    // The flag is set at once, so is_minimized agrees before the window manager has answered.
    // on_window_state later overwrites it with the state GTK reports.
    Result<void> minimize() override {
        gtk_window_iconify(GTK_WINDOW(m_window));
        m_minimized = true;
        return {};
    }
    Result<void> unminimize() override {
        gtk_window_deiconify(GTK_WINDOW(m_window));
        m_minimized = false;
        return {};
    }
    Result<void> maximize() override {
        gtk_window_maximize(GTK_WINDOW(m_window));
        m_maximized = true;
        return {};
    }
    Result<void> unmaximize() override {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
        m_maximized = false;
        return {};
    }
    // For a window that is not focusable this does nothing and still reports success. The event
    // time lets the window manager judge whether the request follows from a user action.
    Result<void> set_focus() override {
        if (!m_config.focusable) return {};
        gtk_window_present_with_time(GTK_WINDOW(m_window), gtk_get_current_event_time());
        return {};
    }
    // Hands the move over to the window manager as a drag with button 1 from the pointer's current
    // screen position. The request can arrive after the press event has been dealt with, when GTK
    // has no current event time, so the time stored by on_press is preferred. Zero there means
    // that no press has been seen yet.
    Result<void> start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(m_window);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return make_error("no pointer device");
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(GTK_WINDOW(m_window), 1, x, y,
                                   m_last_press_time ? m_last_press_time : gtk_get_current_event_time());
        return {};
    }
    Result<void> set_title(const std::string& title) override {
        gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
        return {};
    }
    Result<void> set_decorations(bool on) override {
        gtk_window_set_decorated(GTK_WINDOW(m_window), on);
        return {};
    }
    Result<void> set_always_on_top(bool on) override {
        gtk_window_set_keep_above(GTK_WINDOW(m_window), on);
        return {};
    }
    Result<void> set_inner_size(PhysicalSize size) override {
        int scale = gtk_widget_get_scale_factor(m_window);
        int w = to_logical(size.width, scale);
        int h = to_logical(size.height, scale);
        // The check comes after the conversion, so a physical width of 1 at scale 2 becomes 0 and
        // is refused.
        if (w < 1 || h < 1) return make_error("window size must be at least one pixel");
        // A window that is not resizable is held by equal minimum and maximum sizes. They have to
        // move to the new size first, or the old limits would hold the resize back.
        if (!m_config.resizable) fix_size(w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
        return {};
    }
    Result<void> set_position(PhysicalPosition position) override {
        int scale = gtk_widget_get_scale_factor(m_window);
        gtk_window_move(GTK_WINDOW(m_window), to_logical(position.x, scale), to_logical(position.y, scale));
        return {};
    }
    // The null check makes a second call harmless once on_destroy has cleared m_window. The object
    // may already be freed when gtk_widget_destroy returns, so no member may be used after it.
    void destroy() override {
        if (!m_window) return;
        gtk_widget_destroy(m_window);  // "destroy" runs on_destroy, which releases this object
    }

    Result<bool> is_visible() override { return static_cast<bool>(gtk_widget_get_visible(m_window)); }
    Result<bool> is_maximized() override {
        return static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(m_window)));
    }
    Result<bool> is_minimized() override { return m_minimized; }
    Result<bool> is_focused() override { return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(m_window))); }
    Result<bool> is_decorated() override { return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(m_window))); }
    Result<std::string> title() override {
        const char* t = gtk_window_get_title(GTK_WINDOW(m_window));
        return std::string(t ? t : "");
    }
    // GTK gives the size without the window manager's frame, in logical pixels: 800 by 600 at
    // scale 2 is reported as 1600 by 1200.
    Result<PhysicalSize> inner_size() override {
        int w = 0, h = 0;
        gtk_window_get_size(GTK_WINDOW(m_window), &w, &h);
        int scale = gtk_widget_get_scale_factor(m_window);
        return PhysicalSize{static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale)};
    }
    Result<PhysicalPosition> outer_position() override {
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
        int scale = gtk_widget_get_scale_factor(m_window);
        return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
    }
    Result<double> scale_factor() override { return static_cast<double>(gtk_widget_get_scale_factor(m_window)); }

    // Starts the script and does not wait: with no callback given, its result and errors are
    // dropped. Once the window is destroyed m_view is null and the call does nothing.
    void evaluate_script(const std::string& script) override {
        if (!m_view) return;
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

private:
    // Each call replaces the window's whole set of geometry hints, so limits taken from the config
    // no longer apply afterwards.
    void fix_size(int w, int h) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = w;
        hints.min_height = hints.max_height = h;
        gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }

    gchar* label_copy() const { return g_strdup(m_config.label.c_str()); }

    // Removes the functions the window does not offer (maximise, minimise, resize) from what the
    // window manager shows.
    void apply_functions() {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        if (!gdk) return;
        // With nothing to take away, the window manager's own defaults are left alone.
        if (m_config.resizable && m_config.maximizable && m_config.minimizable && m_config.closable) return;
        // The mask lists what is allowed, starting from moving. Maximizing also needs the window
        // to be resizable: with resizable off and the other options on, the result is move,
        // minimize and close.
        int functions = GDK_FUNC_MOVE;
        if (m_config.resizable) functions |= GDK_FUNC_RESIZE;
        if (m_config.maximizable && m_config.resizable) functions |= GDK_FUNC_MAXIMIZE;
        if (m_config.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (m_config.closable) functions |= GDK_FUNC_CLOSE;
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
    }

    // The slot numbers matter to disconnect: 0 to 5 belong to the window and 6 to the view. A
    // handler added here needs a place in the array and in the matching part of disconnect.
    void connect() {
        m_handlers[0] = g_signal_connect(m_window, "delete-event", G_CALLBACK(&GtkWindowImpl::on_delete), this);
        m_handlers[1] = g_signal_connect(m_window, "destroy", G_CALLBACK(&GtkWindowImpl::on_destroy), this);
        m_handlers[2] = g_signal_connect(m_window, "focus-in-event", G_CALLBACK(&GtkWindowImpl::on_focus_in), this);
        m_handlers[3] = g_signal_connect(m_window, "focus-out-event", G_CALLBACK(&GtkWindowImpl::on_focus_out), this);
        m_handlers[4] = g_signal_connect(m_window, "configure-event", G_CALLBACK(&GtkWindowImpl::on_configure), this);
        m_handlers[5] =
            g_signal_connect(m_window, "window-state-event", G_CALLBACK(&GtkWindowImpl::on_window_state), this);
        m_handlers[6] =
            g_signal_connect(GTK_WIDGET(m_view), "button-press-event", G_CALLBACK(&GtkWindowImpl::on_press), this);
    }

    // Must run while m_window, m_view and m_content still point to live objects. The ids are
    // zeroed so that none is disconnected twice. The view leaves the list here too, so a later
    // view at the same address cannot be taken for this window.
    void disconnect() {
        for (int i = 0; i < 6; ++i)
            if (m_handlers[i]) g_signal_handler_disconnect(m_window, m_handlers[i]);
        if (m_handlers[6] && m_view) g_signal_handler_disconnect(m_view, m_handlers[6]);
        if (m_console_handler && m_content) g_signal_handler_disconnect(m_content, m_console_handler);
        m_handlers = {};
        m_console_handler = 0;
        if (m_view) m_windows->erase(m_view);
    }

    // The close_requested callback may delete this object. The local copy of m_alive keeps the
    // flag readable after that, and w is touched again only if the flag is still true. Without a
    // callback the close goes ahead. As the handlers are noexcept, an exception from a callback
    // ends the program instead of unwinding through GTK's C code.
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        auto alive = w->m_alive;
        bool prevented = w->m_callbacks.close_requested ? w->m_callbacks.close_requested() : false;
        if (!prevented && *alive) w->destroy();
        return TRUE;  // the close is carried out by destroy(), never by GTK's default
    }

    // Disconnecting comes first because it needs the pointers that are cleared next. With m_window
    // null, the destructor will not destroy the widget again. The callback is moved to a local
    // because it may delete this object, and with it the member it would otherwise be running
    // from.
    static void on_destroy(GtkWidget*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        w->disconnect();
        w->m_window = nullptr;
        w->m_view = nullptr;
        auto destroyed = std::move(w->m_callbacks.destroyed);
        if (destroyed) destroyed();  // may release this object
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (w->m_callbacks.focus_changed) w->m_callbacks.focus_changed(true);
        return FALSE;
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (w->m_callbacks.focus_changed) w->m_callbacks.focus_changed(false);
        return FALSE;
    }
    // A configure event carries both position and size, so each pair is compared with the last one
    // seen and only a real change is reported. A plain move calls moved but not resized.
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (e->x != w->m_last_x || e->y != w->m_last_y) {
            w->m_last_x = e->x;
            w->m_last_y = e->y;
            if (w->m_callbacks.moved) w->m_callbacks.moved();
        }
        if (e->width != w->m_last_w || e->height != w->m_last_h) {
            w->m_last_w = e->width;
            w->m_last_h = e->height;
            if (w->m_callbacks.resized) w->m_callbacks.resized();
        }
        return FALSE;
    }
    // The new state counts only for bits in changed_mask, so an unrelated change such as focus
    // leaves the flags alone.
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            w->m_minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
            w->m_maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        return FALSE;
    }
    // Keeps the time for start_dragging. Returning FALSE passes the press on, so the page still
    // gets its click.
    static gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer self) noexcept {
        static_cast<GtkWindowImpl*>(self)->m_last_press_time = e->time;
        return FALSE;
    }
    // The script sends the level and text as one string, so console.log('a', {b: 1}) in a window
    // labelled main prints: [main] console.log: a {"b":1}. The converted string belongs to this
    // function and is freed; the result belongs to the signal.
    static void on_console(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer label) noexcept {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        gchar* text = jsc_value_to_string(value);
        std::fprintf(stderr, "[%s] console.%s\n", static_cast<const char*>(label), text ? text : "");
        std::fflush(stderr);
        g_free(text);
    }

    WindowConfig m_config;
    NativeWindowCallbacks m_callbacks;
    WindowList* m_windows;
    GtkWidget* m_window = nullptr;  // owned by GTK's toplevel list; destroyed by this object
    WebKitWebView* m_view = nullptr;  // owned by m_window
    WebKitUserContentManager* m_content = nullptr;  // owned by m_view
    // Zero marks a slot with no handler, as GLib's handler ids are above zero.
    std::array<gulong, 7> m_handlers{};
    gulong m_console_handler = 0;
    // Shared with running on_delete calls, so it can outlive this object.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    guint32 m_last_press_time = 0;
    // Starting at -1 makes the first configure event with an ordinary size count as a resize.
    int m_last_x = -1, m_last_y = -1, m_last_w = -1, m_last_h = -1;
    bool m_minimized = false;
    bool m_maximized = false;
};

}  // namespace

// The list is kept as a plain pointer and must outlive the window, which removes its entry when it
// goes. Moving the finished pointer into the base type leaves the object at the address the signal
// handlers hold.
Result<std::unique_ptr<NativeWindow>> create_gtk_window(WebKitWebContext* context, const WindowConfig& config,
                                                        const WebViewSetup& setup, NativeWindowCallbacks callbacks,
                                                        WindowList* windows) {
    auto window = std::make_unique<GtkWindowImpl>(config, std::move(callbacks), windows);
    FW_TRY(window->build(context, setup));
    return std::unique_ptr<NativeWindow>(std::move(window));
}

// An unknown view, or one whose window is gone, gives an empty string. The pointer serves only as
// a key and is not followed.
std::string window_label_of(WebKitWebView* view, const WindowList& windows) {
    auto it = windows.find(view);
    return it == windows.end() ? std::string() : it->second;
}

// Each monitor is converted with its own scale factor: a geometry of 1280 by 720 at scale 2
// becomes 2560 by 1440. The work area is the part left over by panels and docks, and a monitor
// without a model name gets an empty one.
Monitor monitor_info(GdkMonitor* monitor) {
    Monitor m;
    int scale = gdk_monitor_get_scale_factor(monitor);
    if (scale < 1) scale = 1;
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    m.name = model ? model : "";
    m.position = {to_physical(geometry.x, scale), to_physical(geometry.y, scale)};
    m.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
    m.work_position = {to_physical(work.x, scale), to_physical(work.y, scale)};
    m.work_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
    m.scale_factor = static_cast<double>(scale);
    return m;
}

}  // namespace fw::gtk
