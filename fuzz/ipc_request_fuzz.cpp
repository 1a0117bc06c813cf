// Feeds arbitrary IPC requests (command, origin, key, content type, body) through the real
// request handling of an application on the headless backend.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/acl.hpp"
#include "config/windows.hpp"
#include "framework/core/acl.hpp"
#include "framework/core/builder.hpp"
#include "framework/platform/headless/headless.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/main_window.hpp"

namespace {

struct Harness {
    fw::headless::HeadlessBackend* ctl = nullptr;
    std::optional<fw::App> app;
    std::string key;

    Harness() {
        auto [backend, c] = fw::headless::make_backend();
        ctl = c;
        auto builder = fw::Builder::create();
        builder.invoke_handler(zorva::invoke_handler);
        builder.on_window_event(zorva::on_window_event);
        builder.backend(std::move(backend));
        fw::Context context;
        context.config.identifier = "vn.zorvatech.erp";
        context.config.windows = zorva::config::windows();
        context.acl = std::make_shared<const fw::AccessControl>(zorva::config::access_control());
        key = builder.invoke_key();
        app.emplace(std::move(builder.build(std::move(context)).value()));
        // Create the windows; the loop then returns at once.
        (void)app->run();
    }
};

// Splits the input at NUL bytes into the request's parts.
std::string take(const std::uint8_t*& data, size_t& size) {
    std::string part;
    while (size > 0) {
        char c = static_cast<char>(*data++);
        --size;
        if (c == '\0') break;
        part += c;
    }
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) return 0;
    const std::uint8_t flags = *data++;
    --size;
    fw::IpcRequest request;
    request.command = take(data, size);
    std::string origin = take(data, size);
    request.origin = (flags & 1) ? "app://localhost" : origin;
    request.page_url = origin;
    if (flags & 2) request.headers.push_back({"X-Ipc-Key", harness.key});
    else request.headers.push_back({"x-ipc-key", take(data, size)});
    request.headers.push_back({"Content-Type", (flags & 4) ? "application/octet-stream" : "application/json"});
    request.body.assign(reinterpret_cast<const char*>(data), size);
    const std::string label = (flags & 8) ? "toast" : "main";
    int answers = 0;
    harness.ctl->handlers().ipc(label, std::move(request), [&](fw::HttpResponse) { ++answers; });
    if (answers != 1) __builtin_trap();  // every request is answered exactly once
    return 0;
}
