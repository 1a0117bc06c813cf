// plugin:menu|…: menus, submenus and their entries that a page makes and holds as resources; a
// menu becomes a window's menu bar or a context menu at the pointer, or a tray icon's menu.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core_modules.hpp"
#include "menu_model.hpp"
#include "utf8.hpp"

namespace fw {
namespace detail {
namespace {

// What a predefined entry shows and does; the ones without a counterpart here are refused.
struct Predefined {
    const char* name;
    const char* text;
};
constexpr Predefined kPredefined[] = {
    {"Separator", ""},          {"Copy", "Copy"},
    {"Cut", "Cut"},             {"Paste", "Paste"},
    {"SelectAll", "Select All"}, {"Undo", "Undo"},
    {"Redo", "Redo"},           {"Minimize", "Minimize"},
    {"Maximize", "Maximize"},   {"Fullscreen", "Toggle Full Screen"},
    {"CloseWindow", "Close Window"}, {"Quit", "Quit"},
};

const Predefined* predefined_named(std::string_view name) {
    for (const auto& p : kPredefined)
        if (name == p.name) return &p;
    return nullptr;
}

std::string next_entry_id() {
    static std::atomic<std::uint64_t> next{1};
    return "menu-entry-" + std::to_string(next++);
}

Error arg_error(const Invoke& call, const char* name, const std::string& why) {
    return make_error("invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why);
}

nlohmann::json entry_ref(const MenuEntry& e) { return nlohmann::json::array({e.rid, e.id, e.kind}); }

bool contains(const MenuEntry& root, const MenuEntry* wanted) {
    if (&root == wanted) return true;
    for (const auto& item : root.items)
        if (contains(*item, wanted)) return true;
    return false;
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A member that, when present, is a string.
Result<std::optional<std::string>> optional_string(const Invoke& call, const nlohmann::json& options, const char* name) {
    const nlohmann::json* v = member(options, name);
    if (!v) return std::optional<std::string>{};
    if (!v->is_string() || !is_valid_utf8(v->get_ref<const std::string&>()))
        return arg_error(call, name, "expected a string");
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>> optional_bool(const Invoke& call, const nlohmann::json& options, const char* name) {
    const nlohmann::json* v = member(options, name);
    if (!v) return std::optional<bool>{};
    if (!v->is_boolean()) return arg_error(call, name, "expected a boolean");
    return std::optional<bool>(v->get<bool>());
}

// Puts the entries of the `items` argument into the menu at the position; an entry already in
// the menu moves.
Result<void> add_items(const Invoke& call, ResourceTable& table, MenuEntry& menu, const nlohmann::json& items,
                       std::optional<std::size_t> position) {
    if (!menu.is_container()) return arg_error(call, "rid", "a " + menu.kind + " holds no entries");
    std::vector<std::shared_ptr<MenuEntry>> adding;
    const nlohmann::json list = items.is_array() && !items.empty() && items[0].is_array() ? items
                                                                                           : nlohmann::json::array({items});
    for (const auto& ref : list) {
        auto entry = menu_ref(call, table, ref, "items");
        if (!entry) return entry.error();
        if ((*entry)->kind == "Menu") return arg_error(call, "items", "a menu cannot be an entry of another");
        if (contains(**entry, &menu)) return arg_error(call, "items", "a submenu cannot hold itself");
        adding.push_back(*entry);
    }
    for (const auto& e : adding) std::erase(menu.items, e);
    std::size_t at = std::min(position.value_or(menu.items.size()), menu.items.size());
    menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), adding.begin(), adding.end());
    return {};
}

Result<PageResource<MenuEntry>> target_arg(AppState& state, const Invoke& call) {
    return page_resource_arg<MenuEntry>(state, call);
}

// Runs a change of an entry and shows the page's menus again.
template <typename F>
void change(AppState& state, Invoke& call, F&& f) {
    auto target = target_arg(state, call);
    if (!target) return call.reject(target.error().message);
    Result<nlohmann::json> result = f(*target->table, *target->resource);
    if (!result) return call.reject(result.error().message);
    refresh_page_menus(state, call.window, *target->table);
    call.resolve(std::move(result).value());
}

// A question about an entry.
template <typename F>
void ask(AppState& state, Invoke& call, F&& f) {
    auto target = target_arg(state, call);
    if (!target) return call.reject(target.error().message);
    Result<nlohmann::json> result = f(*target->resource);
    if (!result) return call.reject(result.error().message);
    call.resolve(std::move(result).value());
}

bool has_text(const MenuEntry& e) { return e.kind != "Menu" && !(e.kind == "Predefined" && e.predefined == "Separator"); }

Result<std::shared_ptr<MenuEntry>> make_entry(const Invoke& call, ResourceTable& table, const std::string& kind,
                                              const nlohmann::json& options) {
    static const char* kKinds[] = {"Menu", "Submenu", "MenuItem", "Check", "Predefined", "Icon"};
    if (std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kind == k; }) == std::end(kKinds))
        return arg_error(call, "kind", "unknown menu entry kind `" + kind + "`");
    if (kind == "Icon") return not_supported(call, "menu entries with icons are not shown here");
    auto entry = std::make_shared<MenuEntry>();
    entry->kind = kind;
    auto id = optional_string(call, options, "id");
    if (!id) return id.error();
    entry->id = id->value_or(next_entry_id());
    if (entry->id.empty()) return arg_error(call, "id", "an entry needs a non-empty id");
    auto text = optional_string(call, options, "text");
    if (!text) return text.error();
    entry->text = text->value_or("");
    auto enabled = optional_bool(call, options, "enabled");
    if (!enabled) return enabled.error();
    entry->enabled = enabled->value_or(true);
    auto checked = optional_bool(call, options, "checked");
    if (!checked) return checked.error();
    entry->checked = checked->value_or(false);
    auto accelerator = optional_string(call, options, "accelerator");
    if (!accelerator) return accelerator.error();
    entry->accelerator = accelerator->value_or("");
    if (kind == "Predefined") {
        // The predefined entry: its name, or an object whose one key is the name.
        const nlohmann::json* item = member(options, "item");
        std::string name;
        if (item && item->is_string()) name = item->get<std::string>();
        else if (item && item->is_object() && item->size() == 1) name = item->begin().key();
        else return arg_error(call, "item", "expected the name of a predefined entry");
        const Predefined* p = predefined_named(name);
        if (!p) return not_supported(call, "the predefined entry `" + name + "` has no counterpart here");
        entry->predefined = p->name;
        if (!text->has_value()) entry->text = p->text;
    }
    if (const nlohmann::json* items = member(options, "items")) FW_TRY(add_items(call, table, *entry, *items, std::nullopt));
    if (call.args.contains("handler") && !call.args["handler"].is_null()) {
        auto channel = Channel::from_arg(call, "handler");
        if (!channel) return channel.error();
        entry->handler = channel->id();
    }
    auto rid = table.add(entry);
    if (!rid) return rid.error();
    entry->rid = *rid;
    return entry;
}

std::shared_ptr<MenuEntry> submenu(const Invoke& call, ResourceTable& table, const char* text,
                                   std::initializer_list<const char*> predefined) {
    nlohmann::json items = nlohmann::json::array();
    for (const char* name : predefined) {
        auto e = make_entry(call, table, "Predefined", {{"item", name}});
        if (e) items.push_back(entry_ref(**e));
    }
    auto menu = make_entry(call, table, "Submenu", {{"text", text}, {"items", items}});
    return menu ? *menu : nullptr;
}

// Where a context menu goes: the `at` argument, a point of the window's content area as
// {"x", "y"} in physical pixels or as {"Physical": …} or {"Logical": …}; none for the pointer.
Result<std::optional<PhysicalPosition>> popup_position(AppState& state, const Invoke& call) {
    const nlohmann::json* at = member(call.args, "at");
    if (!at) return std::optional<PhysicalPosition>{};
    double scale = 1;
    const nlohmann::json* point = at;
    if (const nlohmann::json* p = member(*at, "Physical")) point = p;
    else if (const nlohmann::json* l = member(*at, "Logical")) {
        point = l;
        auto factor = with_calling_window(state, call, [](NativeWindow& n) { return n.scale_factor(); });
        if (!factor) return factor.error();
        scale = *factor;
    }
    const nlohmann::json* x = member(*point, "x");
    const nlohmann::json* y = member(*point, "y");
    if (!x || !y || !x->is_number() || !y->is_number() || std::fabs(x->get<double>()) > 1e6 || std::fabs(y->get<double>()) > 1e6)
        return arg_error(call, "at", "expected a position {x, y}");
    return std::optional<PhysicalPosition>(PhysicalPosition{static_cast<std::int32_t>(std::lround(x->get<double>() * scale)),
                                                            static_cast<std::int32_t>(std::lround(y->get<double>() * scale))});
}

// Shows the menu as the menu bar of the windows; an empty list of labels takes it away.
Result<void> bind_menu_bar(AppState& state, const Invoke& call, ResourceTable& table,
                           const std::shared_ptr<MenuEntry>& menu, std::vector<std::string> labels) {
    for (const auto& [rid, binding] : table.all<WindowMenuBinding>()) {
        std::erase_if(binding->labels, [&](const std::string& l) {
            return std::find(labels.begin(), labels.end(), l) != labels.end();
        });
        if (binding->labels.empty()) table.close(rid);
    }
    auto binding = std::make_shared<WindowMenuBinding>();
    binding->labels = std::move(labels);
    binding->menu = menu;
    FW_TRY(table.add(binding));
    refresh_page_menus(state, call.window, table);
    return {};
}

}  // namespace

const CoreCommandTable& menu_commands() {
    static const CoreCommandTable commands = {
        {"new",
         [](AppState& state, Invoke& call) {
             auto kind = call.arg_string("kind");
             if (!kind) return call.reject(kind.error().message);
             auto table = page_resources(state, call);
             if (!table) return call.reject(table.error().message);
             const nlohmann::json options = call.args.contains("options") ? call.args["options"] : nlohmann::json::object();
             if (!options.is_object() && !options.is_null())
                 return call.reject(arg_error(call, "options", "expected an object").message);
             auto entry = make_entry(call, **table, *kind, options);
             if (!entry) return call.reject(entry.error().message);
             call.resolve(nlohmann::json::array({(*entry)->rid, (*entry)->id}));
         }},
        {"create_default",
         [](AppState& state, Invoke& call) {
             auto table = page_resources(state, call);
             if (!table) return call.reject(table.error().message);
             auto& t = **table;
             nlohmann::json items = nlohmann::json::array();
             for (const auto& sub : {submenu(call, t, "File", {"CloseWindow", "Separator", "Quit"}),
                                     submenu(call, t, "Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste",
                                                               "Separator", "SelectAll"}),
                                     submenu(call, t, "View", {"Fullscreen"}),
                                     submenu(call, t, "Window", {"Minimize", "Maximize", "Separator", "CloseWindow"})})
                 if (sub) items.push_back(entry_ref(*sub));
             auto menu = make_entry(call, t, "Menu", {{"items", items}});
             if (!menu) return call.reject(menu.error().message);
             call.resolve(nlohmann::json::array({(*menu)->rid, (*menu)->id}));
         }},
        {"append",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable& t, MenuEntry& e) -> Result<nlohmann::json> {
                 auto items = c.arg_json("items");
                 if (!items) return items.error();
                 FW_TRY(add_items(c, t, e, **items, std::nullopt));
                 return nlohmann::json();
             });
         }},
        {"prepend",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable& t, MenuEntry& e) -> Result<nlohmann::json> {
                 auto items = c.arg_json("items");
                 if (!items) return items.error();
                 FW_TRY(add_items(c, t, e, **items, 0));
                 return nlohmann::json();
             });
         }},
        {"insert",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable& t, MenuEntry& e) -> Result<nlohmann::json> {
                 auto items = c.arg_json("items");
                 if (!items) return items.error();
                 auto position = c.arg_u32("position");
                 if (!position) return position.error();
                 FW_TRY(add_items(c, t, e, **items, *position));
                 return nlohmann::json();
             });
         }},
        {"remove",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable& t, MenuEntry& e) -> Result<nlohmann::json> {
                 auto ref = c.arg_json("item");
                 if (!ref) return ref.error();
                 auto item = menu_ref(c, t, **ref, "item");
                 if (!item) return item.error();
                 auto it = std::find(e.items.begin(), e.items.end(), *item);
                 if (it == e.items.end()) return arg_error(c, "item", "the entry is not in this menu");
                 e.items.erase(it);
                 return nlohmann::json();
             });
         }},
        {"remove_at",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable&, MenuEntry& e) -> Result<nlohmann::json> {
                 auto position = c.arg_u32("position");
                 if (!position) return position.error();
                 if (*position >= e.items.size()) return nlohmann::json();
                 auto gone = e.items[*position];
                 e.items.erase(e.items.begin() + *position);
                 return entry_ref(*gone);
             });
         }},
        {"items",
         [](AppState& s, Invoke& c) {
             ask(s, c, [&](MenuEntry& e) -> Result<nlohmann::json> {
                 if (!e.is_container()) return arg_error(c, "rid", "a " + e.kind + " holds no entries");
                 nlohmann::json out = nlohmann::json::array();
                 for (const auto& item : e.items) out.push_back(entry_ref(*item));
                 return out;
             });
         }},
        {"get",
         [](AppState& s, Invoke& c) {
             ask(s, c, [&](MenuEntry& e) -> Result<nlohmann::json> {
                 auto id = c.arg_string("id");
                 if (!id) return id.error();
                 for (const auto& item : e.items)
                     if (item->id == *id) return entry_ref(*item);
                 return nlohmann::json();
             });
         }},
        {"text",
         [](AppState& s, Invoke& c) {
             ask(s, c, [&](MenuEntry& e) -> Result<nlohmann::json> {
                 if (!has_text(e)) return arg_error(c, "rid", "a " + e.kind + " has no text");
                 return nlohmann::json(e.text);
             });
         }},
        {"set_text",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable&, MenuEntry& e) -> Result<nlohmann::json> {
                 auto text = c.arg_string("text");
                 if (!text) return text.error();
                 if (!has_text(e)) return arg_error(c, "rid", "a " + e.kind + " has no text");
                 if (!is_valid_utf8(*text)) return arg_error(c, "text", "not valid UTF-8");
                 e.text = *text;
                 return nlohmann::json();
             });
         }},
        {"is_enabled", [](AppState& s, Invoke& c) { ask(s, c, [](MenuEntry& e) -> Result<nlohmann::json> { return nlohmann::json(e.enabled); }); }},
        {"set_enabled",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable&, MenuEntry& e) -> Result<nlohmann::json> {
                 auto enabled = c.arg_bool("enabled");
                 if (!enabled) return enabled.error();
                 e.enabled = *enabled;
                 return nlohmann::json();
             });
         }},
        {"is_checked",
         [](AppState& s, Invoke& c) {
             ask(s, c, [&](MenuEntry& e) -> Result<nlohmann::json> {
                 if (e.kind != "Check") return arg_error(c, "rid", "only a check entry is checked");
                 return nlohmann::json(e.checked);
             });
         }},
        {"set_checked",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable&, MenuEntry& e) -> Result<nlohmann::json> {
                 auto checked = c.arg_bool("checked");
                 if (!checked) return checked.error();
                 if (e.kind != "Check") return arg_error(c, "rid", "only a check entry is checked");
                 e.checked = *checked;
                 return nlohmann::json();
             });
         }},
        {"set_accelerator",
         [](AppState& s, Invoke& c) {
             change(s, c, [&](ResourceTable&, MenuEntry& e) -> Result<nlohmann::json> {
                 auto v = c.arg_json("accelerator");
                 if (!v) return v.error();
                 if (!(*v)->is_null() && !(*v)->is_string()) return arg_error(c, "accelerator", "expected a string or null");
                 if (e.is_container()) return arg_error(c, "rid", "a " + e.kind + " has no accelerator");
                 e.accelerator = (*v)->is_null() ? "" : (*v)->get<std::string>();
                 return nlohmann::json();
             });
         }},
        {"set_icon",
         [](AppState&, Invoke& c) { c.reject(not_supported(c, "menu entries with icons are not shown here").message); }},
        {"popup",
         [](AppState& s, Invoke& c) {
             auto target = target_arg(s, c);
             if (!target) return c.reject(target.error().message);
             if (target->resource->kind != "Menu" && target->resource->kind != "Submenu")
                 return c.reject(arg_error(c, "rid", "only a menu pops up").message);
             std::weak_ptr<AppState> app = s.shared_from_this();
             std::string label = c.window.label();
             auto menu = target->resource;
             auto nodes = render_menu(*menu);
             auto at = popup_position(s, c);
             if (!at) return c.reject(at.error().message);
             answer(c, with_calling_window(s, c, [&](NativeWindow& n) {
                 return n.popup_menu(std::move(nodes), *at, [app, label, menu](const std::string& id) {
                     auto a = app.lock();
                     auto entry = a ? a->find_window(label) : nullptr;
                     if (entry) menu_entry_chosen(*a, Window(entry), menu, id);
                 });
             }));
         }},
        {"set_as_window_menu",
         [](AppState& s, Invoke& c) {
             auto target = target_arg(s, c);
             if (!target) return c.reject(target.error().message);
             if (target->resource->kind != "Menu") return c.reject(arg_error(c, "rid", "only a menu is a menu bar").message);
             answer(c, bind_menu_bar(s, c, *target->table, target->resource, {c.window.label()}));
         }},
        // Where menus belong to windows, the application's menu is every window's menu bar.
        {"set_as_app_menu",
         [](AppState& s, Invoke& c) {
             auto target = target_arg(s, c);
             if (!target) return c.reject(target.error().message);
             if (target->resource->kind != "Menu") return c.reject(arg_error(c, "rid", "only a menu is a menu bar").message);
             std::vector<std::string> labels;
             for (const auto& w : c.app.webview_windows()) labels.push_back(w.label());
             answer(c, bind_menu_bar(s, c, *target->table, target->resource, std::move(labels)));
         }},
        // Menus of another platform's application menu bar: nothing to do where there is none.
        {"set_as_windows_menu_for_nsapp", [](AppState&, Invoke& c) { c.resolve(nullptr); }},
        {"set_as_help_menu_for_nsapp", [](AppState&, Invoke& c) { c.resolve(nullptr); }},
    };
    return commands;
}

