// Menus and tray icons a page makes, through the pages' IPC road: entries and their answers,
// the menu bar and context menu they become, the choices that come back to the page, and tray
// icons on the backend's tray facility; every page holds only its own.
#include <gtest/gtest.h>

#include "unit/shell/test_app.hpp"

namespace {

using Kind = fw::MenuNode::Kind;

// Stands for the page in one window and sends every call under that window's label, so `Page{ctl}`
// speaks as main and `Page{ctl, "toast"}` as the other window. It keeps only a reference to the
// backend and so must not outlive the with_app callback that hands it over.
struct Page {
    fw::headless::HeadlessBackend& ctl;
    std::string label = "main";

    // Puts the module's prefix before the bare command name and hands the answer back unchecked,
    // so refusals can be looked at as well as successes.
    test::Answer menu(const char* command, const nlohmann::json& args = nlohmann::json::object()) const {
        return test::ipc(ctl, label, std::string("plugin:menu|") + command, args);
    }
    // Works as menu() does, for the tray module's commands.
    test::Answer tray(const char* command, const nlohmann::json& args = nlohmann::json::object()) const {
        return test::ipc(ctl, label, std::string("plugin:tray|") + command, args);
    }
    // Makes an entry and gives its [rid, kind].
    nlohmann::json make(const char* kind, nlohmann::json options, const char* handler = nullptr) const {
        // The options always go along, while the handler key is left out when none is given, so
        // the command sees a missing key and not a null one.
        nlohmann::json args = {{"kind", kind}, {"options", std::move(options)}};
        if (handler) args["handler"] = handler;
        auto a = menu("new", args);
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(a.status, 200) << a.raw;
        // The command answers [rid, id], but other commands take an entry as [rid, kind], so the
        // id is dropped here and the kind put in its place. A check of the id has to call
        // menu("new") directly.
        return nlohmann::json::array({a.value[0], kind});
    }
};

// Flattens a menu tree into one line, so that order, nesting and state are compared in a single
// check. Siblings are parted by commas, a separator is "-", a check entry ends in "[x]" or "[ ]",
// a disabled entry gets "(off)" and a submenu's entries follow in braces: "Tệp{Lưu(off),-,Wrap[
// ]},Thu nhỏ".
std::string texts(const std::vector<fw::MenuNode>& nodes) {
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty()) out += ",";
        // A separator is only its dash; its text and enabled state are not looked at, so a
        // difference there goes unseen.
        if (n.kind == Kind::Separator) out += "-";
        else out += n.text + (n.kind == Kind::Check ? (n.checked ? "[x]" : "[ ]") : "") + (n.enabled ? "" : "(off)");
        // The recursion starts with an empty string of its own, so the first child gets no comma.
        // A submenu without entries gives "{}", and children are shown for submenus only.
        if (n.kind == Kind::Submenu) out += "{" + texts(n.children) + "}";
    }
    return out;
}

