/*
 * Puts a native window on the screen as a GTK toplevel with a WebKit view in it, and describes
 * monitors in the same physical pixels. A window is constructed, then built: build() makes the
 * widgets, connects the signals and starts the page, and later calls act on those widgets. GTK and
 * WebKit events travel the other way, through static handlers that get the object as their data
 * pointer and pass the news to the caller's callbacks. The list of windows is shared: a view
 * enters it in build() and leaves it in disconnect(), and a new view joins the web process of one
 * already listed. Sizes and positions cross the interface in physical pixels, while GTK works in
 * logical ones, so methods convert by the window's scale factor.
 */
#include "window.hpp"

#include "activation.hpp"
#include "menu.hpp"
#include "permissions.hpp"
#include "web_process.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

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

// 100 logical units at scale 2 are 200 physical pixels. The value is widened before the
// multiplication.
std::int32_t to_physical(int logical, int scale) { return static_cast<std::int32_t>(logical) * scale; }
// The division drops the remainder towards zero, so an odd physical value does not survive a round
// trip at scale 2: 101 becomes 50 and comes back as 100. A scale of zero or less counts as 1.
int to_logical(std::int64_t physical, int scale) { return static_cast<int>(physical / (scale > 0 ? scale : 1)); }

// There are two ways to the end. The owner may delete the object, which takes the widget down
// without calling back; or GTK destroys the widget first, on_destroy clears the pointers and tells
// the owner, who may then delete the object. m_window being null marks that the second has
// happened. The signal handlers hold the object's raw address, so it must not move while they are
// connected.
class GtkWindowImpl final : public NativeWindow {
public:
    // Makes no widgets: until build() has run, m_window and m_view are null and most methods have
    // nothing to act on. The list is borrowed and must outlive the window, since disconnect()
    // erases from it.
    GtkWindowImpl(const WindowConfig& config, NativeWindowCallbacks callbacks, WindowList* windows)
        : m_config(config), m_callbacks(std::move(callbacks)), m_windows(windows) {}

    ~GtkWindowImpl() override {
        *m_alive = false;
        if (m_window) {
            // The handlers go first, so that destroying the widget does not run on_destroy on an
            // object already in its destructor, nor call the destroyed callback for a deletion the
            // owner started.
            disconnect();
            GtkWidget* w = m_window;
            m_window = nullptr;
            gtk_widget_destroy(w);
        }
    }

