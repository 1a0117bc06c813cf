// The link a first start's command line carries, as the pages get it.
#include <gtest/gtest.h>

#include "config/plugin_settings.hpp"
#include "framework/plugins/deep_link.hpp"
#include "unit/shell/test_app.hpp"

namespace {

// Bare scheme names, without the colon or slashes.
const std::vector<std::string> kSchemes = {"zorva-erp"};

// A link counts only when it is the single argument after the program name: exactly two entries,
// of which the first is ignored. A third argument on either side of the link turns the answer into
// nothing.
TEST(DeepLink, TakesTheOneArgumentAfterTheProgramWhenItIsALinkOfTheScheme) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    // The scheme is compared without regard to case and up to the colon, so "zorva-erp-x" does not
    // pass as "zorva-erp". The link itself comes back as given: upper case, percent escapes and
    // fragment are not normalised.
    const Case cases[] = {
        {"link", {"/opt/zorva/zorva-erp", "zorva-erp://tasks/12"}, "zorva-erp://tasks/12"},
        {"kept_as_given", {"x", "zorva-erp://chat/5?q=%20a#top"}, "zorva-erp://chat/5?q=%20a#top"},
        {"without_authority", {"x", "zorva-erp:tasks"}, "zorva-erp:tasks"},
        {"scheme_in_upper_case", {"x", "ZORVA-ERP://tasks/1"}, "ZORVA-ERP://tasks/1"},
        {"link_and_a_second_argument", {"x", "zorva-erp://tasks/12", "--minimized"}, std::nullopt},
        {"argument_before_the_link", {"x", "--minimized", "zorva-erp://tasks/12"}, std::nullopt},
        {"other_scheme", {"x", "https://erp.zorvatech.vn/tasks/12"}, std::nullopt},
        {"scheme_as_prefix_only", {"x", "zorva-erp-x://tasks/12"}, std::nullopt},
        {"not_a_url", {"x", "tasks/12"}, std::nullopt},
        {"no_argument", {"x"}, std::nullopt},
        {"empty_command_line", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::plugins::start_link(c.args, kSchemes), c.link) << c.name;
    EXPECT_EQ(fw::plugins::start_link({"x", "zorva-erp://a"}, {}), std::nullopt) << "no scheme configured";
}

// What a run leaves behind, copied out so the tests can check it after the app is gone.
struct Started {
    test::Answer current;
    test::Answer registered;
    std::vector<nlohmann::json> emitted;
    std::vector<std::string> main_scripts;
};

// Starts an app with the program's plugin settings and the deep-link plugin on the command line.
Started start_with(std::vector<std::string> args) {
    Started out;
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::deep_link(std::move(args)));
    builder.backend(std::move(backend));
    fw::Context context = test::program_context();
    // The schemes come from the program's real settings here, not from kSchemes, so these tests
    // also fail if the configured scheme changes.
    context.config.plugins = zorva::config::plugin_settings();
    test::key() = builder.invoke_key();
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app);
    // ASSERT macros need a function that returns void, so the failure is recorded by EXPECT and
    // the function leaves by hand with empty results.
    if (!app) return out;
    // Has to be listening before run(), because the plugin emits the link while the app starts,
    // ahead of any command from the body.
    test::EventCounter counter(app->handle(), "deep-link://new-url");
    ctl->set_body([&, ctl = ctl] {
        out.current = test::ipc(*ctl, "main", "plugin:deep-link|get_current");
        out.registered = test::ipc(*ctl, "main", "plugin:deep-link|register", {{"protocol", "zorva-erp"}});
        // Copied inside the body, while the window still exists.
        out.main_scripts = ctl->window("main")->scripts;
    });
    (void)app->run();
    out.emitted = counter.payloads;
    return out;
}

TEST(DeepLink, GetCurrentAnswersTheHeldLinkAndReadyEmitsIt) {
    auto started = start_with({"/opt/zorva/zorva-erp", "zorva-erp://tasks/12"});
    ASSERT_TRUE(started.current.answered);
    EXPECT_EQ(started.current.status, 200);
    EXPECT_EQ(started.current.value, nlohmann::json::array({"zorva-erp://tasks/12"}));
    // Exactly one event, with the same payload as get_current: an array holding the link, not a
    // bare string.
    EXPECT_EQ(started.emitted, (std::vector<nlohmann::json>{nlohmann::json::array({"zorva-erp://tasks/12"})}));
    bool sent_to_page = false;
    // An event reaches a page as a script run in its window, so the event's name must turn up in
    // one of the main window's scripts.
    for (const auto& s : started.main_scripts) sent_to_page |= s.find("deep-link://new-url") != std::string::npos;
    EXPECT_TRUE(sent_to_page);
}

TEST(DeepLink, WithoutALinkGetCurrentAnswersNullAndNothingIsEmitted) {
    // The three ways to have no link: no argument, a valid link followed by another argument, and
    // a link of another scheme. Their lengths 1, 3 and 2 tell them apart in failure messages.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/opt/zorva/zorva-erp"}, {"/opt/zorva/zorva-erp", "zorva-erp://tasks/12", "x"}, {"x", "mailto:a@b.vn"}}) {
        auto started = start_with(args);
        EXPECT_EQ(started.current.status, 200) << args.size();
        EXPECT_EQ(started.current.value, nullptr) << args.size();
        EXPECT_TRUE(started.emitted.empty()) << args.size();
    }
}

TEST(DeepLink, SchemeRegistrationIsGrantedToNoWindow) {
    auto started = start_with({"x"});
    EXPECT_NE(started.registered.status, 200);
    // The body is the access check's refusal, which shows that the call was stopped there and not
    // by an error from the plugin.
    EXPECT_EQ(started.registered.value, test::not_allowed("plugin:deep-link|register"));
}

// Past the access check the registration commands answer an error too.
TEST(DeepLink, RegistrationCommandsAnswerAnError) {
    // Made directly and called by hand instead of through the app's IPC, which is how the calls
    // below get past the access check.
    auto plugin = fw::plugins::deep_link(std::vector<std::string>{"x"});
    test::with_app([&](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        for (const char* command : {"register", "unregister", "is_registered"}) {
            std::optional<fw::InvokeResponse> response;
            auto responder = std::make_shared<fw::Responder>([&](fw::InvokeResponse r) { response = std::move(r); });
            fw::Invoke call{std::string("plugin:deep-link|") + command, nlohmann::json::object(), {}, false,
                            *app.get_webview_window("main"), app, responder, {}, {}, nullptr};
            // True says only that the plugin took the command; the outcome is in the response. It
            // is checked right after the call, so the plugin must answer before invoke returns.
            EXPECT_TRUE(plugin->invoke(call)) << command;
            ASSERT_TRUE(response) << command;
            EXPECT_EQ(response->kind, fw::InvokeResponse::Kind::Error) << command;
        }
    });
}

}  // namespace