// One set of entries is made up front and a table of commands is run over it, refusals next to
// successes, so that a refused command that changed something would show in a later row.
TEST(MenuCommands, EntriesAnswerAndRefuseAsTheirKindAllows) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        Page page{ctl};
        // Sent without make(), because the id in the second place of the answer is checked here
        // and make() drops it.
        auto open = page.menu("new", {{"kind", "MenuItem"}, {"options", {{"id", "open"}, {"text", "Mở"}}}});
        ASSERT_EQ(open.status, 200) << open.raw;
        EXPECT_EQ(open.value[1], "open");
        // The same [rid, kind] form that make() gives, built by hand for the entry made above.
        auto item = nlohmann::json::array({open.value[0], "MenuItem"});
        auto check = page.make("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
        auto copy = page.make("Predefined", {{"item", "Copy"}});
        auto sep = page.make("Predefined", {{"item", "Separator"}});
        // The braces give a JSON array of pairs. The JSON library would turn them into an object
        // if each pair began with a string, but these begin with a numeric rid.
        auto menu = page.make("Menu", {{"items", {item, check}}});
        auto sub = page.make("Submenu", {{"text", "More"}, {"items", {copy}}});

        // For a refusal, value holds the whole error text; for a command with nothing to tell, it
        // is null.
        struct Case {
            const char* command;
            nlohmann::json args;
            int status;
            nlohmann::json value;
        };
        // Takes the rid out of a [rid, kind] pair, for the commands that name their target by rid
        // alone.
        auto rid = [](const nlohmann::json& ref) { return ref[0]; };
        // The rows run in order on the same entries, so an answer rests on the rows above it. The
        // menu starts as item, check; inserting sub and sep at 1 gives item, sub, sep, check;
        // prepending check moves it, giving check, item, sub, sep, as the second listing of the
        // menu expects. Removing item then works once and is refused the second time, and position
        // 9, past the three entries left, is answered with null and not an error.
        const Case cases[] = {
            {"text", {{"rid", rid(item)}}, 200, "Mở"},
            {"text", {{"rid", rid(copy)}}, 200, "Copy"},
            {"set_text", {{"rid", rid(item)}, {"text", "Mở lại"}}, 200, nullptr},
            {"text", {{"rid", rid(item)}}, 200, "Mở lại"},
            {"text", {{"rid", rid(menu)}}, 400, "invalid args `rid` for command `plugin:menu|text`: a Menu has no text"},
            {"text", {{"rid", rid(sep)}}, 400,
             "invalid args `rid` for command `plugin:menu|text`: a Predefined has no text"},
            {"is_enabled", {{"rid", rid(item)}}, 200, true},
            {"set_enabled", {{"rid", rid(item)}, {"enabled", false}}, 200, nullptr},
            {"is_enabled", {{"rid", rid(item)}}, 200, false},
            {"is_checked", {{"rid", rid(check)}}, 200, true},
            {"set_checked", {{"rid", rid(check)}, {"checked", false}}, 200, nullptr},
            {"is_checked", {{"rid", rid(check)}}, 200, false},
            {"is_checked", {{"rid", rid(item)}}, 400,
             "invalid args `rid` for command `plugin:menu|is_checked`: only a check entry is checked"},
            {"set_accelerator", {{"rid", rid(item)}, {"accelerator", "CmdOrCtrl+O"}}, 200, nullptr},
            {"items", {{"rid", rid(menu)}}, 200, {{rid(item), "open", "MenuItem"}, {rid(check), "wrap", "Check"}}},
            {"items", {{"rid", rid(item)}}, 400,
             "invalid args `rid` for command `plugin:menu|items`: a MenuItem holds no entries"},
            {"get", {{"rid", rid(menu)}, {"id", "wrap"}}, 200, {rid(check), "wrap", "Check"}},
            {"get", {{"rid", rid(menu)}, {"id", "nothing"}}, 200, nullptr},
            {"insert", {{"rid", rid(menu)}, {"items", {sub, sep}}, {"position", 1}}, 200, nullptr},
            {"prepend", {{"rid", rid(menu)}, {"items", check}}, 200, nullptr},  // moves it to the front
            {"append", {{"rid", rid(sub)}, {"items", {sub}}}, 400,
             "invalid args `items` for command `plugin:menu|append`: a submenu cannot hold itself"},
            {"append", {{"rid", rid(sub)}, {"items", {menu}}}, 400,
             "invalid args `items` for command `plugin:menu|append`: a menu cannot be an entry of another"},
            {"append", {{"rid", rid(menu)}, {"items", {{999, "MenuItem"}}}}, 400, "resource id 999 not found"},
            {"items", {{"rid", rid(menu)}},
             200,
             {{rid(check), "wrap", "Check"},
              {rid(item), "open", "MenuItem"},
              {rid(sub), nullptr, "Submenu"},
              {rid(sep), nullptr, "Predefined"}}},
            {"remove", {{"rid", rid(menu)}, {"item", item}}, 200, nullptr},
            {"remove", {{"rid", rid(menu)}, {"item", item}}, 400,
             "invalid args `item` for command `plugin:menu|remove`: the entry is not in this menu"},
            {"remove_at", {{"rid", rid(menu)}, {"position", 9}}, 200, nullptr},
            {"set_icon", {{"rid", rid(item)}, {"icon", 1}}, 400,
             "plugin:menu|set_icon is not supported on this platform: menu entries with icons are not shown here"},
            {"new", {{"kind", "Icon"}, {"options", {{"text", "x"}}}}, 400,
             "plugin:menu|new is not supported on this platform: menu entries with icons are not shown here"},
            {"new", {{"kind", "Predefined"}, {"options", {{"item", "Services"}}}}, 400,
             "plugin:menu|new is not supported on this platform: the predefined entry `Services` has no counterpart "
             "here"},
            {"new", {{"kind", "Slider"}}, 400,
             "invalid args `kind` for command `plugin:menu|new`: unknown menu entry kind `Slider`"},
            {"new", {{"kind", "MenuItem"}, {"options", {{"text", 5}}}}, 400,
             "invalid args `text` for command `plugin:menu|new`: expected a string"},
            {"new", {{"kind", "MenuItem"}, {"handler", 7}}, 400,
             "invalid args `handler` for command `plugin:menu|new`: expected a Channel"},
            {"set_as_help_menu_for_nsapp", {{"rid", rid(sub)}}, 200, nullptr},
            {"set_as_windows_menu_for_nsapp", {{"rid", rid(sub)}}, 200, nullptr},
        };
        // The status and value checks do not stop the loop, so one wrong row still lets the later
        // ones report; each message carries the command to tell the rows apart.
        for (const Case& c : cases) {
            auto a = page.menu(c.command, c.args);
            EXPECT_EQ(a.status, c.status) << c.command << " " << c.args.dump() << " " << a.raw;
            // Only the listings from `items` are arrays of arrays; the single [rid, id, kind] from
            // `get` begins with a number and is compared whole below. The size is asked first
            // because indexing an empty constant array is undefined.
            if (c.value.is_array() && c.value.size() && c.value[0].is_array()) {
                // Ids made for entries without one are the framework's own: compare the rest.
                ASSERT_EQ(a.value.size(), c.value.size()) << a.raw;
                for (size_t i = 0; i < c.value.size(); ++i) {
                    EXPECT_EQ(a.value[i][0], c.value[i][0]) << c.command;
                    // A null id in the table means the id is not compared, as for sub and sep,
                    // which were made without one. Their rid and kind still have to match.
                    if (!c.value[i][1].is_null()) {
                        EXPECT_EQ(a.value[i][1], c.value[i][1]) << c.command;
                    }
                    EXPECT_EQ(a.value[i][2], c.value[i][2]) << c.command;
                }
            } else {
                EXPECT_EQ(a.value, c.value) << c.command << " " << c.args.dump();
            }
        }

        // The other window's page holds none of them.
        Page toast{ctl, "toast"};
        // A rid that belongs to another page is refused in the same words as one that does not
        // exist, so toast cannot tell the two apart.
        EXPECT_EQ(toast.menu("text", {{"rid", rid(item)}}).value, "resource id " + rid(item).dump() + " not found");
        // Shows that the rid still works just before it is closed, so the refusal two lines on
        // comes from the closing. The entry is in the submenu too, and that does not keep its rid
        // alive.
        EXPECT_EQ(page.menu("text", {{"rid", rid(copy)}}).status, 200);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:resources|close", {{"rid", rid(copy)}}).status, 200);
        EXPECT_EQ(page.menu("text", {{"rid", rid(copy)}}).value, "resource id " + rid(copy).dump() + " not found");
    });
}

