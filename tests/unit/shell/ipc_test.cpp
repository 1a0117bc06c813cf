// The IPC road of a page's call: key, origin, access check, dispatch, answer.
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace {

// Drives a page's request through the headless backend's IPC handler and checks the status, the
// answer's body and what changed in the windows. Each test starts its own application with
// test::with_app, so window state never carries over, and the checks run on the loop thread once
// both windows exist. test::ipc builds the request and by default signs it with the key of the app
// built last, so a refusal can be pinned on the one thing a test varies. The tests go from the key
// and the access table to the shape of the arguments, then to events and window commands that pass
// every check.
TEST(Ipc, RequestsWithoutTheKeyOrWithAnotherRunNothing) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        test::EventCounter reopened(app, "app-reopened");
        // Hidden first, because show_window on a visible window would leave nothing to tell a
        // refused call from one that ran.
        ctl.window("main")->visible = false;
        for (std::optional<std::string> key : {std::optional<std::string>(""), std::optional<std::string>("0000000000"
                                                                                                           "0000000000")}) {
            auto a = test::ipc(ctl, "main", "show_window", nlohmann::json::object(), key);
            EXPECT_TRUE(a.answered);
            EXPECT_EQ(a.status, 403);
            EXPECT_FALSE(ctl.window("main")->visible) << "the command must not have run";
        }
        EXPECT_TRUE(reopened.payloads.empty());
        // With no key given, test::ipc falls back to the current app's key. The same call now
        // succeeds, so the refusals above came from the key alone.
        auto ok = test::ipc(ctl, "main", "show_window");
        EXPECT_EQ(ok.status, 200);
        // The body must be the JSON text null. An unparsable body would give a discarded value,
        // for which is_null() is false.
        EXPECT_TRUE(ok.value.is_null());
        EXPECT_TRUE(ctl.window("main")->visible);
    });
}

TEST(Ipc, AccessIsDecidedByWindowAndOrigin) {
    struct Case {
        const char* label;
        const char* command;
        const char* origin;
        bool allowed;
    };
    // Most refused rows differ from an allowed one in a single point: the window, the origin, a
    // capital letter or a trailing space. Command names are therefore matched exactly, and a grant
    // to main says nothing about toast.
    const Case cases[] = {
        {"main", "device_name", "app://localhost", true},
        {"toast", "device_name", "app://localhost", false},
        {"toast", "secret_get", "app://localhost", false},
        {"main", "toast_layout", "app://localhost", false},
        {"main", "device_name", "http://127.0.0.1:8000", false},
        {"main", "device_name", "null", false},
        {"main", "plugin:window|is_maximized", "https://erp.zorvatech.vn", false},
        {"toast", "plugin:window|outer_position", "app://localhost", true},
        {"toast", "plugin:window|close", "app://localhost", false},
        {"main", "plugin:window|set_title", "app://localhost", false},
        {"main", "Device_name", "app://localhost", false},
        {"main", "device_name ", "app://localhost", false},
    };
    for (const Case& c : cases) {
        // A fresh app for each row keeps one command's effects out of the next. Capturing the row
        // by reference is fine, since with_app runs the body before it returns.
        test::with_app([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
            auto a = test::ipc(ctl, c.label, c.command, nlohmann::json::object(), std::nullopt, c.origin);
            // Inside the lambda a failed ASSERT leaves only this row's body; the loop goes on with
            // the next row.
            ASSERT_TRUE(a.answered);
            if (c.allowed) {
                EXPECT_EQ(a.status, 200) << c.label << " " << c.command << ": " << a.raw;
            } else {
                EXPECT_EQ(a.status, 403) << c.label << " " << c.command;
                // A wrong key is answered with 403 too, so only the text proves that the access
                // check refused the call.
                EXPECT_EQ(a.value, test::not_allowed(c.command)) << c.label << " " << c.command;
            }
        });
    }
}

