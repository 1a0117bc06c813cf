/*
 * Carries out the program's commands on an fw::Invoke. The dispatcher picks a handler by name; the
 * handler reads its arguments, does its work and then resolves or rejects the call. A failed
 * argument or operation is rejected with the error's own message and ends the handler at once, so
 * no call is answered twice. The secret commands share the default credential store and pass it
 * the application's identifier along with the key.
 */
#include "commands.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "../../framework/core/utf8.hpp"
#include "credential_store.hpp"
#include "main_window.hpp"
#include "secret_store.hpp"
#include "toast_layout.hpp"

namespace zorva {
namespace {

// The tooltip and title texts of set_tray_unread.
std::string tray_tooltip(std::uint32_t count) {
    if (count == 0) return "Zorva ERP";
    return "Zorva ERP (" + std::to_string(count) + " thông báo chưa đọc)";
}

std::string window_title(std::uint32_t count) {
    // Zero drops the counter altogether, while 3 gives "(3) Zorva ERP".
    if (count == 0) return "Zorva ERP";
    return "(" + std::to_string(count) + ") Zorva ERP";
}

void device_name(fw::Invoke& call) {
    const char* name = std::getenv("COMPUTERNAME");
    // The null test must come first, as getenv returns null for an unset variable. A name that is
    // not valid UTF-8 also falls back to "Windows".
    std::string value = name && fw::is_valid_utf8(name) ? name : "Windows";
    call.resolve("Zorva ERP Desktop – " + value);
}

void show_window(fw::Invoke& call) {
    show_main_window(call.app);
    call.resolve(nullptr);
}

void set_tray_unread(fw::Invoke& call) {
    auto count = call.arg_u32("count");
    if (!count) return call.reject(count.error().message);
    // A missing tray or window is skipped and the setters' results are dropped, so once the count
    // is read the command always resolves.
    if (auto tray = call.app.tray_by_id("main-tray")) (void)tray->set_tooltip(tray_tooltip(*count));
    if (auto main = call.app.get_webview_window("main")) (void)main->set_title(window_title(*count));
    call.resolve(nullptr);
}

// Returns a reference into the application's configuration, not a copy, so it must not outlive
// that configuration.
const std::string& identifier(const fw::Invoke& call) { return call.app.config().identifier; }

void secret_get_command(fw::Invoke& call) {
    auto key = call.arg_string("key");
    if (!key) return call.reject(key.error().message);
    auto value = secret_get(default_credential_store(), identifier(call), *key);
    if (!value) return call.reject(value.error().message);
    // There are two layers here: a failed read was rejected above, while a successful read that
    // holds no secret resolves to JSON null.
    call.resolve(*value ? nlohmann::json(**value) : nlohmann::json());
}

void secret_set_command(fw::Invoke& call) {
    auto key = call.arg_string("key");
    if (!key) return call.reject(key.error().message);
    // Both arguments are read before the store is touched, so a bad value changes nothing.
    auto value = call.arg_string("value");
    if (!value) return call.reject(value.error().message);
    auto result = secret_set(default_credential_store(), identifier(call), *key, *value);
    if (!result) return call.reject(result.error().message);
    call.resolve(nullptr);
}

void secret_delete_command(fw::Invoke& call) {
    auto key = call.arg_string("key");
    if (!key) return call.reject(key.error().message);
    auto result = secret_delete(default_credential_store(), identifier(call), *key);
    if (!result) return call.reject(result.error().message);
    call.resolve(nullptr);
}

void toast_layout_command(fw::Invoke& call) {
    auto height = call.arg_f64("height");
    if (!height) return call.reject(height.error().message);
    auto result = toast_layout(call.app, *height);
    if (!result) return call.reject(result.error().message);
    call.resolve(nullptr);
}

}  // namespace

bool invoke_handler(fw::Invoke& call) {
    const std::string_view name = call.command;
    // Sorting by length first leaves at most two comparisons per call. A new command must go under
    // the case for its exact length, such as 11 for "show_window", or it will never match.
    switch (name.size()) {
    case 10:
        // The comma runs the void handler and then yields true, which means the command was
        // recognised, even if the handler rejected the call.
        if (name == "secret_get") return secret_get_command(call), true;
        if (name == "secret_set") return secret_set_command(call), true;
        return false;
    case 11:
        if (name == "device_name") return device_name(call), true;
        if (name == "show_window") return show_window(call), true;
        return false;
    case 12:
        if (name == "toast_layout") return toast_layout_command(call), true;
        return false;
    case 13:
        if (name == "secret_delete") return secret_delete_command(call), true;
        return false;
    case 15:
        if (name == "set_tray_unread") return set_tray_unread(call), true;
        return false;
    default:
        return false;
    }
}

}  // namespace zorva