    // Meant to run once, straight after construction. The order matters: size hints and visual
    // before the window is realised, the content manager before the view that is created with it,
    // signals before the load whose events they follow, and showing the window last.
    Result<void> build(WebKitWebContext* context, const WebViewSetup& setup) {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(m_window);
        gtk_window_set_title(win, m_config.title.c_str());
        gtk_window_set_default_size(win, static_cast<int>(std::lround(m_config.width)),
                                    static_cast<int>(std::lround(m_config.height)));
        GdkGeometry hints{};
        int mask = 0;
        // One bound may be given without the other. A minimum width of 400 alone gives a minimum
        // of 400 by 0, and a maximum width of 900 alone gives 900 by 32767, so the missing side is
        // in effect unbounded.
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
        // The visual must be chosen before the window is realised, as it is fixed from then on.
        // Where the screen has no visual with alpha, the window keeps its default one. Being
        // app-paintable keeps GTK from drawing the theme's background over the transparency.
        if (m_config.transparent) {
            GdkScreen* screen = gtk_widget_get_screen(m_window);
            if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, rgba);
            gtk_widget_set_app_paintable(m_window, TRUE);
        }
        // One coordinate alone is ignored. The values go to GTK as logical units, unlike those of
        // set_position(), which arrive in physical pixels.
        if (m_config.x && m_config.y)
            gtk_window_move(win, static_cast<int>(std::lround(*m_config.x)), static_cast<int>(std::lround(*m_config.y)));

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // Our scripts (the IPC bridge with its key among them) go into pages of the own origin only.
        const std::string own_pages = std::string(kOwnOrigin) + "/*";
        // The list ends with a null, and its entry points into own_pages, which therefore has to
        // live past the loop below.
        const gchar* const allow_list[] = {own_pages.c_str(), nullptr};
        for (const auto& script : setup.init_scripts) {
            WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
        }
        if (setup.log_console) {
            // Unlike the scripts above, this one goes into all frames of any page, as it has no
            // allow list. The name fwconsole has to be the same in the script, in the registration
            // and in the signal's detail, or the messages do not arrive.
            WebKitUserScript* s = webkit_user_script_new(kConsoleScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
            webkit_user_content_manager_register_script_message_handler(content, "fwconsole");
            // The handler gets a copy of the label instead of this object, so it depends on
            // nothing the window owns; the connection frees the copy when it ends.
            m_console_handler = g_signal_connect_data(content, "script-message-received::fwconsole",
                                                      G_CALLBACK(&GtkWindowImpl::on_console), label_copy(),
                                                      [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags{});
        }
        m_content = content;

        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        // Every view after the first is related to a live one, so that the windows share one web
        // process; each keeps its own user scripts (the IPC script instance) and settings.
        WebKitWebView* related = m_windows->empty() ? nullptr : m_windows->begin()->first;
        // (A related view takes its context from the view it is related to.)
        GtkWidget* view = GTK_WIDGET(
            related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                   "website-policies", policies, nullptr)
                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "website-policies", policies, nullptr));
        g_object_unref(policies);
        m_view = WEBKIT_WEB_VIEW(view);
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        // Goes with the autoplay policy above: together they let a page start sound and video
        // without a click.
        webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
#ifdef FW_DEVTOOLS
        webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
        webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
        // Scripts reach the clipboard only through the user's own copy and paste.
        webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
        answer_permission_requests(m_view);
        // A see-through window is not enough, since the view paints a background of its own; its
        // alpha has to be zero too.
        if (m_config.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            webkit_web_view_set_background_color(m_view, &clear);
        }
        // The web view sits in a box, so that a menu bar can be put above it.
        m_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // Packed from the end, so that a menu bar packed from the start later lands above it. It
        // expands and fills, and so takes the height the menu bar leaves.
        gtk_box_pack_end(GTK_BOX(m_box), view, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(m_window), m_box);
        gtk_widget_show(view);
        gtk_widget_show(m_box);
        (*m_windows)[m_view] = m_config.label;

        // Connected before the load starts, so that the first navigation is already put to the
        // core and the first commit sets m_own_page. Without that commit, evaluate_script() would
        // drop its scripts.
        connect();
        connect_page_guards();
        // Creates the GDK window without showing it. apply_functions() needs that window and would
        // return without effect if it ran earlier.
        gtk_widget_realize(m_window);
        apply_functions();
        // Asked for before the window is mapped; GTK remembers both requests and applies them when
        // it appears.
        if (m_config.maximized) gtk_window_maximize(win);
        if (m_config.fullscreen) gtk_window_fullscreen(win);

