// The program with a probe for the end-to-end tests, started as the real one is. Additions:
// - a plugin "e2e-probe" that both windows may call: "scenario" names what the test page is
//   to do (E2E_SCENARIO), "bytes" answers raw bytes;
// - the windows follow a navigation to the test's page server on 127.0.0.1:47322, so that a
//   page of another origin can be put in the main window (the program's own windows never
//   leave their pages).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/core/forwarding_backend.hpp"
#include "framework/core/invoke.hpp"
#include "framework/core/spawn.hpp"
#include "src/lib/run.hpp"

namespace {

constexpr std::string_view kRemotePages = "http://127.0.0.1:47322/";

class Probe final : public fw::Plugin {
public:
    std::string name() const override { return "e2e-probe"; }

    bool invoke(fw::Invoke& call) override {
        if (call.command == "plugin:e2e-probe|scenario") {
            const char* scenario = std::getenv("E2E_SCENARIO");
            call.resolve(scenario ? scenario : "");
            return true;
        }
        if (call.command == "plugin:e2e-probe|bytes") {
            // Every byte value once, a NUL and an invalid UTF-8 sequence among them.
            std::string bytes;
            for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(255 - i));
            call.responder->respond(fw::InvokeResponse::raw(std::move(bytes)));
            return true;
        }
        return false;
    }
};

// The linked platform's backend, with its windows' navigation decisions widened to the page
// server.
class ProbeBackend final : public fw::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    fw::Result<std::unique_ptr<fw::NativeWindow>> create_window(const fw::WindowConfig& config,
                                                                const fw::WebViewSetup& setup,
                                                                fw::NativeWindowCallbacks callbacks) override {
        callbacks.navigation_requested = [decide = std::move(callbacks.navigation_requested)](
                                             const fw::NavigationRequest& request) {
            if (!request.new_window && request.url.starts_with(kRemotePages)) return true;
            return decide && decide(request);
        };
        return ForwardingBackend::create_window(config, setup, std::move(callbacks));
    }
};

}  // namespace

int main() {
    zorva::StartAdditions additions;
    additions.plugins.push_back(std::make_unique<Probe>());
    // The start-up would make new files private before it makes the backend; this backend is
    // made first.
    fw::make_new_files_private();
    auto backend = fw::create_default_backend();
    if (!backend) {
        std::fprintf(stderr, "%s\n", backend.error().message.c_str());
        return 1;
    }
    additions.backend = std::make_unique<ProbeBackend>(std::move(backend).value());
    additions.context = [](fw::Context& context) {
        zorva::grant_plugin_commands(context, "e2e-probe", {"scenario", "bytes"});
    };
    zorva::run(std::move(additions));
}
