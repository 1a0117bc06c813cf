/*
 * Puts a hook and a stopwatch between the engine and the framework's IPC handler, and supplies the
 * echo plugin that the benchmark page calls. Each request goes to the hook first and reaches the
 * framework only if the hook declines it; either way the time spent is added to a table shared by
 * the whole process. The echo plugin prints that table when the page reports that it is done, then
 * ends the program. For its commands to pass the access check, grant_echo() has to be applied to
 * the context as well.
 */
#include "support.hpp"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>

#include "framework/core/acl.hpp"
#include "framework/core/forwarding_backend.hpp"
#include "framework/core/invoke.hpp"

namespace bench {
namespace {

// The time the native side spends on each command's requests, from the engine's hand-over to
// the answer handed back (every command answered here answers before it returns).
std::map<std::string, std::pair<long, double>>& native_time() {
    // Maps a command to its request count and its total microseconds. The wrapped handler writes
    // it and the "bench-done" listener reads it without a lock, so the two must not overlap on
    // different threads.
    static std::map<std::string, std::pair<long, double>> spent;
    return spent;
}

class HookedBackend final : public fw::ForwardingBackend {
public:
    HookedBackend(std::unique_ptr<fw::Backend> inner, IpcHook hook)
        : fw::ForwardingBackend(std::move(inner)), m_hook(std::move(hook)) {}

    void set_handlers(fw::BackendHandlers handlers) override {
        // The original handler is moved into the wrapper that replaces it, and the hook is copied,
        // so the wrapper does not depend on this object's members.
        handlers.ipc = [ipc = std::move(handlers.ipc), hook = m_hook](const std::string& label, fw::IpcRequest request,
                                                                      std::function<void(fw::HttpResponse)> respond) {
            auto start = std::chrono::steady_clock::now();
            // Copied now because the request may be moved away on the next line, while the name is
            // still needed as the table's key.
            std::string command = request.command;
            // The hook sees both by const reference, so after it returns false they are intact and
            // can be moved on.
            if (!hook(label, request, respond)) ipc(label, std::move(request), std::move(respond));
            auto& spent = native_time()[command];
            spent.first += 1;
            spent.second += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        };
        fw::ForwardingBackend::set_handlers(std::move(handlers));
    }

private:
    IpcHook m_hook;
};

class EchoPlugin final : public fw::Plugin {
    static void print(const nlohmann::json& text) {
        if (text.is_string()) std::fputs(text.get<std::string>().c_str(), stdout);
        std::fflush(stdout);
    }

public:
    std::string name() const override { return "bench"; }

    fw::Result<void> initialize(const fw::AppHandle& app, const nlohmann::json&) override {
        // A copy for the listener, which runs after this call has returned and the parameter is
        // gone.
        fw::AppHandle handle = app;
        app.listen("bench-note", [](const fw::Event& event) { print(event.payload); });
        app.listen("bench-done", [handle](const fw::Event& event) mutable {
            print(event.payload);
            std::printf("native time per request (engine's hand-over to the answer):\n");
            // Prints the mean: 90 us over 3 requests shows as 30.0. The divisor is at least 1,
            // because an entry is counted as soon as it is created.
            for (const auto& [command, spent] : native_time())
                std::printf("  %-26s %9.1f us over %ld requests\n", command.c_str(), spent.second / spent.first, spent.first);
            handle.exit(0);
        });
        return {};
    }

    bool invoke(fw::Invoke& call) override {
        if (call.command == "plugin:bench|echo") {
            auto value = call.arg_json("value");
            if (!value) call.reject(value.error().message);
            else call.resolve(**value);
            return true;
        }
        if (call.command == "plugin:bench|echo_raw") {
            // The bytes are moved straight into the answer, with no JSON parsing and no copy of
            // the payload.
            call.responder->respond(fw::InvokeResponse::raw(std::move(call.raw_body)));
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<fw::Backend> hooked_backend(IpcHook hook) {
    // Failure ends the process with status 1, so callers need not check for a null backend.
    auto inner = fw::create_default_backend();
    if (!inner) {
        std::fprintf(stderr, "%s\n", inner.error().message.c_str());
        std::exit(1);
    }
    return std::make_unique<HookedBackend>(std::move(inner).value(), std::move(hook));
}

bool bare_echo(const std::string&, const fw::IpcRequest& request, const std::function<void(fw::HttpResponse)>& respond) {
    if (request.command == "__floor__") {
        respond(fw::HttpResponse{200, "application/json", {}, "null"});
        return true;
    }
    if (request.command == "__echo__") {
        respond(fw::HttpResponse{200, request.content_type.empty() ? "application/json" : request.content_type, {},
                                 request.body});
        return true;
    }
    return false;
}

std::unique_ptr<fw::Plugin> echo_plugin() { return std::make_unique<EchoPlugin>(); }

void grant_echo(fw::Context& context) {
    // Edits a copy and then swaps the pointer, so other holders of the old list see no change.
    auto acl = std::make_shared<fw::AccessControl>(*context.acl);
    for (const char* command : {"echo", "echo_raw"}) {
        // Creates the entry or extends an existing one: "plugin:bench|echo" gains one grant for
        // "main" and one for "toast".
        auto& grants = acl->allowed_commands[std::string("plugin:bench|") + command];
        for (const char* label : {"main", "toast"}) {
            fw::CommandGrant grant;
            grant.windows.push_back(fw::WildcardPattern::compile(label));
            grants.push_back(std::move(grant));
        }
    }
    context.acl = std::move(acl);
}

double since_start_ms() {
    // Fixed at the first call, so without BENCH_START_US an early call is needed to count from the
    // program's start. With it, a start of 5000000 and a current time of 5120000 give 120.0 ms.
    static const gint64 start = [] {
        const char* given = std::getenv("BENCH_START_US");
        return given ? static_cast<gint64>(std::strtoll(given, nullptr, 10)) : g_get_real_time();
    }();
    return static_cast<double>(g_get_real_time() - start) / 1000.0;
}

}  // namespace bench
