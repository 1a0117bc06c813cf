// IPC round trip from a page in the real engine: a trivial granted command against the floor,
// a bare handler on the same transport that answers without key check, access check or JSON.
// Run under a display: bench/run-ipc-roundtrip (or scripts/bench).
#include <cstdio>
#include <memory>

#include "config/context.hpp"
#include "config/embedded.hpp"
#include "framework/core/builder.hpp"
#include "src/lib/commands.hpp"
#include "src/lib/main_window.hpp"

namespace {

// The platform's backend with the floor handler put in front of the framework's IPC handling.
class FloorBackend final : public fw::Backend {
public:
    // Takes sole ownership of the platform backend. The other overrides call it without a null
    // test, so `inner` must not be null.
    explicit FloorBackend(std::unique_ptr<fw::Backend> inner) : m_inner(std::move(inner)) {}
    void set_handlers(fw::BackendHandlers handlers) override {
        // The framework's handler is moved out before handlers.ipc is overwritten. The new lambda
        // holds its own copy, so forwarding still works once `handlers` has been moved on to the
        // inner backend.
        auto ipc = std::move(handlers.ipc);
        handlers.ipc = [ipc](const std::string& label, fw::IpcRequest request,
                             std::function<void(fw::HttpResponse)> respond) {
            if (request.command == "__floor__") {
                // The floor command is answered on the spot with the JSON text null. The return
                // after it keeps the request from also reaching the framework's handler, which
                // would use `respond` a second time.
                respond(fw::HttpResponse{200, "application/json", {}, "null"});
                return;
            }
            ipc(label, std::move(request), std::move(respond));
        };
        m_inner->set_handlers(std::move(handlers));
    }
    fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowConfig& c, const fw::WebViewSetup& s,
                                                                fw::NativeWindowCallbacks cb) override {
        return m_inner->create_window(c, s, std::move(cb));
    }
    int run(std::function<void()> on_start) override { return m_inner->run(std::move(on_start)); }
    void quit(int code) override { m_inner->quit(code); }
    void post(std::function<void()> task) override { m_inner->post(std::move(task)); }
    bool on_loop_thread() const override { return m_inner->on_loop_thread(); }
    fw::Result<std::optional<fw::Monitor>> primary_monitor() override { return m_inner->primary_monitor(); }
    void set_default_icon(const fw::Image& icon) override { m_inner->set_default_icon(icon); }

private:
    std::unique_ptr<fw::Backend> m_inner;
};

// Expects `r` to hold all three figures: operator[] on a const JSON object does not insert a
// missing key, so an absent one is a broken precondition and not a zero.
void print(const char* name, const nlohmann::json& r) {
    // The times arrive in milliseconds and are printed in microseconds: a median_ms of 0.25 is
    // shown as 250.0 us.
    std::printf("%-22s %9.1f calls/s   median %7.1f us (of batches)   mean %7.1f us\n", name, r["calls_per_s"].get<double>(),
                r["median_ms"].get<double>() * 1000, r["per_call_ms"].get<double>() * 1000);
}

}  // namespace

int main() {
    auto inner = fw::create_default_backend();
    if (!inner) {
        std::fprintf(stderr, "%s\n", inner.error().message.c_str());
        return 1;
    }
    auto builder = fw::Builder::create();
    builder.invoke_handler(zorva::invoke_handler);
    builder.on_window_event(zorva::on_window_event);
    // The wrapper takes over the backend checked above, so `inner` is spent after this line.
    builder.backend(std::make_unique<FloorBackend>(std::move(inner).value()));
    auto app = builder.build(zorva::config::build_app_context(zorva::config::embedded_ui()));
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().message.c_str());
        return 1;
    }
    auto handle = app->handle();
    // Starts as failure, so a run that ends without a bench-result event exits with 1. The
    // listener writes to it by reference, which holds because main's frame outlives app->run().
    int status = 1;
    handle.listen("bench-result", [&](const fw::Event& e) {
        const auto& r = e.payload;
        std::printf("IPC round trip, %d calls each, from a page of the main window\n", r["n"].get<int>());
        print("floor (bare handler)", r["floor"]);
        print("device_name", r["command"]);
        print("floor again", r["floor2"]);
        // The floor is taken twice and the lower figure is the divisor, which gives the stricter
        // ratio. With floors of 0.20 and 0.25 ms and a command at 0.24 ms, the ratio is 0.24 /
        // 0.20 = 1.20x.
        double floor = std::min(r["floor"]["per_call_ms"].get<double>(), r["floor2"]["per_call_ms"].get<double>());
        double ratio = r["command"]["per_call_ms"].get<double>() / floor;
        std::printf("ratio to the floor (time per call): %.2fx (target <= 1.25x)\n", ratio);
        status = 0;
        handle.exit(0);
    });
    (void)app->run();
    return status;
}
