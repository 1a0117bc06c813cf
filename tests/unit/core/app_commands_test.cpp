// The app module's answers through the pages' IPC road: how the program was installed, that it
// has several windows, and application-level listeners that reach the page that registered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/core/bundle_type.hpp"
#include "unit/shell/test_app.hpp"

namespace {

// Asks the app module's commands as a page would, through test::ipc(), and checks the status and
// JSON that come back. The package lookup is tested without a running app: installed_bundle_type()
// gets a path and a folder of list files written for the test. Listeners are tested as a round
// trip: pages register channels, the app notifies an event, and the scripts recorded by the
// headless windows show who heard it. Those scripts pile up, so they are cleared before a step
// that counts them.
TEST(AppCommands, AnswersOfBothWindows) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const char* label : {"main", "toast"}) {
            auto multiple = test::ipc(ctl, label, "plugin:app|supports_multiple_windows");
            EXPECT_EQ(multiple.status, 200);
            EXPECT_EQ(multiple.value, true);
            // The test program runs from its build folder, not from a package.
            auto bundle = test::ipc(ctl, label, "plugin:app|bundle_type");
            EXPECT_EQ(bundle.status, 200);
            EXPECT_TRUE(bundle.value.is_null()) << bundle.raw;
        }
    });
}

TEST(AppCommands, TheBundleTypeIsDebWhenThePackageDatabaseListsTheExecutable) {
    std::string templ = testing::TempDir() + "dpkg-info-XXXXXX";
    // mkdtemp() replaces the X's in the string's own buffer, so templ names the new folder only
    // after this call and info must be copied afterwards.
    ASSERT_TRUE(mkdtemp(templ.data()));
    const std::string info = templ;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the lookup reads it. The architecture suffix in the name must not keep the list from
    // being read.
    std::ofstream(info + "/libfoo1:amd64.list") << "/.\n/usr\n/usr/lib\n/usr/lib/libfoo.so.1\n";
    std::ofstream(info + "/app.list") << "/.\n/usr\n/usr/bin\n/usr/bin/erp-desktop\n/usr/local/bin/erp-desktop\n"
                                         "/opt/erp/bin/erp";
    // The second line is a full path just as a list would hold it, so only the file's name can
    // keep it out of the answer.
    std::ofstream(info + "/app.md5sums") << "d41d8cd98f00b204e9800998ecf8427e  usr/bin/other\n/usr/bin/other\n";
    struct Case {
        const char* executable;
        std::optional<std::string> type;
    };
    // Whole lines must match: `/usr/bin/erp` is the start of a listed path, and
    // `/usr/bin/erp-desktop-2` starts with one. `/usr/local/bin/erp-desktop` does stand in
    // app.list and still gets no type, so the folder rule outweighs the list.
    const Case cases[] = {
        {"/usr/bin/erp-desktop", "deb"},
        {"/opt/erp/bin/erp", "deb"},  // the last line, without a newline
        {"/usr/lib/libfoo.so.1", "deb"},
        {"/usr/bin/erp", std::nullopt},  // a prefix of a listed file
        {"/usr/bin/erp-desktop-2", std::nullopt},
        {"/usr/bin/other", std::nullopt},  // only in a file that is not a file list
        {"/usr/local/bin/erp-desktop", std::nullopt},  // never a package's folder
        {"/home/u/build/erp-desktop", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::installed_bundle_type(c.executable, info), c.type) << c.executable;
    // A missing database folder means no type, even for a path found above.
    EXPECT_EQ(fw::installed_bundle_type("/usr/bin/erp-desktop", info + "/missing"), std::nullopt);
    std::filesystem::remove_all(info);
}

TEST(AppCommands, ApplicationEventsReachThePagesThatListen) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        auto reg = [&](const std::string& label, const nlohmann::json& args) {
            return test::ipc(ctl, label, "plugin:app|register_listener", args);
        };
        auto remove = [&](const std::string& label, const nlohmann::json& args) {
            return test::ipc(ctl, label, "plugin:app|remove_listener", args);
        };
        EXPECT_EQ(reg("main", {{"event", "back-button"}, {"handler", "__CHANNEL__:5"}}).status, 200);
        EXPECT_EQ(reg("main", {{"event", "back-button"}, {"handler", "__CHANNEL__:5"}}).status, 200);  // once only
        EXPECT_EQ(reg("toast", {{"event", "back-button"}, {"handler", "__CHANNEL__:9"}}).status, 200);
        EXPECT_EQ(reg("toast", {{"event", "other"}, {"handler", "__CHANNEL__:10"}}).status, 200);

        auto& main_scripts = ctl.window("main")->scripts;
        auto& toast_scripts = ctl.window("toast")->scripts;
        main_scripts.clear();
        toast_scripts.clear();
        // Two are counted: main's channel 5, registered twice but kept once, and toast's channel
        // 9. Channel 10 waits for another event.
        EXPECT_EQ(app.notify_app_listeners("back-button", {{"canGoBack", false}}), 2u);
        ASSERT_EQ(main_scripts.size(), 1u);
        EXPECT_EQ(main_scripts[0], R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(5,{"canGoBack":false},0))");
        ASSERT_EQ(toast_scripts.size(), 1u);
        EXPECT_EQ(toast_scripts[0], R"(window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(9,{"canGoBack":false},0))");
        EXPECT_EQ(app.notify_app_listeners("nobody-listens", nullptr), 0u);

        // A page removes only its own listener.
        auto foreign = remove("main", {{"event", "back-button"}, {"channelId", 9}});
        // Channel 9 does listen to this event, but for toast; main gets the same answer as for a
        // channel that is not registered.
        EXPECT_EQ(foreign.status, 400);
        EXPECT_EQ(foreign.value, "no listener of the event `back-button` on channel 9");
        EXPECT_EQ(remove("main", {{"event", "back-button"}, {"channelId", 5}}).status, 200);
        main_scripts.clear();
        toast_scripts.clear();
        // Toast's channel 9 is the one left, so main's refused removal did not touch it, and one
        // removal was enough for the channel registered twice.
        EXPECT_EQ(app.notify_app_listeners("back-button", 1), 1u);
        EXPECT_TRUE(main_scripts.empty());
        EXPECT_EQ(toast_scripts.size(), 1u);
        EXPECT_EQ(remove("main", {{"event", "back-button"}, {"channelId", 5}}).value,
                  "no listener of the event `back-button` on channel 5");

        // Registration wants the text form `__CHANNEL__:5`, while remove_listener takes the bare
        // number as channelId.
        auto bad_handler = reg("main", {{"event", "back-button"}, {"handler", 5}});
        EXPECT_EQ(bad_handler.status, 400);
        EXPECT_EQ(bad_handler.value,
                  "invalid args `handler` for command `plugin:app|register_listener`: expected a Channel");
        auto no_event = reg("main", {{"handler", "__CHANNEL__:5"}});
        EXPECT_EQ(no_event.value, "invalid args `event` for command `plugin:app|register_listener`: command "
                                  "plugin:app|register_listener missing required key event");
        EXPECT_EQ(remove("main", {{"event", "back-button"}}).value,
                  "invalid args `channelId` for command `plugin:app|remove_listener`: command "
                  "plugin:app|remove_listener missing required key channelId");
    });
}

}  // namespace
