// Start-up order, plugin events and start failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "framework/platform/headless/headless.hpp"
#include "src/lib/run.hpp"
#include "test_app.hpp"

namespace {

using Log = std::vector<std::string>;

// Writes each step it goes through, prefixed with its name, into a log that the test owns. Plugins
// sharing one log leave a single sequence, which shows their order relative to each other and to
// entries the test adds itself. The log must outlive the plugin, which keeps only a pointer to it.
class RecordingPlugin : public fw::Plugin {
public:
    RecordingPlugin(std::string name, Log* log, bool fail = false) : m_name(std::move(name)), m_log(log), m_fail(fail) {}
    std::string name() const override { return m_name; }
    fw::Result<void> initialize(const fw::AppHandle&, const nlohmann::json&) override {
        // Logged before the failure is returned, so an empty log proves that initialize was never
        // called.
        m_log->push_back(m_name + ":init");
        if (m_fail) return fw::make_error("cannot open its data file");
        return {};
    }
    void on_event(const fw::AppHandle& app, const fw::RunEvent& event) override {
        if (std::holds_alternative<fw::Ready>(event)) {
            // The suffix records whether the main window could already be found when Ready
            // arrived.
            m_log->push_back(m_name + ":ready" + (app.get_webview_window("main") ? "+main" : ""));
        } else if (auto* r = std::get_if<fw::ExitRequested>(&event)) {
            m_log->push_back(m_name + ":exit-requested " + std::to_string(r->code));
        } else {
            // Any event other than Ready and ExitRequested ends up here, so an additional kind of
            // event would show as a surplus ":exit" entry.
            m_log->push_back(m_name + ":exit");
        }
    }

private:
    std::string m_name;
    Log* m_log;
    bool m_fail;
};

TEST(Startup, RegistersTheEightPluginsInOrder) {
    auto builder = fw::Builder::create();
    zorva::register_plugins(builder);
    std::vector<std::string> names;
    for (const auto& p : builder.plugins()) names.push_back(p->name());
    EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "window-state", "opener", "http", "autostart",
                                               "deep-link", "updater", "process"}));
}

TEST(Startup, PluginsHearInitReadyAndExitInRegistrationOrder) {
    // Declared before the app and the builder, so it is destroyed after the plugins that point to
    // it.
    Log log;
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(std::make_unique<RecordingPlugin>("first", &log));
    builder.plugin(std::make_unique<RecordingPlugin>("second", &log));
    builder.setup([&](fw::App&) -> fw::Result<void> {
        log.push_back("setup");
        return {};
    });
    builder.backend(std::move(backend));
    auto app = builder.build(test::program_context());
    ASSERT_TRUE(app);
    // Separates the two phases: initialize runs within build(), while the setup hook and Ready
    // wait for run().
    log.push_back("built");
    auto handle = app->handle();
    // Runs inside the loop. The 7 must come back twice, as run()'s result and in each plugin's
    // exit-requested entry.
    ctl->set_body([&] { handle.exit(7); });
    EXPECT_EQ(app->run(), 7);
    EXPECT_EQ(log, (Log{"first:init", "second:init", "built", "setup", "first:ready+main", "second:ready+main",
                        "first:exit-requested 7", "second:exit-requested 7", "first:exit", "second:exit"}));
    // Both windows existed before the setup hook; the clean-up hides them.
    EXPECT_FALSE(ctl->window("main")->visible);
    // The backend's own log shows the windows created in this order, main before toast.
    EXPECT_EQ(ctl->log().front(), "main:create");
    EXPECT_EQ(ctl->log()[1], "toast:create");
}

// "window" is the name of a framework module, whose commands are keyed "plugin:window|...". The
// empty log shows that the name is refused before the plugin is initialized.
TEST(Startup, ReservedPluginNamesFailTheBuild) {
    auto builder = fw::Builder::create();
    Log log;
    builder.plugin(std::make_unique<RecordingPlugin>("window", &log));
    builder.backend(fw::headless::make_backend().first);
    auto app = builder.build(test::program_context());
    ASSERT_FALSE(app);
    EXPECT_NE(app.error().message.find("`window`"), std::string::npos);
    EXPECT_TRUE(log.empty());
}

// The plugins' files (made at the start, written at the exit) go to a folder of the test's, not
// the user's own.
void use_test_folders() {
    // mkdtemp needs the six trailing X and overwrites them in place, so folder then holds the real
    // path.
    std::string folder = testing::TempDir() + "startup-XXXXXX";
    if (!mkdtemp(folder.data())) return;
    // Must happen before zorva::run. The callers run inside EXPECT_EXIT, in a child process, so
    // the test runner's own environment stays unchanged.
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
}

[[noreturn]] void start_with_failing_plugin() {
    use_test_folders();
    Log log;
    zorva::StartAdditions additions;
    additions.plugins.push_back(std::make_unique<RecordingPlugin>("failing-test", &log, true));
    // Reaching the loop would end the process with 0, not 1.
    additions.backend = fw::headless::make_backend().first;
    zorva::run(std::move(additions));
}

[[noreturn]] void start_with_failing_window() {
    use_test_folders();
    zorva::StartAdditions additions;
    auto [backend, ctl] = fw::headless::make_backend();
    // Set through ctl before the backend is handed over, since run() creates the windows and does
    // not return.
    ctl->fail_window_creation("toast", "no visual for a transparent window");
    additions.backend = std::move(backend);
    zorva::run(std::move(additions));
}

[[noreturn]] void start_and_stop(int code) {
    use_test_folders();
    zorva::StartAdditions additions;
    auto [backend, ctl] = fw::headless::make_backend();
    // No app handle is available here, so the body ends the loop through the backend. The
    // init-capture copies the pointer into the lambda.
    ctl->set_body([ctl = ctl, code] { ctl->quit(code); });
    additions.backend = std::move(backend);
    zorva::run(std::move(additions));
}

using StartupDeathTest = testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others. The pattern is anchored
// at both ends, so this message must be all that the child writes to stderr.
TEST_F(StartupDeathTest, AFailingPluginEndsTheStartBeforeAnyWindow) {
    EXPECT_EXIT(start_with_failing_plugin(), testing::ExitedWithCode(1),
                "^không khởi động được Zorva ERP Desktop: failed to initialize plugin `failing-test`: cannot open "
                "its data file\n$");
}

// The exit code is 1 here as well; only the "Failed to setup app" text tells this failure from a
// plugin's.
TEST_F(StartupDeathTest, AWindowThatCannotBeCreatedFailsTheSetup) {
    EXPECT_EXIT(start_with_failing_window(), testing::ExitedWithCode(1),
                "^Failed to setup app: no visual for a transparent window\n$");
}

TEST_F(StartupDeathTest, TheLoopsExitCodeEndsTheProcess) {
    // Each statement gets its own child process. Together, 0 and 42 show that the code is passed
    // through and not fixed.
    EXPECT_EXIT(start_and_stop(0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(start_and_stop(42), testing::ExitedWithCode(42), "");
}

}  // namespace
