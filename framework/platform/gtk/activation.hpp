// The time stamp that lets a window take the focus from another program.
#pragma once

#include <gtk/gtk.h>

namespace fw::gtk {

// The time to hand to gtk_window_present_with_time: the input event being handled, else (a
// tray host's call on the bus, a second start's hand-over) the X server's current time. A window
// manager with focus-stealing prevention gives no focus for the time 0 that GTK otherwise sends
// outside an input event.
guint32 activation_time(GtkWidget* toplevel);

}  // namespace fw::gtk
