// plugin:tray|…: tray icons a page makes, on the platform's tray facility as the program's own
// icon is, held as resources of the page: closing the resource removes the icon. A page reaches
// only its own icons, never the program's.
#include <algorithm>
#include <string>

#include "core_modules.hpp"
#include "files.hpp"
#include "image_decode.hpp"
#include "menu_model.hpp"
#include "utf8.hpp"

namespace fw {
namespace detail {
namespace {

// Upper limit for an icon given by path: 16 shifted left by 20 is 16,777,216 bytes, handed to
// read_small_file as its bound because the page chooses the path.
constexpr std::size_t kMaxIconFile = 16u << 20;

Error arg_error(const Invoke& call, const char* name, const std::string& why) {
    return make_error("invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why);
}

// A missing member, an explicit null and a value that is no object all give nullptr, so callers
// treat them alike as "not given". The pointer leads into `object` and is good only as long as
// that object lives and is not changed.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// An icon argument: the id of an image of the page, or the path of an image file.
Result<Image> icon_of(const Invoke& call, ResourceTable& table, const nlohmann::json& value) {
    // The range is tested before the cast, since narrowing to 32 bits would turn 4294967297 into 1
    // and pick another resource. Negative and fractional numbers fail the test as well and end at
    // the error below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) {
        auto id = static_cast<ResourceId>(value.get<std::uint64_t>());
        auto image = table.get<ImageResource>(id);
        if (!image) return resource_not_found(id);
        // The pixels are copied, so the page's image resource stays usable after the icon has
        // taken them.
        return image->image;
    }
    if (value.is_string()) {
        auto contents = read_small_file(value.get<std::string>(), kMaxIconFile);
        if (!contents) return make_error("failed to read the icon: " + contents.error().message);
        // `data` points into `contents`, which has to stay alive until decode_image has returned.
        const auto* data = reinterpret_cast<const std::uint8_t*>(contents->data());
        return decode_image({data, contents->size()});
    }
    return arg_error(call, "icon", "expected an image id or the path of an image file");
}

const char* button_name(MouseButton b) {
    switch (b) {
    case MouseButton::Left: return "Left";
    case MouseButton::Right: return "Right";
    default: return "Middle";
    }
}

// The icon's event as the page hears it.
nlohmann::json event_json(const std::string& id, const TrayIconEvent& event) {
    // The lambda is instantiated once for each alternative of the variant. TrayLeave is the one
    // left for the final else, so an alternative added to TrayIconEvent would be reported as
    // "Leave" until it gets a branch of its own.
    return std::visit(
        [&](const auto& e) -> nlohmann::json {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, TrayClick>)
                return {{"type", "Click"}, {"id", id}, {"button", button_name(e.button)},
                        {"buttonState", e.state == ButtonState::Up ? "Up" : "Down"}};
            else if constexpr (std::is_same_v<T, TrayDoubleClick>)
                return {{"type", "DoubleClick"}, {"id", id}, {"button", button_name(e.button)}};
            else if constexpr (std::is_same_v<T, TrayEnter>) return {{"type", "Enter"}, {"id", id}};
            else if constexpr (std::is_same_v<T, TrayMove>) return {{"type", "Move"}, {"id", id}};
            else return {{"type", "Leave"}, {"id", id}};
        },
        event);
}

// Searches the page's icons one by one for the id. On a miss the result is nullptr and `*rid` is
// left as it was, so a caller must look at the pointer before it uses the resource id.
std::shared_ptr<PageTray> tray_named(ResourceTable& table, const std::string& id, ResourceId* rid = nullptr) {
    for (const auto& [r, tray] : table.all<PageTray>())
        if (tray->id == id) {
            if (rid) *rid = r;
            return tray;
        }
    return nullptr;
}

using Target = PageResource<PageTray>;

// Common path of the commands that name an icon by its resource id: it finds the icon in the
// calling page's resources, then answers the call with the result of f. An icon whose native part
// is absent is reported as not found, which is why each f may dereference `resource->native`
// without a test.
template <typename F>
void on_tray(AppState& state, Invoke& call, F&& f) {
    auto target = page_resource_arg<PageTray>(state, call);
    if (!target) return call.reject(target.error().message);
    if (!target->resource->native) return call.reject(resource_not_found(*call.arg_u32("rid")).message);
    answer(call, f(*target));
}

// Runs f with the page's table and the id of its icon of the call's `id`, if it has one.
template <typename F>
void by_id(AppState& state, Invoke& call, F&& f) {
    auto id = call.arg_string("id");
    if (!id) return call.reject(id.error().message);
    auto table = page_resources(state, call);
    if (!table) return call.reject(table.error().message);
    // This 0 is only a starting value. Whether an icon was found is told by the pointer, and a
    // miss reaches f as an empty optional, not as resource 0.
    ResourceId rid = 0;
    bool found = tray_named(**table, *id, &rid) != nullptr;
    f(**table, found ? std::optional<ResourceId>(rid) : std::nullopt);
}

// Lets a string literal be a template argument, so that set_flag can take the argument's name at
// compile time. N counts the closing zero, 8 for "visible", so `value` is a complete C string.
template <std::size_t N>
struct Name {
    constexpr Name(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

// Sets a flag of the icon from the boolean argument of the name.
template <Name Arg, Result<void> (NativeTray::*Set)(bool)>
void set_flag(AppState& state, Invoke& call) {
    // The argument is read first, and a wrong one is answered without a task for the loop. Only
    // the call through the member pointer runs there, and its result becomes the answer.
    on_tray(state, call, [&](Target& t) -> Result<void> {
        auto on = call.arg_bool(Arg.value);
        if (!on) return on.error();
        return state.on_loop([&] { return ((*t.resource->native).*Set)(*on); });
    });
}

// A presentation hint of another platform's tray: the icon looks the same without it.
void no_effect(AppState& state, Invoke& call) {
    // The icon is still looked up, so a wrong resource id is rejected here as by the other
    // commands. The remaining arguments are not read.
    on_tray(state, call, [](Target&) -> Result<void> { return {}; });
}

// Runs on the loop thread, where "new" calls it. Every argument is checked before the native icon
// is made, so a bad one leaves nothing behind, and `rid` and `id` are written only on success.
Result<void> create(AppState& state, Invoke& call, ResourceTable& table, ResourceId* rid, std::string* id) {
    // This local copy keeps the pointers that member() returns valid to the end of the function.
    // Absent options count as an empty object, and null passes the next test because member()
    // finds nothing in it.
    const nlohmann::json options = call.args.contains("options") ? call.args["options"] : nlohmann::json::object();
    if (!options.is_object() && !options.is_null()) return arg_error(call, "options", "expected an object");
    TraySetup setup;
    auto tray = std::make_shared<PageTray>();
    if (const nlohmann::json* v = member(options, "id")) {
        // The type is tested first, because get_ref throws when the value is not a string.
        if (!v->is_string() || v->get_ref<const std::string&>().empty() || !is_valid_utf8(v->get<std::string>()))
            return arg_error(call, "id", "expected a non-empty string");
        tray->id = v->get<std::string>();
    } else {
        // One counter serves all pages, giving "page-tray-1", "page-tray-2" and so on. A page may
        // have chosen such a name itself, so generated ids go through the duplicate check below
        // too.
        static std::atomic<std::uint64_t> next{1};
        tray->id = "page-tray-" + std::to_string(next++);
    }
    // Only this page's table is searched: two pages may each have an icon of the same id.
    if (tray_named(table, tray->id)) return make_error("a tray icon with the id `" + tray->id + "` exists already");
    setup.id = tray->id;
    if (const nlohmann::json* v = member(options, "tooltip")) {
        if (!v->is_string() || !is_valid_utf8(v->get<std::string>())) return arg_error(call, "tooltip", "expected a string");
        setup.tooltip = v->get<std::string>();
    }
    if (const nlohmann::json* v = member(options, "icon")) {
        auto icon = icon_of(call, table, *v);
        if (!icon) return icon.error();
        setup.icon = std::move(icon).value();
    }
    if (const nlohmann::json* v = member(options, "menu")) {
        auto menu = menu_ref(call, table, *v, "menu");
        if (!menu) return menu.error();
        if ((*menu)->kind != "Menu") return arg_error(call, "menu", "expected a menu");
        // The entry is kept beside its rendered tree: the platform shows the tree, while a menu
        // event needs the entry to find what was chosen.
        tray->menu = *menu;
        setup.menu_tree = render_menu(*tray->menu);
    }
    // Both spellings are accepted and read in this order, so the second wins: true for
    // showMenuOnLeftClick with false for menuOnLeftClick gives false. With neither, the default of
    // TraySetup stays.
    for (const char* name : {"showMenuOnLeftClick", "menuOnLeftClick"})
        if (const nlohmann::json* v = member(options, name)) {
            if (!v->is_boolean()) return arg_error(call, name, "expected a boolean");
            setup.menu_on_left_click = v->get<bool>();
        }
    // Only the channel's id is stored. The channel itself is built anew for each event, with the
    // window found at that moment.
    if (call.args.contains("handler") && !call.args["handler"].is_null()) {
        auto channel = Channel::from_arg(call, "handler");
        if (!channel) return channel.error();
        tray->handler = channel->id();
    }

    // The tray owns the native icon, which is given the callbacks, so a strong pointer to the tray
    // in them could form a cycle and keep the icon after its resource is closed. The page is held
    // by its label and looked up per event; once the window is gone, its events are dropped.
    std::weak_ptr<AppState> app = state.shared_from_this();
    std::weak_ptr<PageTray> weak = tray;
    std::string page = call.window.label();
    NativeTrayCallbacks callbacks;
    callbacks.icon_event = [app, weak, page](const TrayIconEvent& event) {
        auto a = app.lock();
        auto t = weak.lock();
        auto e = a ? a->find_window(page) : nullptr;
        if (t && e && t->handler) (void)Channel(Window(e), *t->handler).send(event_json(t->id, event));
    };
    // The menu is read from the tray when the event comes, not captured here, so after set_menu a
    // chosen id is looked up in the new menu.
    callbacks.menu_event = [app, weak, page](const std::string& item) {
        auto a = app.lock();
        auto t = weak.lock();
        auto e = a ? a->find_window(page) : nullptr;
        if (t && e && t->menu) menu_entry_chosen(*a, Window(e), t->menu, item);
    };
    auto native = state.backend->create_tray(setup, std::move(callbacks));
    if (!native) return native.error();
    // From here the tray holds the native icon. If adding it to the table fails, the return drops
    // the last strong pointer to the tray, and the native handle goes with it.
    tray->native = std::move(native).value();
    auto added = table.add(tray);
    if (!added) return added.error();
    *rid = *added;
    *id = tray->id;
    return {};
}

}  // namespace

// The table is built on the first call and lives to the end of the process, so the returned
// reference stays valid.
const CoreCommandTable& tray_commands() {
    static const CoreCommandTable commands = {
        {"new",
         [](AppState& state, Invoke& call) {
             auto table = page_resources(state, call);
             if (!table) return call.reject(table.error().message);
             ResourceId rid = 0;
             std::string id;
             // The duplicate check, the creation and the adding form one task on the loop thread,
             // so two calls with the same id cannot both pass the check.
             auto made = state.on_loop([&] { return create(state, call, **table, &rid, &id); });
             if (!made) return call.reject(made.error().message);
             // The page gets both ids, for instance [7, "page-tray-1"], since the second may have
             // been generated.
             call.resolve(nlohmann::json::array({rid, id}));
         }},
        {"get_by_id",
         [](AppState& state, Invoke& call) {
             by_id(state, call, [&](ResourceTable&, std::optional<ResourceId> rid) {
                 // An unknown id is answered with null, not with an error.
                 call.resolve(rid ? nlohmann::json(*rid) : nlohmann::json());
             });
         }},
        {"remove_by_id",
         [](AppState& state, Invoke& call) {
             by_id(state, call, [&](ResourceTable& table, std::optional<ResourceId> rid) {
                 // Closing the resource removes the native icon, hence the loop thread. An id that
                 // names no icon is no error: the call resolves with null either way.
                 if (rid) state.on_loop([&] { table.close(*rid); });
                 call.resolve(nullptr);
             });
         }},
        {"set_icon",
         [](AppState& s, Invoke& c) {
             on_tray(s, c, [&](Target& t) -> Result<void> {
                 auto v = c.arg_json("icon");
                 if (!v) return v.error();
                 std::optional<Image> icon;
                 // With null the optional stays empty, and set_icon is given no image.
                 if (!(*v)->is_null()) {
                     auto image = icon_of(c, *t.table, **v);
                     if (!image) return image.error();
                     icon = std::move(image).value();
                 }
                 // The image has been read and decoded by now, so the task for the loop holds the
                 // native call alone.
                 return s.on_loop([&] { return t.resource->native->set_icon(std::move(icon)); });
             });
         }},
        {"set_menu",
         [](AppState& s, Invoke& c) {
             on_tray(s, c, [&](Target& t) -> Result<void> {
                 auto v = c.arg_json("menu");
                 if (!v) return v.error();
                 std::shared_ptr<MenuEntry> menu;
                 if (!(*v)->is_null()) {
                     auto m = menu_ref(c, *t.table, **v, "menu");
                     if (!m) return m.error();
                     if ((*m)->kind != "Menu") return arg_error(c, "menu", "expected a menu");
                     menu = *m;
                 }
                 // The native menu changes first, and FW_TRY returns if that fails, so the stored
                 // entry keeps matching the menu on show. A null argument sends an empty tree and
                 // then clears the entry, after which menu events find no menu and do nothing.
                 FW_TRY(s.on_loop([&] { return t.resource->native->set_menu(menu ? render_menu(*menu) : std::vector<MenuNode>{}); }));
                 t.resource->menu = std::move(menu);
                 return {};
             });
         }},
        {"set_tooltip",
         [](AppState& s, Invoke& c) {
             on_tray(s, c, [&](Target& t) -> Result<void> {
                 auto v = c.arg_json("tooltip");
                 if (!v) return v.error();
                 if (!(*v)->is_null() && !(*v)->is_string()) return arg_error(c, "tooltip", "expected a string or null");
                 // Null clears the tooltip by way of an empty text.
                 std::string tooltip = (*v)->is_null() ? "" : (*v)->get<std::string>();
                 return s.on_loop([&] { return t.resource->native->set_tooltip(tooltip); });
             });
         }},
        {"set_visible", set_flag<"visible", &NativeTray::set_visible>},
        {"set_show_menu_on_left_click", set_flag<"onLeft", &NativeTray::set_menu_on_left_click>},
        {"set_show_menu_on_right_click",
         [](AppState& s, Invoke& c) {
             on_tray(s, c, [&](Target&) -> Result<void> {
                 auto on = c.arg_bool("onRight");
                 if (!on) return on.error();
                 // Asking for the menu on a right click is granted with nothing to do, as the host
                 // does that already; only switching it off has to be refused.
                 if (!*on) return not_supported(c, "the tray host opens the menu on a right click itself");
                 return {};
             });
         }},
        {"show_menu",
         [](AppState& s, Invoke& c) {
             // The lookup comes first, so a wrong resource id is reported as such and not as an
             // unsupported command.
             on_tray(s, c, [&](Target&) -> Result<void> {
                 return not_supported(c, "the tray host opens the tray menu; an icon cannot open it");
             });
         }},
        // The tray shows no text beside its icon, and the hints below are another platform's.
        {"set_title", no_effect},
        {"set_temp_dir_path", no_effect},
        {"set_icon_as_template", no_effect},
        {"set_icon_with_as_template", no_effect},
        {"set_icon_templated", no_effect},
        {"set_native_icon", no_effect},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