// Follows one menu from its making to the window's bar, the application's bar and a popup, and the
// choices back to the channels. State carries over from step to step, so the order matters.
TEST(MenuCommands, MenuBarsAndContextMenusShowTheMenuAndChoicesReachThePage) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        Page page{ctl};
        // The number after "__CHANNEL__:" is the one that comes back as the first argument of the
        // channel script when this entry is chosen.
        auto save = page.make("MenuItem", {{"id", "save"}, {"text", "Lưu"}, {"accelerator", "Ctrl+S"}}, "__CHANNEL__:4");
        // Made without a checked option, so it starts as "Wrap[ ]" in the bar below.
        auto wrap = page.make("Check", {{"id", "wrap"}, {"text", "Wrap"}}, "__CHANNEL__:5");
        // The text given here takes the place of the predefined one; the entry still minimizes the
        // window when it is chosen.
        auto minimize = page.make("Predefined", {{"item", "Minimize"}, {"text", "Thu nhỏ"}});
        auto sep = page.make("Predefined", {{"item", "Separator"}});
        auto file = page.make("Submenu", {{"text", "Tệp"}, {"items", {save, sep, wrap}}});
        auto bar = page.make("Menu", {{"items", {file, minimize}}});
        // Points at the backend's own window record, so later commands show through it without
        // asking for the window again.
        auto* main = ctl.window("main");

        ASSERT_EQ(page.menu("set_as_window_menu", {{"rid", bar[0]}}).status, 200);
        // Fatal, because the lines after it dereference the menu bar.
        ASSERT_TRUE(main->menu_bar);
        EXPECT_EQ(texts(*main->menu_bar), "Tệp{Lưu,-,Wrap[ ]},Thu nhỏ");
        EXPECT_EQ((*main->menu_bar)[0].children[0].accelerator, "Ctrl+S");
        EXPECT_FALSE(ctl.window("toast")->menu_bar) << "only the calling window gets it";
        // A change of an entry shows at once.
        ASSERT_EQ(page.menu("set_enabled", {{"rid", save[0]}, {"enabled", false}}).status, 200);
        // The bar is read again without another set_as_window_menu, so the window's tree has to
        // follow the entry by itself.
        EXPECT_EQ(texts(*main->menu_bar), "Tệp{Lưu(off),-,Wrap[ ]},Thu nhỏ");
        // Enabled again, so that the choices below come from a usable entry and later texts carry
        // no "(off)".
        ASSERT_EQ(page.menu("set_enabled", {{"rid", save[0]}, {"enabled", true}}).status, 200);

        // The user's choices: the entry's channel hears its id; a check entry flips.
        main->scripts.clear();
        main->menu_bar_chosen("save");
        main->menu_bar_chosen("wrap");
        ASSERT_EQ(main->scripts.size(), 2u);
        EXPECT_EQ(main->scripts[0], R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(4,"save",0))");
        EXPECT_EQ(main->scripts[1], R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(5,"wrap",0))");
        // The choice alone changed the entry: no set_checked was sent, yet the page reads the new
        // state.
        EXPECT_EQ(page.menu("is_checked", {{"rid", wrap[0]}}).value, true);
        // The log is compared as a whole below, so it has to start empty; the unknown id must then
        // leave nothing in it.
        ctl.clear_log();
        main->menu_bar_chosen("no-such-entry");
        // Minimize was made without an id, so its id is read from the node in the bar instead of
        // being written out.
        main->menu_bar_chosen((*main->menu_bar)[1].id);  // the predefined entry does its work
        EXPECT_EQ(ctl.log(), std::vector<std::string>{"main:minimize"});

        // The application's menu is every window's menu bar.
        ASSERT_EQ(page.menu("set_as_app_menu", {{"rid", bar[0]}}).status, 200);
        // This window had no menu bar after set_as_window_menu, so the one found now comes from
        // set_as_app_menu.
        ASSERT_TRUE(ctl.window("toast")->menu_bar);
        // "Wrap[x]" carries the choice made in the main window: the checked state belongs to the
        // entry and not to the window that shows it.
        EXPECT_EQ(texts(*ctl.window("toast")->menu_bar), "Tệp{Lưu,-,Wrap[x]},Thu nhỏ");
        EXPECT_EQ(page.menu("set_as_window_menu", {{"rid", file[0]}}).value,
                  "invalid args `rid` for command `plugin:menu|set_as_window_menu`: only a menu is a menu bar");

        // A context menu at the pointer, in the calling window.
        Page toast{ctl, "toast"};
        // The inner make() runs first and its pair becomes the one element of items. Both are made
        // by toast, since a page can only use its own rids.
        auto context = toast.make("Menu", {{"items", {toast.make("MenuItem", {{"id", "x"}, {"text", "Xem"}}, "__CHANNEL__:1")}}});
        ASSERT_EQ(toast.menu("popup", {{"rid", context[0]}}).status, 200);
        ASSERT_TRUE(ctl.window("toast")->popup);
        EXPECT_EQ(texts(*ctl.window("toast")->popup), "Xem");
        // An empty popup_at stands for the pointer; the loop below gives it a value.
        EXPECT_FALSE(ctl.window("toast")->popup_at) << "at the pointer";
        EXPECT_FALSE(main->popup);
        // Or at a point of the window the page names.
        for (const auto& at : {nlohmann::json{{"x", 10}, {"y", 20.4}}, nlohmann::json{{"Logical", {{"x", 10}, {"y", 20}}}},
                               nlohmann::json{{"Physical", {{"x", 10}, {"y", 20}}}}}) {
            // The three forms are a bare {x, y}, a Logical and a Physical one, and each has to end
            // at the pixel 10, 20. The bare 20.4 becomes 20, and the logical point comes through
            // unscaled in this window.
            ASSERT_EQ(toast.menu("popup", {{"rid", context[0]}, {"at", at}}).status, 200) << at;
            EXPECT_EQ(ctl.window("toast")->popup_at, (fw::PhysicalPosition{10, 20})) << at;
        }
        // The x is text and not a number, and the whole position is refused instead of being read
        // as 10.
        EXPECT_EQ(toast.menu("popup", {{"rid", context[0]}, {"at", {{"x", "10"}, {"y", 1}}}}).value,
                  "invalid args `at` for command `plugin:menu|popup`: expected a position {x, y}");
        ctl.window("toast")->scripts.clear();
        ctl.window("toast")->popup_chosen("x");
        // The script lands in toast's window, whose page made the entry, and 1 is the number from
        // its handler.
        EXPECT_EQ(ctl.window("toast")->scripts,
                  std::vector<std::string>{R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(1,"x",0))"});
        // Makes the backend's popup fail with this text, which the page then gets word for word.
        ctl.fail("toast:popup_menu", "the window is not shown");
        EXPECT_EQ(toast.menu("popup", {{"rid", context[0]}}).value, "the window is not shown");
        // The bar is main's, so the rid is refused before any popup is tried.
        EXPECT_EQ(toast.menu("popup", {{"rid", bar[0]}}).value, "resource id " + bar[0].dump() + " not found");
    });
}

