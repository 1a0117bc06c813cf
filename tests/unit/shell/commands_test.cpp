// The program's dispatcher and its small commands.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_app.hpp"

namespace {

TEST(Dispatcher, OnlyTheExactNamesAreHandled) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        // The names differ from real commands by case, a blank, a hyphen or an extra letter, so
        // trimming, folding case or comparing only the start of a name would be caught.
        for (const char* name : {"Device_name", "device_name ", " device_name", "device-name", "set-tray-unread",
                                 "SHOW_WINDOW", "secret_gets", "toast", "", "set_tray_unreadx"}) {
            auto r = test::call(app, name);
            EXPECT_FALSE(r.handled) << name;
            EXPECT_FALSE(r.response) << name << ": an unhandled call is left to the framework";
        }
        // Real names go through the same path, so the loop above does not pass merely because
        // nothing is handled.
        EXPECT_TRUE(test::call(app, "device_name").handled);
        EXPECT_TRUE(test::call(app, "show_window").handled);
    });
}

TEST(SetTrayUnread, CountsAreReadAsUnsigned32BitIntegers) {
    struct Case {
        nlohmann::json count;
        const char* title;  // null: an argument error and nothing changes
    };
    // Zero shows the plain title without a count. 4294967295 is the largest unsigned 32-bit value
    // and 4294967296 is one too many; it must be refused, not wrapped round to 0. Negative
    // numbers, fractions, text and null are refused as well.
    const Case cases[] = {
        {0, "Zorva ERP"},
        {3, "(3) Zorva ERP"},
        {4294967295ull, "(4294967295) Zorva ERP"},
        {-1, nullptr},
        {1.5, nullptr},
        {4294967296ull, nullptr},
        {"3", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        test::with_app([&](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            // A title the command would never set shows whether it was touched: it must still be
            // there after a refused count.
            ctl.window("main")->title = "before";
            // The extra argument is there to show that unknown names are ignored.
            auto r = test::call(app, "set_tray_unread", {{"count", c.count}, {"unrelated", true}});
            ASSERT_TRUE(r.handled && r.response);
            if (c.title) {
                EXPECT_EQ(r.response->kind, fw::InvokeResponse::Kind::Json) << c.count;
                EXPECT_TRUE(r.response->value.is_null());
                EXPECT_EQ(ctl.window("main")->title, c.title);
            } else {
                ASSERT_EQ(r.response->kind, fw::InvokeResponse::Kind::Error) << c.count;
                // The error names both the argument and the command, so a page that makes many
                // calls can tell which one was wrong.
                EXPECT_NE(r.response->error.find("`count`"), std::string::npos) << r.response->error;
                EXPECT_NE(r.response->error.find("set_tray_unread"), std::string::npos) << r.response->error;
                EXPECT_EQ(ctl.window("main")->title, "before");
            }
        });
    }
}

TEST(SetTrayUnread, AMissingCountIsAnArgumentErrorAndAMissingWindowIsNot) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        auto r = test::call(app, "set_tray_unread", nlohmann::json::object());
        ASSERT_TRUE(r.response);
        EXPECT_EQ(r.response->kind, fw::InvokeResponse::Kind::Error);
        EXPECT_NE(r.response->error.find("`count`"), std::string::npos);
    });
    fw::Context context = test::program_context();
    // The first configured window is taken out before the app is built, and the commands are
    // called from the toast. With nothing to act on they still answer null, not an error.
    context.config.windows.erase(context.config.windows.begin());
    test::with_app(
        [](fw::AppHandle app, fw::headless::HeadlessBackend&) {
            for (const char* command : {"set_tray_unread", "show_window"}) {
                auto r = test::call(app, command, {{"count", 2}}, "toast");
                ASSERT_TRUE(r.response) << command;
                EXPECT_EQ(r.response->kind, fw::InvokeResponse::Kind::Json) << command;
                EXPECT_TRUE(r.response->value.is_null());
            }
        },
        std::move(context));
}

TEST(Dispatcher, ArgumentsAreReadInOrderAndTheFirstMissingOneIsNamed) {
    test::with_app([](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        struct Case {
            const char* command;
            nlohmann::json args;
            const char* argument;
        };
        // An argument of the wrong type, or null, is reported by name just like one that is
        // missing: a numeric key names `key`, and a height sent as text names `height`.
        const Case cases[] = {
            {"secret_set", {{"key", "other-key"}}, "`value`"},
            {"secret_set", {{"value", "v"}}, "`key`"},
            {"secret_set", {{"key", 1}, {"value", "v"}}, "`key`"},
            {"secret_get", nlohmann::json::object(), "`key`"},
            {"secret_delete", {{"key", nullptr}}, "`key`"},
            {"toast_layout", {{"height", "120"}}, "`height`"},
        };
        for (const Case& c : cases) {
            auto r = test::call(app, c.command, c.args);
            ASSERT_TRUE(r.handled && r.response) << c.command;
            ASSERT_EQ(r.response->kind, fw::InvokeResponse::Kind::Error) << c.command << " " << c.args;
            EXPECT_NE(r.response->error.find(c.argument), std::string::npos) << r.response->error;
            EXPECT_NE(r.response->error.find(c.command), std::string::npos) << r.response->error;
        }
        // The key rule comes after the arguments were read.
        auto r = test::call(app, "secret_get", {{"key", "API-TOKEN"}});
        ASSERT_TRUE(r.response);
        EXPECT_EQ(r.response->error, "Khóa bí mật không hợp lệ");
    });
}

TEST(DeviceName, NamesTheComputerOrWindows) {
    struct Case {
        const char* value;  // null: unset
        const char* expected;
    };
    // An unset variable and one that is not valid UTF-8 both fall back to "Windows". Any other
    // value is used as it is, so the blanks around the third name stay.
    const Case cases[] = {
        {nullptr, "Zorva ERP Desktop – Windows"},
        {"KHO-CONG-TRINH-01", "Zorva ERP Desktop – KHO-CONG-TRINH-01"},
        {" máy trạm ", "Zorva ERP Desktop –  máy trạm "},
        {"\xff\xfe", "Zorva ERP Desktop – Windows"},
    };
    const char* saved = std::getenv("COMPUTERNAME");
    // The text is copied because the loop changes the variable; after that the old pointer only
    // tells whether it was set at all.
    std::string saved_value = saved ? saved : "";
    for (const Case& c : cases) {
        // The variable is set before the app is built, so the result holds whether the name is
        // read at the start or at the call.
        if (c.value) setenv("COMPUTERNAME", c.value, 1);
        else unsetenv("COMPUTERNAME");
        test::with_app([&](fw::AppHandle app, fw::headless::HeadlessBackend&) {
            auto r = test::call(app, "device_name");
            ASSERT_TRUE(r.response);
            EXPECT_EQ(r.response->value, c.expected);
        });
    }
    if (saved) setenv("COMPUTERNAME", saved_value.c_str(), 1);
    else unsetenv("COMPUTERNAME");
    // The size is in bytes: the dash takes three in UTF-8, so 18 before it, 3 for it and 1 for the
    // last blank make 22.
    EXPECT_EQ(std::string("Zorva ERP Desktop – ").size(), 22u);
}

}  // namespace
