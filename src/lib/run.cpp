/*
 * Carries the program from its name to its exit code. run() sets the program name, fills a builder
 * with plugins and hooks, has the context built on a separate thread, lets the additions change
 * that context, and then moves it into the application whose loop it runs. The order matters,
 * because a change to the context after build() would come too late. Failures and the normal end
 * both leave through _exit, so output is flushed by hand first.
 */
#include "run.hpp"

#include <glib.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "../../config/context.hpp"
#include "../../config/embedded.hpp"
#include "../../config/identity.hpp"
#include "../../framework/core/acl.hpp"
#include "../../framework/plugins/plugins.hpp"
#include "commands.hpp"
#include "main_window.hpp"
#include "second_instance.hpp"
#include "setup.hpp"

namespace zorva {
namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

// _exit runs no exit handlers or static destructors, so this may be called from the context thread
// while the main thread waits in its join.
[[noreturn]] void fail(const std::string& message) {
    std::fputs(message.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    _exit(1);
}

// What the context thread is given and where it leaves its result.
struct ContextClosure {
    fw::EmbeddedAssets assets;
    std::optional<fw::Context> result;
};

// An exception that left a thread's start function would terminate the process without the
// message, so it is turned into fail() here.
void* build_context_thread(void* arg) {
    auto* closure = static_cast<ContextClosure*>(arg);
    try {
        closure->result = config::build_app_context(std::move(closure->assets));
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return nullptr;
}

// The closure lives in this frame and the thread writes into it, so the join must come before the
// return. A failed build ends the process, hence result is set once the join is over.
fw::Context build_context_on_thread() {
    ContextClosure closure{config::embedded_ui(), std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, &build_context_thread, &closure);
    pthread_attr_destroy(&attr);
    // The pthread calls return their error code and do not set errno, so rc is what strerror gets.
    if (rc != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    return std::move(*closure.result);
}

}  // namespace

void register_plugins(fw::Builder& builder) {
    builder.plugin(fw::plugins::single_instance(on_second_instance));
    fw::plugins::WindowStateOptions state;
    state.denylist = {"toast"};
    state.skip_initial_state = {};
    state.state_flags = 47;
    state.filename = ".window-state.json";
    builder.plugin(fw::plugins::window_state(std::move(state)));
    builder.plugin(fw::plugins::opener());
    builder.plugin(fw::plugins::http());
    builder.plugin(fw::plugins::autostart({}));
    builder.plugin(fw::plugins::deep_link());
    builder.plugin(fw::plugins::updater());
    builder.plugin(fw::plugins::process());
}

void run() { run(StartAdditions{}); }

void grant_plugin_commands(fw::Context& context, std::string_view plugin, std::initializer_list<const char*> commands) {
    // The grants go into a copy that replaces the context's list only when complete; grants
    // already there for a command are kept and added to.
    auto acl = std::make_shared<fw::AccessControl>(*context.acl);
    for (const char* command : commands) {
        auto& grants = acl->allowed_commands["plugin:" + std::string(plugin) + "|" + command];
        for (const char* label : {"main", "toast"}) {
            fw::CommandGrant grant;
            grant.windows.push_back(fw::WildcardPattern::compile(label));
            grants.push_back(std::move(grant));
        }
    }
    context.acl = std::move(acl);
}

void run(StartAdditions additions) {
    // The windows' WM_CLASS comes from the program name, which GLib would otherwise take from
    // however the executable was started; the installed desktop entry's StartupWMClass names it.
    g_set_prgname(std::string(config::kMainBinaryName).c_str());
    auto builder = fw::Builder::create();
    register_plugins(builder);
    for (auto& plugin : additions.plugins) builder.plugin(std::move(plugin));
    builder.invoke_handler(invoke_handler);
    builder.setup(setup);
    builder.on_window_event(on_window_event);
    if (additions.backend) builder.backend(std::move(additions.backend));

    fw::Context context = build_context_on_thread();
    if (additions.context) additions.context(context);

    auto app = builder.build(std::move(context));
    if (!app) fail("không khởi động được Zorva ERP Desktop: " + app.error().message);
    int code = app->run();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

}  // namespace zorva