TEST(TrayCommands, APageMakesChangesAndRemovesItsOwnTrayIcons) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        Page page{ctl};
        // Two by two pixels of four bytes each, which makes the 16 numbers; the answer's value is
        // then given as the icon.
        auto image = test::ipc(ctl, "main", "plugin:image|new",
                               {{"rgba", {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0}}, {"width", 2}, {"height", 2}});
        ASSERT_EQ(image.status, 200) << image.raw;
        // Channel 8 is the entry's and channel 3 the tray icon's, so a message sent down the wrong
        // one would show.
        auto show = page.make("MenuItem", {{"id", "show"}, {"text", "Hiện"}}, "__CHANNEL__:8");
        auto menu = page.make("Menu", {{"items", {show}}});
        auto made = page.tray("new", {{"options", {{"id", "sync"}, {"tooltip", "Đồng bộ"}, {"icon", image.value}, {"menu", menu}}},
                                      {"handler", "__CHANNEL__:3"}});
        ASSERT_EQ(made.status, 200) << made.raw;
        EXPECT_EQ(made.value[1], "sync");
        const nlohmann::json rid = made.value[0];
        // The backend keeps the record of an icon after its removal, which is why `removed` can
        // still be read through this pointer further down.
        auto* tray = ctl.tray("sync");
        ASSERT_TRUE(tray);
        EXPECT_EQ(tray->setup.tooltip, "Đồng bộ");
        ASSERT_TRUE(tray->setup.icon);
        EXPECT_EQ(tray->setup.icon->width, 2u);
        // The menu was given as a [rid, kind] pair and reaches the tray as a built tree.
        EXPECT_EQ(texts(tray->setup.menu_tree), "Hiện");

        struct Case {
            const char* command;
            nlohmann::json args;
            int status;
            nlohmann::json value;
        };
        // The rows share one icon, and the changes they make to tooltip, visibility and left click
        // are checked after the loop. The last two rows must be refused: one for an id already in
        // use, the other because show is a MenuItem and not a Menu.
        const Case cases[] = {
            {"get_by_id", {{"id", "sync"}}, 200, rid},
            {"get_by_id", {{"id", "main-tray"}}, 200, nullptr},  // the program's own is not the page's
            {"set_tooltip", {{"rid", rid}, {"tooltip", "Đã đồng bộ"}}, 200, nullptr},
            {"set_visible", {{"rid", rid}, {"visible", false}}, 200, nullptr},
            {"set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", false}}, 200, nullptr},
            {"set_show_menu_on_right_click", {{"rid", rid}, {"onRight", true}}, 200, nullptr},
            {"set_show_menu_on_right_click", {{"rid", rid}, {"onRight", false}}, 400,
             "plugin:tray|set_show_menu_on_right_click is not supported on this platform: the tray host opens the menu "
             "on a right click itself"},
            {"show_menu", {{"rid", rid}}, 400,
             "plugin:tray|show_menu is not supported on this platform: the tray host opens the tray menu; an icon "
             "cannot open it"},
            {"set_title", {{"rid", rid}, {"title", "x"}}, 200, nullptr},
            {"set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}, 200, nullptr},
            {"set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}, 200, nullptr},
            {"set_icon_with_as_template", {{"rid", rid}, {"icon", nullptr}, {"asTemplate", true}}, 200, nullptr},
            {"set_icon_templated", {{"rid", rid}}, 200, nullptr},
            {"set_native_icon", {{"rid", rid}}, 200, nullptr},
            {"set_title", {{"rid", 999}}, 400, "resource id 999 not found"},
            {"set_icon", {{"rid", rid}, {"icon", "/no/such/icon.png"}}, 400,
             "failed to read the icon: failed to open /no/such/icon.png: No such file or directory"},
            {"new", {{"options", {{"id", "sync"}}}}, 400, "a tray icon with the id `sync` exists already"},
            {"new", {{"options", {{"menu", show}}}}, 400,
             "invalid args `menu` for command `plugin:tray|new`: expected a menu"},
        };
        for (const Case& c : cases) {
            auto a = page.tray(c.command, c.args);
            EXPECT_EQ(a.status, c.status) << c.command << " " << a.raw;
            EXPECT_EQ(a.value, c.value) << c.command;
        }
        // A status of 200 alone would not prove that the change arrived, so the backend's record
        // is read. The refused second "sync" must not have replaced it either.
        EXPECT_EQ(tray->setup.tooltip, "Đã đồng bộ");
        EXPECT_FALSE(tray->visible);
        EXPECT_FALSE(tray->setup.menu_on_left_click);
        EXPECT_TRUE(tray->setup.icon) << "the template hints leave the icon as it was";

        // The icon's clicks and its menu's choices reach the page that made it.
        auto* main = ctl.window("main");
        main->scripts.clear();
        // Plays the part of the tray host: the click goes to the icon's handler, the choice on the
        // next line to the entry's.
        tray->fire_icon_event(fw::TrayClick{fw::MouseButton::Left, fw::ButtonState::Up});
        tray->fire_menu_event("show");
        ASSERT_EQ(main->scripts.size(), 2u);
        // The event is compared as text, so the order of its keys counts: button, buttonState, id,
        // type.
        EXPECT_EQ(main->scripts[0],
                  R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(3,{"button":"Left","buttonState":"Up","id":"sync","type":"Click"},0))");
        // The choice uses the entry's own channel 8, though the menu was opened from an icon with
        // channel 3.
        EXPECT_EQ(main->scripts[1], R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(8,"show",0))");
        // A change of the menu shows in the tray.
        ASSERT_EQ(page.menu("set_text", {{"rid", show[0]}, {"text", "Hiện cửa sổ"}}).status, 200);
        EXPECT_EQ(texts(tray->setup.menu_tree), "Hiện cửa sổ");
        ASSERT_EQ(page.tray("set_menu", {{"rid", rid}, {"menu", nullptr}}).status, 200);
        EXPECT_TRUE(tray->setup.menu_tree.empty());
        // A null icon takes the icon away here, while the same null in set_icon_with_as_template
        // above left it in place.
        ASSERT_EQ(page.tray("set_icon", {{"rid", rid}, {"icon", nullptr}}).status, 200);
        EXPECT_FALSE(tray->setup.icon);

        // Another page reaches none of it; removing and closing take the icon away.
        Page toast{ctl, "toast"};
        EXPECT_EQ(toast.tray("get_by_id", {{"id", "sync"}}).value, nullptr);
        EXPECT_EQ(toast.tray("set_tooltip", {{"rid", rid}, {"tooltip", "x"}}).value, "resource id " + rid.dump() + " not found");
        // Removing an id the page does not hold still answers 200, so the status tells nothing and
        // the removed flag below is what counts.
        EXPECT_EQ(toast.tray("remove_by_id", {{"id", "sync"}}).status, 200);
        EXPECT_FALSE(tray->removed);
        EXPECT_EQ(page.tray("remove_by_id", {{"id", "sync"}}).status, 200);
        EXPECT_TRUE(tray->removed);
        EXPECT_EQ(page.tray("get_by_id", {{"id", "sync"}}).value, nullptr);
        // Only an id is given: icon, menu, tooltip and handler can all be left out.
        auto second = page.tray("new", {{"options", {{"id", "second"}}}});
        ASSERT_EQ(second.status, 200);
        // Closing the rid through the general resources command has to take the icon away just as
        // remove_by_id does.
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:resources|close", {{"rid", second.value[0]}}).status, 200);
        EXPECT_TRUE(ctl.tray("second")->removed);
        // The program finds its icon by id, while the same id gave the page null in the table
        // above.
        EXPECT_TRUE(app.tray_by_id("main-tray")) << "the program's own icon stays";
        EXPECT_FALSE(ctl.tray("main-tray")->removed);

        // The tray facility's failure is the page's error.
        ctl.fail_tray_creation("no tray host");
        EXPECT_EQ(page.tray("new", {{"options", {{"id", "third"}}}}).value, "no tray host");
        // The failed creation must leave no half-made icon under its id.
        EXPECT_EQ(page.tray("get_by_id", {{"id", "third"}}).value, nullptr);
    });
}

}  // namespace
