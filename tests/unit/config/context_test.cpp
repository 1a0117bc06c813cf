/*
 * Pins the values returned by the application's configuration functions: package data, the
 * assembled fw::Context with its plugin settings, and the window list. Parsing of semantic
 * versions is tested next to them. Expectations are literals, so an intended change to a
 * configured value has to be repeated here, and the version appears twice, once as a SemVer and
 * once as text.
 */
#include <gtest/gtest.h>

#include "config/context.hpp"
#include "config/embedded.hpp"
#include "config/identity.hpp"
#include "config/windows.hpp"

namespace {

TEST(Identity, VersionAndPackageInformation) {
    auto info = zorva::config::package_info();
    EXPECT_EQ(info.version, (fw::SemVer{0, 4, 22, "", ""}));
    EXPECT_EQ(info.name, "Zorva ERP");
    EXPECT_EQ(info.authors.size(), 9u);
    EXPECT_EQ(info.description, "Zorva ERP Desktop");
    EXPECT_EQ(info.crate_name, "zorva-erp");
    // Checks the length only; the Context test compares the configured identifier in full.
    EXPECT_EQ(zorva::config::kIdentifier.size(), 16u);
}

// The text after "-" is the pre-release part and the text after "+" the build part. Numeric parts
// may not have leading zeros, which rules out "01.2.3" and also "1.2.3-01", and a "-" with nothing
// after it is an error.
TEST(SemVer, ParsesAndRejects) {
    auto v = fw::SemVer::parse("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (fw::SemVer{1, 2, 3, "rc.1", "build.5"}));
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1..3", "-1.2.3"})
        EXPECT_FALSE(fw::SemVer::parse(bad)) << bad;
}

TEST(Context, HoldsTheConfiguration) {
    fw::Context context = zorva::config::build_app_context(zorva::config::embedded_ui());
    const fw::Config& c = context.config;
    EXPECT_EQ(c.product_name, "Zorva ERP");
    EXPECT_EQ(c.main_binary_name, "zorva-erp");
    EXPECT_EQ(c.version, "0.4.22");
    EXPECT_EQ(c.identifier, "vn.zorvatech.erp");
    // Has to be an ASSERT, as the lines below dereference the optional.
    ASSERT_TRUE(c.dev_url);
    EXPECT_EQ(c.dev_url->scheme, "http");
    EXPECT_EQ(c.dev_url->host, "localhost");
    EXPECT_EQ(c.dev_url->port, std::optional<std::uint16_t>(1420));
    EXPECT_EQ(c.dev_url->path, "/");
    EXPECT_EQ(c.frontend_dist, "../dist");
    EXPECT_EQ(c.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                       "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(context.pattern, fw::Pattern::Brownfield);
    EXPECT_FALSE(c.security.freeze_prototype);
    ASSERT_TRUE(context.default_window_icon);
    EXPECT_EQ(context.default_window_icon->width, 32u);

    ASSERT_EQ(c.plugins.size(), 2u);
    // Compared as parsed JSON, so spacing and key order do not matter. at() throws when the key is
    // missing, which fails the test.
    EXPECT_EQ(c.plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["zorva-erp"]}})"));
    const auto& updater = c.plugins.at("updater");
    EXPECT_EQ(updater.at("endpoints"), nlohmann::json::parse(R"(["https://zorvatech.vn/desktop/latest.json"])"));
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    // Together with the two lookups above, this means endpoints and pubkey are the only updater
    // settings.
    EXPECT_EQ(updater.size(), 2u);
}

// The order is part of the contract here: index 0 is the main window and index 1 the toast.
TEST(Windows, MainThenToastWithTheirFields) {
    auto list = zorva::config::windows();
    ASSERT_EQ(list.size(), 2u);
    const auto& main = list[0];
    const auto& toast = list[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Zorva ERP");
    EXPECT_EQ(main.width, 1280);
    EXPECT_EQ(main.height, 800);
    EXPECT_EQ(main.min_width, std::optional<double>(960));
    EXPECT_EQ(main.min_height, std::optional<double>(600));
    // The flags are joined in one expectation, so a failure says that one of them is wrong but not
    // which.
    EXPECT_TRUE(main.center && main.resizable && main.maximizable && main.minimizable && main.focus && main.visible &&
                main.shadow && main.closable && main.create);
    EXPECT_FALSE(main.decorations || main.transparent || main.always_on_top || main.skip_taskbar);

    EXPECT_EQ(toast.label, "toast");
    EXPECT_EQ(toast.url, "index.html?view=toast");
    EXPECT_EQ(toast.title, "Thông báo Zorva ERP");
    EXPECT_EQ(toast.width, 380);
    EXPECT_EQ(toast.height, 120);
    // min_width is an optional, so this tests whether it is present, not its value; a minimum of 0
    // would fail too.
    EXPECT_FALSE(toast.min_width || toast.center);
    EXPECT_FALSE(toast.resizable || toast.maximizable || toast.minimizable || toast.focus || toast.focusable ||
                 toast.visible || toast.decorations || toast.shadow);
    EXPECT_TRUE(toast.transparent && toast.always_on_top && toast.skip_taskbar && toast.create && toast.closable);

    // Settings that both windows must share. The browser arguments are checked by length, so an
    // edit that keeps the length passes unnoticed.
    for (const auto& w : list) {
        ASSERT_TRUE(w.additional_browser_args);
        EXPECT_EQ(w.additional_browser_args->size(), 105u);
        EXPECT_FALSE(w.incognito || w.use_https_scheme || w.zoom_hotkeys_enabled || w.fullscreen || w.maximized);
        EXPECT_TRUE(w.drag_drop_enabled && w.browser_accelerator_keys);
    }
}

}  // namespace
