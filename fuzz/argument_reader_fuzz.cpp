// Reads every kind of argument out of arbitrary JSON text; errors are values, never crashes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/core/invoke.hpp"
#include "framework/core/json.hpp"
#include "framework/platform/headless/headless.hpp"
#include "framework/core/builder.hpp"

// Parses the input as JSON and reads five fixed names from it as string, u32, double and bool
// through one call object. The application behind that call is built and run once, on the first
// input, and shared by later ones. Text that doesn't parse ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static auto state = [] {
        auto [backend, ctl] = fw::headless::make_backend();
        auto builder = fw::Builder::create();
        builder.backend(std::move(backend));
        fw::Context context;
        fw::WindowConfig w;
        context.config.windows = {w};
        auto app = std::make_shared<fw::App>(std::move(builder.build(std::move(context)).value()));
        (void)app->run();
        return app;
    }();
    auto parsed = fw::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const nlohmann::json args = std::move(parsed).value();
    auto handle = state->handle();
    auto window = handle.webview_windows();
    // front() on an empty list would be undefined behaviour.
    if (window.empty()) return 0;
    fw::Invoke call{"fuzz", args, {}, false, window.front(), handle, std::make_shared<fw::Responder>(nullptr), {}, {}, nullptr};
    for (const char* name : {"key", "value", "count", "height", ""}) {
        auto s = call.arg_string(name);
        auto u = call.arg_u32(name);
        auto f = call.arg_f64(name);
        auto b = call.arg_bool(name);
        // A negative number must not read as u32: {"count":-1} has to make arg_u32("count") fail.
        // is_object() comes before the lookups because indexing an array or scalar by name throws.
        if (u && args.is_object() && args[name].is_number() && args[name].get<double>() < 0) __builtin_trap();
        (void)s;
        (void)f;
        (void)b;
    }
    return 0;
}