Result<std::shared_ptr<MenuEntry>> menu_ref(const Invoke& call, ResourceTable& table, const nlohmann::json& ref,
                                            const char* name) {
    if (!ref.is_array() || ref.empty() || !ref[0].is_number_unsigned() || ref[0].get<std::uint64_t>() > UINT32_MAX)
        return arg_error(call, name, "expected a menu entry as [rid, kind]");
    auto rid = static_cast<ResourceId>(ref[0].get<std::uint64_t>());
    auto entry = table.get<MenuEntry>(rid);
    if (!entry) return resource_not_found(rid);
    return entry;
}

std::vector<MenuNode> render_menu(const MenuEntry& menu) {
    std::vector<MenuNode> out;
    for (const auto& e : menu.items) {
        MenuNode node;
        node.id = e->id;
        node.text = e->text;
        node.enabled = e->enabled;
        node.accelerator = e->accelerator;
        if (e->kind == "Check") {
            node.kind = MenuNode::Kind::Check;
            node.checked = e->checked;
        } else if (e->kind == "Submenu") {
            node.kind = MenuNode::Kind::Submenu;
            node.children = render_menu(*e);
        } else if (e->kind == "Predefined" && e->predefined == "Separator") {
            node.kind = MenuNode::Kind::Separator;
        }
        out.push_back(std::move(node));
    }
    return out;
}