        // The slash is added here, so the configured address is relative to the origin:
        // "index.html" becomes the origin followed by "/index.html".
        std::string url = std::string(kOwnOrigin) + "/" + m_config.url;
        // Watching begins before the load, so a process that ends during the first load is covered
        // as well. The same address serves both calls, so a reload returns to the window's
        // starting page.
        reload_when_web_process_ends(m_view, m_config.label, url);
        // Here related is the view whose process this one shares; when it is still loading, this
        // load waits for it. For the first window it is null and the load starts at once.
        load_after_first_page(m_view, related, url);
        if (m_config.visible) gtk_widget_show(m_window);
        return {};
    }

    Result<void> show() override {
        gtk_widget_show(m_window);
        // Showing a window does not raise one that is already visible, so it is presented too. The
        // time lets the window manager judge whether the request may take the focus.
        if (m_config.focusable) gtk_window_present_with_time(GTK_WINDOW(m_window), activation_time(m_window));
        return {};
    }
    Result<void> hide() override {
        gtk_widget_hide(m_window);
        return {};
    }
    Result<void> minimize() override {
        gtk_window_iconify(GTK_WINDOW(m_window));
        // Set at once, so that is_minimized() answers rightly before the window manager's notice
        // arrives; on_window_state then follows what really happened.
        m_minimized = true;
        return {};
    }
    Result<void> unminimize() override {
        gtk_window_deiconify(GTK_WINDOW(m_window));
        m_minimized = false;
        return {};
    }
    Result<void> maximize() override {
        send_pending_geometry();
        gtk_window_maximize(GTK_WINDOW(m_window));
        m_maximized = true;
        return {};
    }
    Result<void> unmaximize() override {
        gtk_window_unmaximize(GTK_WINDOW(m_window));
        m_maximized = false;
        return {};
    }
    Result<void> set_focus() override {
        // Asking a window that takes no focus is not an error: the call succeeds and does nothing.
        if (!m_config.focusable) return {};
        gtk_window_present_with_time(GTK_WINDOW(m_window), activation_time(m_window));
        return {};
    }
    // Hands the move over to the window manager, which follows the pointer from here. It needs the
    // pointer's place on the screen, the button held (1, the primary one) and the time of the
    // press. That time comes from on_press, because the page's request may arrive when the press
    // is no longer GTK's current event; with no press noted yet, the current event's time is used.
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
    // The size is checked after conversion, as that is what GTK gets: 1 by 1 physical pixel at
    // scale 2 becomes 0 by 0 and is refused, while 2 by 2 becomes 1 by 1 and passes.
    Result<void> set_inner_size(PhysicalSize size) override {
        int scale = gtk_widget_get_scale_factor(m_window);
        int w = to_logical(size.width, scale);
        int h = to_logical(size.height, scale);
        if (w < 1 || h < 1) return make_error("window size must be at least one pixel");
        // A window that is not resizable has equal minimum and maximum sizes. They have to move to
        // the new size first, or they would hold the window at the old one.
        if (!m_config.resizable) fix_size(w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
        return {};
    }
    Result<void> set_position(PhysicalPosition position) override {
        int scale = gtk_widget_get_scale_factor(m_window);
        gtk_window_move(GTK_WINDOW(m_window), to_logical(position.x, scale), to_logical(position.y, scale));
        return {};
    }
    Result<void> set_fullscreen(bool on) override {
        // As in maximize(), a size set just before must reach the window manager ahead of the
        // change of state.
        send_pending_geometry();
        if (on) gtk_window_fullscreen(GTK_WINDOW(m_window));
        else gtk_window_unfullscreen(GTK_WINDOW(m_window));
        return {};
    }
    void destroy() override {
        // on_destroy sets m_window to null, so a second call ends here. Nothing may follow the
        // widget's destruction below, because the callback it leads to may already have deleted
        // this object.
        if (!m_window) return;
        gtk_widget_destroy(m_window);  // "destroy" runs on_destroy, which releases this object
    }

    Result<bool> is_visible() override { return static_cast<bool>(gtk_widget_get_visible(m_window)); }
    // On X11 both directions must be held: a window stretched only vertically has one of the two
    // states and does not count as maximised.
    Result<bool> is_maximized() override {
        return wm_state_has({"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, GDK_WINDOW_STATE_MAXIMIZED);
    }
    Result<bool> is_fullscreen() override {
        return wm_state_has({"_NET_WM_STATE_FULLSCREEN"}, GDK_WINDOW_STATE_FULLSCREEN);
    }
    Result<bool> is_minimized() override { return m_minimized; }
    Result<bool> is_focused() override { return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(m_window))); }
    Result<bool> is_decorated() override { return static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(m_window))); }
    Result<std::string> title() override {
        const char* t = gtk_window_get_title(GTK_WINDOW(m_window));
        return std::string(t ? t : "");
    }
    // The content area without the window manager's frame, but with the menu bar in it;
    // webview_size() leaves the bar out. 800 by 600 logical units at scale 2 give 1600 by 1200.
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
    // The window manager's frame around the window, as X11 tells it; a window without
    // decorations has none.
    Result<PhysicalSize> outer_size() override {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        // The window manager puts its frame on when the window is mapped; until then the size
        // without a frame is the best answer.
        if (!gdk || !gtk_widget_get_mapped(m_window)) return inner_size();
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        int scale = gtk_widget_get_scale_factor(m_window);
        return PhysicalSize{static_cast<std::uint32_t>(frame.width * scale), static_cast<std::uint32_t>(frame.height * scale)};
    }
    // Where the content begins on the screen, inside the frame, while outer_position() gives the
    // frame's corner. Before the window is mapped there is no place to ask for, and the two
    // answers are the same.
    Result<PhysicalPosition> inner_position() override {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        if (!gdk || !gtk_widget_get_mapped(m_window)) return outer_position();
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        int scale = gtk_widget_get_scale_factor(m_window);
        return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
    }
    Result<bool> is_always_on_top() override { return wm_state_has({"_NET_WM_STATE_ABOVE"}, GDK_WINDOW_STATE_ABOVE); }
    Result<bool> is_enabled() override { return static_cast<bool>(gtk_widget_is_sensitive(m_window)); }
    // Measured from the window's own corner, not the screen's. With a menu bar 25 units high above
    // the view and nothing else, scale 2 gives y = 50.
    Result<PhysicalPosition> webview_position() override {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(m_view), m_window, 0, 0, &x, &y);
        int scale = gtk_widget_get_scale_factor(m_window);
        return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
    }
    Result<PhysicalSize> webview_size() override {
        GtkAllocation a{};
        gtk_widget_get_allocation(GTK_WIDGET(m_view), &a);
        int scale = gtk_widget_get_scale_factor(m_window);
        // A negative extent is cut to zero before the cast, as it would otherwise wrap to a huge
        // unsigned number.
        return PhysicalSize{static_cast<std::uint32_t>(std::max(a.width, 0) * scale),
                            static_cast<std::uint32_t>(std::max(a.height, 0) * scale)};
    }
    Result<void> set_zoom(double level) override {
        webkit_web_view_set_zoom_level(m_view, level);
        return {};
    }
    Result<void> toggle_devtools() override {
#ifdef FW_DEVTOOLS
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
        // The inspector has a view of its own while it is open, so that view serves as the flag
        // and no state is kept here.
        if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
        else webkit_web_inspector_show(inspector);
        return {};
#else
        return make_error("the developer tools are switched off in this build");
#endif
    }
    Result<void> run_editing_command(const std::string& name) override {
        // Names are compared exactly, with case: "Copy" runs the command, "copy" falls through to
        // the error.
        static constexpr std::pair<const char*, const char*> kCommands[] = {
            {"Copy", WEBKIT_EDITING_COMMAND_COPY},   {"Cut", WEBKIT_EDITING_COMMAND_CUT},
            {"Paste", WEBKIT_EDITING_COMMAND_PASTE}, {"SelectAll", WEBKIT_EDITING_COMMAND_SELECT_ALL},
            {"Undo", WEBKIT_EDITING_COMMAND_UNDO},   {"Redo", WEBKIT_EDITING_COMMAND_REDO}};
        for (const auto& [ours, engine] : kCommands)
            if (name == ours) {
                webkit_web_view_execute_editing_command(m_view, engine);
                return {};
            }
        return make_error("no editing command " + name);
    }
    Result<void> set_menu_bar(std::optional<std::vector<MenuNode>> menu, MenuChosen chosen) override {
        // Replacing and removing share this step. The member is cleared before the old bar is
        // destroyed, so it does not point at a dead widget while that happens. Without a new menu
        // the call ends on the next line, and the view takes the freed height.
        if (m_menu_bar) gtk_widget_destroy(std::exchange(m_menu_bar, nullptr));
        if (!menu) return {};
        // One accelerator group serves all the menu bars the window is given in turn. Adding it
        // again for each new bar would attach it to the window more than once.
        if (!m_accelerators) {
            m_accelerators = gtk_accel_group_new();
            gtk_window_add_accel_group(GTK_WINDOW(m_window), m_accelerators);
            g_object_unref(m_accelerators);  // the window holds it
        }
        m_menu_bar = gtk_menu_bar_new();
        fill_menu_shell(GTK_MENU_SHELL(m_menu_bar), *menu, chosen, m_accelerators);
        gtk_box_pack_start(GTK_BOX(m_box), m_menu_bar, FALSE, FALSE, 0);
        gtk_widget_show_all(m_menu_bar);
        return {};
    }
    // The menu opens at the first of three places that can be had: the given point, the pointer of
    // the input event being handled, or the pointer as the display reports it now. An unmapped
    // window is refused, since the menu is placed relative to the window.
    Result<void> popup_menu(std::vector<MenuNode> menu, std::optional<PhysicalPosition> at, MenuChosen chosen) override {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        if (!gdk || !gtk_widget_get_mapped(m_window)) return make_error("the window is not shown");
        // The last menu is kept until the next one replaces it, because this call returns while
        // the menu is still open and its items have yet to be chosen.
        if (m_popup) gtk_widget_destroy(std::exchange(m_popup, nullptr));
        m_popup = gtk_menu_new();
        fill_menu_shell(GTK_MENU_SHELL(m_popup), menu, chosen, nullptr);
        gtk_menu_attach_to_widget(GTK_MENU(m_popup), m_window, nullptr);
        gtk_widget_show_all(m_popup);
        int scale = gtk_widget_get_scale_factor(m_window);
        if (at) {
            // The point becomes a rectangle of one logical unit, and the menu's top left corner is
            // put on the rectangle's. At scale 2 the physical point (300, 200) becomes (150, 100).
            GdkRectangle point{to_logical(at->x, scale), to_logical(at->y, scale), 1, 1};
            gtk_menu_popup_at_rect(GTK_MENU(m_popup), gdk, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
            return {};
        }
        if (GdkEvent* event = gtk_get_current_event()) {
            gtk_menu_popup_at_pointer(GTK_MENU(m_popup), event);
            // GTK hands out a copy of the current event, which the caller has to free.
            gdk_event_free(event);
            return {};
        }
        // A command's call comes with no input event: the menu goes to where the pointer is.
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(m_window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return make_error("no pointer device");
        int x = 0, y = 0;
        // Asked relative to the GDK window, since the rectangle below is read in that window's
        // coordinates; a position on the screen would put the menu off by the window's own place.
        gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
        GdkRectangle pointer_at{x, y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(m_popup), gdk, &pointer_at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                               nullptr);
        return {};
    }

    bool page_loading() const override { return m_page_loading; }

    void evaluate_script(const std::string& script) override {
        // Without a committed page of the own origin the script is dropped silently, not queued,
        // so a caller must wait for the page. A script that does run reports neither its result
        // nor its errors, as no callback is passed.
        if (!m_view || !m_own_page) return;
        webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

private:
    // Whether the window manager holds all the states for the window now, asked of the X server
    // as the window's position is. GDK's own state follows the window manager's notices only as
    // they are read, after a configure event that the window manager sent before them: a
    // position asked for while handling that event would pair the maximised place with the
    // state from before. Off X11, and for a window not shown, GDK's state answers.
    bool wm_state_has(std::initializer_list<const char*> states, GdkWindowState fallback) const {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        if (!gdk) return false;
        if (!GDK_IS_X11_WINDOW(gdk) || !gtk_widget_get_mapped(m_window)) return (gdk_window_get_state(gdk) & fallback) != 0;
        GdkAtom type = GDK_NONE;
        gint format = 0, length = 0;
        guchar* data = nullptr;
        // A property that is absent means no state.
        bool got = gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                                    gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format, &length,
                                    &data);
        std::size_t found = 0;
        // When the read failed or the data is of another format, found stays 0 and the answer is
        // no, as the callers ask for at least one state.
        if (got && data && format == 32) {
            const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
            // GDK turns a property of type ATOM into an array of GdkAtom and gives its length in
            // bytes: 16 bytes with 8-byte atoms are two states.
            const std::size_t count = static_cast<std::size_t>(length) / sizeof(GdkAtom);
            for (const char* state : states) {
                GdkAtom wanted = gdk_atom_intern_static_string(state);
                // Adds one for each wanted state that is present. With two wanted and one there, 1
                // is compared with 2 and the answer is false.
                found += std::find(atoms, atoms + count, wanted) != atoms + count;
            }
        }
        g_free(data);
        return found == states.size();
    }

    // GTK sends a new size to the window manager at its next layout, but a change of state at
    // once: a size set just before maximising would reach the window manager after it, and the
    // window would come back from the maximised state with its older size.
    void send_pending_geometry() {
        // Runs the layout that is still queued, which sends the new size out now. An unmapped
        // window needs no such step.
        if (gtk_widget_get_mapped(m_window)) gtk_container_check_resize(GTK_CONTAINER(m_window));
    }

    // Takes logical sizes. The call replaces all hints set earlier, so the configured minimum and
    // maximum no longer count for a window that is not resizable.
    void fix_size(int w, int h) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = w;
        hints.min_height = hints.max_height = h;
        gtk_window_set_geometry_hints(GTK_WINDOW(m_window), nullptr, &hints,
                                      static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }

    // The caller owns the copy and frees it with g_free.
    gchar* label_copy() const { return g_strdup(m_config.label.c_str()); }

    // Removes the functions the window does not offer (maximise, minimise, resize) from what the
    // window manager shows.
    void apply_functions() {
        GdkWindow* gdk = gtk_widget_get_window(m_window);
        if (!gdk) return;
        // A window that offers everything keeps the window manager's own choice of functions.
        if (m_config.resizable && m_config.maximizable && m_config.minimizable && m_config.closable) return;
        int functions = GDK_FUNC_MOVE;
        if (m_config.resizable) functions |= GDK_FUNC_RESIZE;
        // Maximising changes the size, so it is offered only when resizing is. A window that is
        // not resizable but otherwise allows all of them ends up with move, minimise and close.
        if (m_config.maximizable && m_config.resizable) functions |= GDK_FUNC_MAXIMIZE;
        if (m_config.minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (m_config.closable) functions |= GDK_FUNC_CLOSE;
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
    }

    // The place in the array tells what a handler is connected to: 0 to 5 are on the window, 6 is
    // on the view. disconnect() relies on this split, so a handler added here means changing the
    // array's size and the loop there as well.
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
        m_shown_handlers[0] = g_signal_connect(m_window, "show", G_CALLBACK(&GtkWindowImpl::on_shown), this);
        m_shown_handlers[1] = g_signal_connect(m_window, "hide", G_CALLBACK(&GtkWindowImpl::on_shown), this);
    }

    // The page stays on the own origin: navigations and new windows are decided by the core
    // (the engine opens no window of its own), and scripts run only in an own page.
    void connect_page_guards() {
        m_page_handlers[0] = g_signal_connect(m_view, "decide-policy", G_CALLBACK(&GtkWindowImpl::on_decide_policy), this);
        m_page_handlers[1] = g_signal_connect(m_view, "create", G_CALLBACK(&GtkWindowImpl::on_create), this);
        m_page_handlers[2] = g_signal_connect(m_view, "load-changed", G_CALLBACK(&GtkWindowImpl::on_load_changed), this);
    }

    // Puts the address to the core and returns its answer. Without a callback the answer is no; a
    // request without an address is asked about as an empty string.
    bool navigation_allowed(WebKitNavigationAction* action, bool new_window) {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        NavigationRequest navigation{uri ? uri : "", new_window};
        return m_callbacks.navigation_requested && m_callbacks.navigation_requested(navigation);
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) noexcept {
        // Responses are left to WebKit's default. They also carry no navigation action, so the
        // cast below holds only for the two remaining types.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* w = static_cast<GtkWindowImpl*>(self);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
        // The core is asked about a new window too, so that it can deal with the address itself,
        // but whatever it answers the engine's decision is to ignore it. An allowed navigation in
        // the same view goes ahead.
        if (w->navigation_allowed(action, new_window) && !new_window) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // A script's window.open() comes here without a policy decision first.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept {
        (void)static_cast<GtkWindowImpl*>(self)->navigation_allowed(action, true);
        // Null tells WebKit that no view was made, so window.open() gets no window. The call above
        // is for the core to learn the address; its answer changes nothing here.
        return nullptr;
    }

    // Follows a load through its stages. m_own_page changes at the commit, not at the start,
    // because until then the previous page is still the one in the view, and redirects may yet
    // change the address.
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        switch (event) {
        case WEBKIT_LOAD_STARTED: w->m_page_loading = true; break;
        case WEBKIT_LOAD_COMMITTED: {
            const char* uri = webkit_web_view_get_uri(view);
            // The slash is part of the comparison, so that an address whose host merely begins
            // with the same text as the own origin does not match.
            w->m_own_page = uri && std::string_view(uri).starts_with(std::string(kOwnOrigin) + "/");
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            // Cleared before the callback, so that page_loading() already answers false when the
            // core asks from inside it. Pages of another origin end the loading state but are not
            // announced.
            w->m_page_loading = false;
            if (w->m_own_page && w->m_callbacks.page_loaded) w->m_callbacks.page_loaded();
            break;
        default: break;
        }
    }

    // Undoes connect(), connect_page_guards() and the console's connection, and takes the view off
    // the shared list. It needs m_window and m_view as they were, so callers clear them
    // afterwards. The ids are zeroed on the way, since disconnecting the same id twice is an error
    // in GLib.
    void disconnect() {
        for (gulong& h : m_page_handlers)
            if (h && m_view) g_signal_handler_disconnect(m_view, std::exchange(h, 0));
        for (int i = 0; i < 6; ++i)
            if (m_handlers[i]) g_signal_handler_disconnect(m_window, m_handlers[i]);
        if (m_handlers[6] && m_view) g_signal_handler_disconnect(m_view, m_handlers[6]);
        for (gulong& h : m_shown_handlers)
            if (h) g_signal_handler_disconnect(m_window, std::exchange(h, 0));
        if (m_console_handler && m_content) g_signal_handler_disconnect(m_content, m_console_handler);
        m_handlers = {};
        m_console_handler = 0;
        // From here on no new window can be related to this view, which is about to go.
        if (m_view) m_windows->erase(m_view);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        // The callback may delete the window. This copy of the shared flag outlives it, and the
        // destructor has then set the flag to false, so w is not touched again.
        auto alive = w->m_alive;
        // True from the callback keeps the window open; with no callback the close goes ahead.
        bool prevented = w->m_callbacks.close_requested ? w->m_callbacks.close_requested() : false;
        if (!prevented && *alive) w->destroy();
        return TRUE;  // the close is carried out by destroy(), never by GTK's default
    }

    static void on_destroy(GtkWidget*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        // Has to come before the pointers are cleared, as it uses them to find the handlers. With
        // m_window null afterwards, the destructor does not destroy the widget a second time.
        w->disconnect();
        w->m_window = nullptr;
        w->m_view = nullptr;
        w->m_menu_bar = w->m_popup = nullptr;  // destroyed with the window
        // Moved to a local first, because the call may delete this object and with it the member
        // that holds the function being run.
        auto destroyed = std::move(w->m_callbacks.destroyed);
        if (destroyed) destroyed();  // may release this object
    }

    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (w->m_callbacks.focus_changed) w->m_callbacks.focus_changed(true);
        // False lets GTK's own handler run as well, which passes the focus on to the widget inside
        // the window.
        return FALSE;
    }
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (w->m_callbacks.focus_changed) w->m_callbacks.focus_changed(false);
        return FALSE;
    }
    // One event covers both place and size and may repeat what is known, so it is compared with
    // the last one. Going from (100, 50) at 800 by 600 to (120, 50) at the same size reports a
    // move and no resize. The new values are stored before the callbacks, so an event that arrives
    // during them is compared with the latest ones.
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
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        // The flag is taken over only when this very state changed. Otherwise a notice about
        // something else, such as focus, could undo what minimize() has just set.
        if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
            w->m_minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
            w->m_maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        // Other changes, such as gaining focus or being kept above, also arrive here but are not
        // reported as a change of state. Showing and hiding are reported by on_shown.
        constexpr int kFollowed = GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;
        if ((e->changed_mask & kFollowed) && w->m_callbacks.state_changed) w->m_callbacks.state_changed();
        return FALSE;
    }
    static void on_shown(GtkWidget*, gpointer self) noexcept {
        auto* w = static_cast<GtkWindowImpl*>(self);
        if (w->m_callbacks.state_changed) w->m_callbacks.state_changed();
    }
    static gboolean on_press(GtkWidget*, GdkEventButton* e, gpointer self) noexcept {
        // Kept for start_dragging(). Returning false afterwards lets the press go on to the page.
        static_cast<GtkWindowImpl*>(self)->m_last_press_time = e->time;
        return FALSE;
    }
    static void on_console(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer label) noexcept {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        gchar* text = jsc_value_to_string(value);
        // The script has already put the level in front of the text, so "log: hello" from the
        // window labelled main is printed as "[main] console.log: hello".
        std::fprintf(stderr, "[%s] console.%s\n", static_cast<const char*>(label), text ? text : "");
        std::fflush(stderr);
        g_free(text);
    }

    WindowConfig m_config;
    NativeWindowCallbacks m_callbacks;
    // Borrowed and shared by the windows; build() adds this window's view and disconnect() removes
    // it.
    WindowList* m_windows;
    GtkWidget* m_window = nullptr;  // owned by GTK's toplevel list; destroyed by this object
    WebKitWebView* m_view = nullptr;  // owned by m_window
    WebKitUserContentManager* m_content = nullptr;  // owned by m_view
    GtkWidget* m_box = nullptr;                     // holds the menu bar and the web view; owned by m_window
    GtkWidget* m_menu_bar = nullptr;                // owned by m_box
    GtkWidget* m_popup = nullptr;                   // the context menu shown last; attached to m_window
    GtkAccelGroup* m_accelerators = nullptr;        // the menu bar's keys; held by m_window
    std::array<gulong, 7> m_handlers{};
    std::array<gulong, 2> m_shown_handlers{};  // "show" and "hide"
    std::array<gulong, 3> m_page_handlers{};   // navigation, new windows, committed loads
    bool m_own_page = false;  // the committed page is of the own origin
    bool m_page_loading = true;  // from creation until the first page has loaded
    gulong m_console_handler = 0;
    // Shared so that on_delete can hold a copy that outlives the object; the destructor sets it to
    // false.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Zero until the first press in the view; start_dragging() then falls back to the current
    // event's time.
    guint32 m_last_press_time = 0;
    int m_last_x = -1, m_last_y = -1, m_last_w = -1, m_last_h = -1;
    bool m_minimized = false;
    bool m_maximized = false;
};

}  // namespace

// Building is a step of its own because a constructor cannot return a Result. If the window is
// given up after that step, its destructor disconnects the handlers and destroys the widget. The
// object lives on the heap from the start, so the address its handlers hold stays good when
// ownership passes to the caller.
Result<std::unique_ptr<NativeWindow>> create_gtk_window(WebKitWebContext* context, const WindowConfig& config,
                                                        const WebViewSetup& setup, NativeWindowCallbacks callbacks,
                                                        WindowList* windows) {
    auto window = std::make_unique<GtkWindowImpl>(config, std::move(callbacks), windows);
    FW_TRY(window->build(context, setup));
    return std::unique_ptr<NativeWindow>(std::move(window));
}

// A view that is not listed, for instance because its window has been closed, gives an empty
// label.
std::string window_label_of(WebKitWebView* view, const WindowList& windows) {
    auto it = windows.find(view);
    return it == windows.end() ? std::string() : it->second;
}

// GDK gives both rectangles in logical units, and each is multiplied by this monitor's own scale.
// One of 1920 by 1080 at x = 1920 with scale 2 is reported as 3840 by 2160 at x = 3840. The work
// area is the part not taken up by panels. A monitor without a model name gets an empty one.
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
