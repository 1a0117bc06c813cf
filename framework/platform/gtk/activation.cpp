#include "activation.hpp"

#include <gdk/gdkx.h>

namespace fw::gtk {

guint32 activation_time(GtkWidget* toplevel) {
    guint32 time = gtk_get_current_event_time();
    if (time != GDK_CURRENT_TIME) return time;
    GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
    if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
    // The server's time comes back in a property notice, which the window must select.
    GdkEventMask events = gdk_window_get_events(window);
    if (!(events & GDK_PROPERTY_CHANGE_MASK))
        gdk_window_set_events(window, static_cast<GdkEventMask>(events | GDK_PROPERTY_CHANGE_MASK));
    return gdk_x11_get_server_time(window);
}

}  // namespace fw::gtk
