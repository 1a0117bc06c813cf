// Feeds arbitrary IPC requests (command, origin, key, content type, body) through the real
// request handling of an application on the headless backend.
//
// Flag 16 makes the request an event emitted by the main window's page, with the rest of the
// input as the payload's JSON text: the payload is parsed, copied and written into a script for
// every window's page. What a page then gets must read back as the payload.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/acl.hpp"
#include "config/windows.hpp"
#include "framework/core/acl.hpp"
#include "framework/core/builder.hpp"
#include "framework/core/json.hpp"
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

// The payload of the event script a page was sent last: the JSON text between the event's name
// and the closing parenthesis.
std::optional<nlohmann::json> sent_payload(const std::vector<std::string>& scripts) {
    static const std::string head = "\"fuzz\",";
    if (scripts.empty()) return std::nullopt;
    const std::string& script = scripts.back();
    auto at = script.find(head);
    if (at == std::string::npos || script.back() != ')') return std::nullopt;
    auto start = at + head.size();
    auto payload = fw::parse_json(std::string_view(script).substr(start, script.size() - start - 1));
    if (!payload) return std::nullopt;
    return std::move(payload).value();
}

void emit_payload(Harness& harness, const std::uint8_t* data, size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    fw::IpcRequest request;
    request.command = "plugin:event|emit";
    request.origin = "app://localhost";
    request.headers.push_back({"X-Ipc-Key", harness.key});
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = "{\"event\":\"fuzz\",\"payload\":" + payload + "}";
    auto* main = harness.ctl->window("main");
    auto* toast = harness.ctl->window("toast");
    main->scripts.clear();
    toast->scripts.clear();
    int status = 0, answers = 0;
    harness.ctl->handlers().ipc("main", request, [&](fw::HttpResponse r) {
        status = r.status;
        ++answers;
    });
    if (answers != 1) __builtin_trap();
    // A body that parses within the depth bound is an event for both pages; any other is refused.
    // (A payload text may also close the payload early and name another event.)
    auto expected = fw::parse_json(request.body);
    if (!expected) {
        if (status != 400) __builtin_trap();
        return;
    }
    if (expected->value("event", nlohmann::json()) != "fuzz") return;
    if (status != 200) __builtin_trap();
    for (auto* window : {main, toast}) {
        auto sent = sent_payload(window->scripts);
        if (!sent || *sent != expected->at("payload")) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static Harness harness;
    // Each run also starts from the payloads at and past the depth bound, so that short runs
    // reach the refusal and the deepest copy and dump.
    static const bool seeded = [] {
        auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
        for (const std::string& payload : {std::string("null"), std::string("{\"a\":[\"\\u2028\\u00e9\",-0.0,1e308]}"),
                                           nested(127), nested(128), nested(100000)})
            emit_payload(harness, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
        return true;
    }();
    (void)seeded;
    if (size == 0) return 0;
    const std::uint8_t flags = *data++;
    --size;
    if (flags & 16) {
        emit_payload(harness, data, size);
        return 0;
    }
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
