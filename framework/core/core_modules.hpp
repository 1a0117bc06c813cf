// Internal: the command tables of the framework's own modules, each in its module's file, and
// the shared pieces of their answers.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app_state.hpp"
#include "invoke.hpp"
#include "result.hpp"

namespace fw::detail {

struct AppState;

using CoreCommand = std::function<void(AppState&, Invoke&)>;
using CoreCommandTable = std::map<std::string, CoreCommand, std::less<>>;

const CoreCommandTable& path_commands();       // path_commands.cpp
const CoreCommandTable& image_commands();      // image_commands.cpp
const CoreCommandTable& resources_commands();  // resources.cpp
const CoreCommandTable& window_commands();     // window_commands.cpp
const CoreCommandTable& webview_commands();    // webview_commands.cpp
const CoreCommandTable& menu_commands();       // menu_commands.cpp
const CoreCommandTable& tray_commands();       // tray_commands.cpp

// The app module's answers beyond its identity (app_commands.cpp).
void app_bundle_type(AppState& state, Invoke& call);
void app_register_listener(AppState& state, Invoke& call);
void app_remove_listener(AppState& state, Invoke& call);

// Runs f with the calling window's native window on the loop thread; "window not found" once
// the window is gone.
template <typename F>
auto with_calling_window(AppState& state, const Invoke& call, F&& f)
    -> decltype(f(std::declval<NativeWindow&>())) {
    using R = decltype(f(std::declval<NativeWindow&>()));
    auto entry = state.find_window(call.window.label());
    if (!entry) return make_error("window not found");
    return state.on_loop([&]() -> R {
        if (!entry->native) return make_error("window not found");
        return f(*entry->native);
    });
}

// The error of a command whose effect cannot happen on this platform.
inline Error not_supported(const Invoke& call, const std::string& reason) {
    return make_error(call.command + " is not supported on this platform: " + reason);
}

// Answers the call with the value, or rejects it with the error.
template <typename T>
void answer(Invoke& call, Result<T> result) {
    if (!result) return call.reject(result.error().message);
    if constexpr (std::is_same_v<T, void>) call.resolve(nullptr);
    else call.resolve(std::move(result).value());
}

}  // namespace fw::detail