// Every command of the framework's modules that a window is granted answers for itself, with
// no arguments at worst with an error about them, never with the not-found error.
TEST(Ipc, EveryGrantedFrameworkCommandIsAnswered) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        size_t asked = 0;
        for (const auto& [key, grants] : app.context().acl->allowed_commands) {
            auto bar = key.find('|');
            if (!key.starts_with("plugin:") || bar == std::string::npos) continue;
            // For "plugin:window|close" the bar is at 13, so the module is substr(7, 6), "window",
            // and the command is what follows the bar, "close".
            std::string module = key.substr(7, bar - 7), command = key.substr(bar + 1);
            // with_app registers no plugins, so grants of modules outside this list are left out.
            if (module != "app" && module != "event" && module != "image" && module != "menu" && module != "path" &&
                module != "resources" && module != "tray" && module != "webview" && module != "window")
                continue;
            if (command == "close" || command == "hide" || command == "minimize") continue;  // the window stays
            for (const char* label : {"main", "toast"}) {
                auto a = test::ipc(ctl, label, key);
                // The table's keys are tried from both windows, and the refusal text itself sorts
                // out the window that lacks the grant.
                if (a.value == test::not_allowed(key)) continue;
                ++asked;
                EXPECT_NE(a.value, "command " + command + " not found") << key << " from " << label;
            }
        }
        // Counts pairs of window and command, so a command granted to both windows adds two. The
        // exact number keeps the loop from passing by skipping everything, and it has to follow
        // any change to these modules' grants.
        EXPECT_EQ(asked, 195u);  // the framework modules' grants of both windows, less the three skipped
    });
}

TEST(Ipc, ArgumentsMustBeAJsonObject) {
    test::with_app([](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const char* body : {"[1]", "{", "\"count\""}) {
            // Built by hand because test::ipc dumps a json value and so could never send a broken
            // body such as "{". Key and origin are valid, which leaves the body as the reason for
            // the refusal.
            fw::IpcRequest request;
            request.command = "set_tray_unread";
            request.origin = "app://localhost";
            request.headers = {{"X-Ipc-Key", test::key()}, {"Content-Type", "application/json"}};
            request.body = body;
            // Stays 0 if no answer arrives before the handler returns, which fails the check
            // below.
            int status = 0;
            ctl.handlers().ipc("main", std::move(request), [&](fw::HttpResponse r) { status = r.status; });
            EXPECT_EQ(status, 400) << body;
        }
        EXPECT_EQ(ctl.window("main")->title, "Zorva ERP");
    });
}

TEST(Ipc, PagesEmitEventsToEveryWindowAndTheNativeListeners) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        test::EventCounter items(app, "toast-items");
        // nlohmann::json turns a braced list of pairs that start with a text into an object, so
        // the payload is {"id": 1} and not an array.
        auto a = test::ipc(ctl, "main", "plugin:event|emit", {{"event", "toast-items"}, {"payload", {{"id", 1}}}});
        EXPECT_EQ(a.status, 200) << a.raw;
        ASSERT_EQ(items.payloads.size(), 1u);
        EXPECT_EQ(items.payloads[0], nlohmann::json({{"id", 1}}));
        for (const char* label : {"main", "toast"}) {
            // back() on an empty list is undefined, hence the ASSERT before it. Events reach a
            // page as scripts run in its window.
            ASSERT_FALSE(ctl.window(label)->scripts.empty());
            EXPECT_NE(ctl.window(label)->scripts.back().find("\"toast-items\""), std::string::npos);
        }
        // The space makes the event name invalid. The listener's count must stay at 1, so nothing
        // was delivered before the refusal.
        auto bad = test::ipc(ctl, "toast", "plugin:event|emit", {{"event", "toast items"}, {"payload", nullptr}});
        EXPECT_EQ(bad.status, 400);
        EXPECT_EQ(items.payloads.size(), 1u);

        auto to = test::ipc(ctl, "toast", "plugin:event|emit_to",
                            {{"target", {{"kind", "WebviewWindow"}, {"label", "main"}}}, {"event", "toast-action"},
                             {"payload", "open"}});
        EXPECT_EQ(to.status, 200) << to.raw;
        EXPECT_NE(ctl.window("main")->scripts.back().find("\"toast-action\""), std::string::npos);
        // The sender's last script is still the earlier broadcast: emit_to reaches only the window
        // it targets.
        EXPECT_EQ(ctl.window("toast")->scripts.back().find("\"toast-action\""), std::string::npos);
    });
}

TEST(Ipc, TheTitleBarsWindowCommandsActOnTheCallingWindow) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|minimize").status, 200);
        EXPECT_TRUE(ctl.window("main")->minimized);
        // Two toggles through different commands: the first maximizes, the second restores, so
        // both must work on the same state.
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|toggle_maximize").status, 200);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|is_maximized").value, true);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|internal_toggle_maximize").status, 200);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|is_maximized").value, false);
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|start_dragging").status, 200);
        // Closing from the page hides to the tray, like the window manager's close.
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|close").status, 200);
        EXPECT_FALSE(ctl.window("main")->visible);
        EXPECT_FALSE(ctl.window("main")->destroyed);
        EXPECT_TRUE(app.get_webview_window("main"));
        // Shown again so that the hide below has something to change.
        ctl.window("main")->visible = true;
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:window|hide").status, 200);
        EXPECT_FALSE(ctl.window("main")->visible);
    });
}

}  // namespace
