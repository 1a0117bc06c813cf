// A second start handed to the running instance: the main window comes back, the first link goes on.
#include <gtest/gtest.h>

#include "src/lib/second_instance.hpp"
#include "test_app.hpp"

namespace {

// Bringing the window back does not depend on the arguments, so it is expected in each row. Only
// the link is optional.
TEST(SecondInstance, ShowsTheMainWindowAndForwardsTheFirstLinkOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"no_arguments", {"/opt/zorva/zorva-erp"}, std::nullopt},
        {"link", {"/opt/zorva/zorva-erp", "zorva-erp://tasks/12"}, "zorva-erp://tasks/12"},
        {"bare_prefix", {"zorva-erp", "zorva-erp://"}, "zorva-erp://"},
        {"kept_as_given", {"x", "--flag", "zorva-erp://chat/5?q=%20a/"}, "zorva-erp://chat/5?q=%20a/"},
        {"first_of_two", {"x", "zorva-erp://a/1", "zorva-erp://b/2"}, "zorva-erp://a/1"},
        {"upper_case_scheme", {"x", "ZORVA-ERP://tasks/1"}, std::nullopt},
        {"leading_blank", {"x", " zorva-erp://tasks/1"}, std::nullopt},
        {"other_scheme", {"x", "zorva-erp:/tasks/1", "https://erp.zorvatech.vn"}, std::nullopt},
    };
    for (const Case& c : cases) {
        test::with_app([&](fw::AppHandle app, fw::headless::HeadlessBackend& ctl) {
            // Both listeners write to one list, so the comparison also fixes the order:
            // app-reopened first, then the link.
            std::vector<std::string> order;
            app.listen("app-reopened", [&](const fw::Event&) { order.push_back("app-reopened"); });
            app.listen("deep-link-url", [&](const fw::Event& e) { order.push_back(e.payload.get<std::string>()); });
            // Hidden beforehand, because a visible window would give no app-reopened.
            ctl.window("main")->visible = false;
            zorva::on_second_instance(app, c.args, "/home/user");
            EXPECT_TRUE(ctl.window("main")->visible) << c.name;
            std::vector<std::string> expected{"app-reopened"};
            if (c.link) expected.push_back(*c.link);
            EXPECT_EQ(order, expected) << c.name;
        });
    }
}

}  // namespace