namespace {

std::shared_ptr<MenuEntry> find_entry(const MenuEntry& menu, const std::string& id) {
    for (const auto& e : menu.items) {
        if (e->id == id && !e->is_container()) return e;
        if (auto found = find_entry(*e, id)) return found;
    }
    return nullptr;
}

void run_predefined(AppState& state, const Window& window, const std::string& name) {
    auto app = window.app_handle();
    if (name == "Minimize") (void)window.minimize();
    else if (name == "Maximize") (void)window.toggle_maximize();
    else if (name == "Fullscreen") {
        auto on = window.is_fullscreen();
        if (on) (void)window.set_fullscreen(!*on);
    } else if (name == "CloseWindow") (void)window.close();
    else if (name == "Quit") {
        if (!app.exit(0)) app.clean_up();
    } else if (auto entry = state.find_window(window.label()); entry && entry->native) {
        (void)entry->native->run_editing_command(name);
    }
}

}  // namespace

void menu_entry_chosen(AppState& state, const Window& owner, const std::shared_ptr<MenuEntry>& menu,
                       const std::string& id) {
    auto entry = find_entry(*menu, id);
    if (!entry || !entry->enabled) return;
    if (entry->kind == "Check") {
        entry->checked = !entry->checked;
        // The menu that was chosen from is still busy with the choice: it is built anew after.
        std::weak_ptr<AppState> app = state.shared_from_this();
        state.backend->post([app, label = owner.label()] {
            auto a = app.lock();
            auto e = a ? a->find_window(label) : nullptr;
            if (e) refresh_page_menus(*a, Window(e), e->resources);
        });
    }
    if (entry->handler) (void)Channel(owner, *entry->handler).send(entry->id);
    if (entry->kind == "Predefined") run_predefined(state, owner, entry->predefined);
}

void refresh_page_menus(AppState& state, const Window& owner, ResourceTable& table) {
    std::weak_ptr<AppState> app = state.shared_from_this();
    std::string page = owner.label();
    for (const auto& [rid, binding] : table.all<WindowMenuBinding>()) {
        auto menu = binding->menu;
        for (const auto& label : binding->labels) {
            auto entry = state.find_window(label);
            if (!entry || !entry->native) continue;
            (void)entry->native->set_menu_bar(render_menu(*menu), [app, page, menu](const std::string& id) {
                auto a = app.lock();
                auto e = a ? a->find_window(page) : nullptr;
                if (e) menu_entry_chosen(*a, Window(e), menu, id);
            });
        }
    }
    for (const auto& [rid, tray] : table.all<PageTray>())
        if (tray->native && tray->menu) (void)tray->native->set_menu(render_menu(*tray->menu));
}

}  // namespace detail
}  // namespace fw
