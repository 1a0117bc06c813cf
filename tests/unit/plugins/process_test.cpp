// Ending the program from a page with its own exit code.
#include <gtest/gtest.h>

#include "framework/plugins/plugins.hpp"
#include "unit/shell/test_app.hpp"

namespace {

// Runs an app with the process plugin whose page of `label` asks to exit; the loop's code.
int run_exit(const char* label, const nlohmann::json& args, test::Answer& answer) {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::process());
    builder.backend(std::move(backend));
    test::key() = builder.invoke_key();
    auto app = builder.build(test::program_context());
    // No case expects -1, so an app that could not be built never passes for a proper exit.
    if (!app) return -1;
    // The answer is written through the caller's reference while the loop runs, and run() then
    // returns the code the loop ended with.
    ctl->set_body([&, ctl = ctl] { answer = test::ipc(*ctl, label, "plugin:process|exit", args); });
    return app->run();
}

TEST(Process, ExitEndsTheLoopWithThePagesCode) {
    struct Case {
        const char* name;
        nlohmann::json args;
        int status;  // of the answer
        int code;    // of the loop
    };
    // The code has to fit a signed 32-bit integer: 2147483647 passes and 2147483648 is refused.
    // Refused arguments do not end the program with a code of their own, so the loop ends with 0.
    const Case cases[] = {
        {"code", {{"code", 42}}, 200, 42},
        {"negative", {{"code", -3}}, 200, -3},
        {"zero", {{"code", 0}}, 200, 0},
        {"largest", {{"code", 2147483647}}, 200, 2147483647},
        {"too_large", {{"code", 2147483648LL}}, 400, 0},
        {"fraction", {{"code", 1.5}}, 400, 0},
        {"text", {{"code", "1"}}, 400, 0},
        {"missing", nlohmann::json::object(), 400, 0},
    };
    for (const Case& c : cases) {
        test::Answer answer;
        EXPECT_EQ(run_exit("main", c.args, answer), c.code) << c.name;
        ASSERT_TRUE(answer.answered) << c.name;
        EXPECT_EQ(answer.status == 200, c.status == 200) << c.name << " " << answer.raw;
        if (c.status != 200) {
            // The refusal has to name the argument, so that a page can tell what was wrong.
            EXPECT_NE(answer.value.get<std::string>().find("`code`"), std::string::npos) << c.name;
        }
    }
}

TEST(Process, TheToastWindowMayNotExit) {
    test::Answer answer;
    // The loop ends with 0 and not with the 5 that was asked for, so the refused call had no
    // effect.
    EXPECT_EQ(run_exit("toast", {{"code", 5}}, answer), 0);
    EXPECT_EQ(answer.value, test::not_allowed("plugin:process|exit"));
}

}  // namespace
