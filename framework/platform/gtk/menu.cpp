/*
 * Builds GTK menu items from a tree of menu nodes and carries each activation back to the caller
 * as the entry's id. The tree is walked recursively, and every clickable entry owns a heap copy of
 * the callback and its id, so the node tree may go away once the menu is built. Accelerator texts
 * are rewritten into GTK's own notation and then read by GTK; the result becomes a working key or
 * only a hint on the label.
 */
#include "menu.hpp"

#include <cstdio>
#include <exception>
#include <string>

namespace fw::gtk {
namespace {

// What an activated entry hands on; freed with the entry's signal handler.
struct Choice {
    MenuChosen chosen;
    std::string id;
};

// GTK calls this from C code, which an exception must not unwind through, so a failing handler is
// printed and the menu stays usable.
void on_activate(GtkMenuItem*, gpointer data) noexcept {
    auto* choice = static_cast<Choice*>(data);
    try {
        if (choice->chosen) choice->chosen(choice->id);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "menu handler failed: %s\n", e.what());
    }
}

std::string lower(std::string s) {
    // The ASCII conversion ignores the locale and leaves the bytes of multi-byte UTF-8 characters
    // as they are.
    for (char& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s;
}

}  // namespace

// Cuts modifiers off the front until no plus sign is left; the remainder is the key.
// "CmdOrCtrl+Shift+N" becomes "<Control><Shift>n". An unknown modifier returns false before either
// output is written, so callers initialize both.
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* modifiers) {
    std::string gtk;
    std::string rest = text;
    std::string name;
    while (true) {
        auto plus = rest.find('+', 1);  // "Ctrl++" ends with the key "+"
        std::string part = rest.substr(0, plus);
        if (plus == std::string::npos) {
            name = part;
            break;
        }
        std::string p = lower(part);
        if (p == "cmdorctrl" || p == "commandorcontrol" || p == "ctrl" || p == "control") gtk += "<Control>";
        else if (p == "shift") gtk += "<Shift>";
        else if (p == "alt" || p == "option" || p == "altgr") gtk += "<Alt>";
        else if (p == "super" || p == "cmd" || p == "command" || p == "meta") gtk += "<Super>";
        else return false;
        rest = rest.substr(plus + 1);
    }
    // The lowered copy serves the comparisons; other key names reach GTK as written, because GDK
    // names are case-sensitive: "Home" is known, "home" is not.
    std::string n = lower(name);
    if (n.size() == 1) gtk += n;
    else if (n == "enter" || n == "return") gtk += "Return";
    else if (n == "esc" || n == "escape") gtk += "Escape";
    else if (n == "plus") gtk += "plus";
    else if (n == "space") gtk += "space";
    else if (n == "backspace") gtk += "BackSpace";
    else if (n == "delete" || n == "del") gtk += "Delete";
    else if (n == "tab") gtk += "Tab";
    else gtk += name;  // F1…F24, Home, End, Up, …
    // GTK sets the key to 0 when it cannot read the text.
    gtk_accelerator_parse(gtk.c_str(), key, modifiers);
    return *key != 0;
}

// The widgets are not shown here; that is left to the caller.
void fill_menu_shell(GtkMenuShell* shell, const std::vector<MenuNode>& nodes, const MenuChosen& chosen,
                     GtkAccelGroup* accelerators) {
    for (const auto& node : nodes) {
        GtkWidget* item = nullptr;
        switch (node.kind) {
        case MenuNode::Kind::Separator: item = gtk_separator_menu_item_new(); break;
        case MenuNode::Kind::Check:
            item = gtk_check_menu_item_new_with_label(node.text.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
            break;
        case MenuNode::Kind::Submenu: {
            item = gtk_menu_item_new_with_label(node.text.c_str());
            GtkWidget* sub = gtk_menu_new();
            // Submenus share the accelerator group, so nested entries get working keys too.
            fill_menu_shell(GTK_MENU_SHELL(sub), node.children, chosen, accelerators);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
            break;
        }
        case MenuNode::Kind::Item: item = gtk_menu_item_new_with_label(node.text.c_str()); break;
        }
        gtk_widget_set_sensitive(item, node.enabled);
        if (node.kind == MenuNode::Kind::Item || node.kind == MenuNode::Kind::Check) {
            // Connected after the check state is set, so that only the user's choice is heard.
            g_signal_connect_data(item, "activate", G_CALLBACK(&on_activate), new Choice{chosen, node.id},
                                  [](gpointer p, GClosure*) { delete static_cast<Choice*>(p); }, GConnectFlags{});
            guint key = 0;
            GdkModifierType modifiers{};
            // An unreadable accelerator costs the entry only its key; it can still be chosen.
            if (!node.accelerator.empty() && parse_accelerator(node.accelerator, &key, &modifiers)) {
                if (accelerators)
                    gtk_widget_add_accelerator(item, "activate", accelerators, key, modifiers, GTK_ACCEL_VISIBLE);
                else if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_ACCEL_LABEL(label))
                    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, modifiers);
            }
        }
        gtk_menu_shell_append(shell, item);
    }
}

}  // namespace fw::gtk
