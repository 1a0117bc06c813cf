// Menus of the core (MenuNode trees) as GTK menu widgets.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "../../core/tray.hpp"

namespace fw::gtk {

// Adds the entries to the menu shell (a menu bar or a menu); an activated entry hands its id to
// `chosen`. With an accelerator group, accelerators work as keys of the group's window;
// without one they are only shown.
void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuNode>& nodes, const MenuChosen& chosen,
                     GtkAccelGroup* accelerators);

// An accelerator text such as "CmdOrCtrl+Shift+N" as a GTK key and modifiers; false when GTK
// cannot read it.
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers);

}  // namespace fw::gtk
