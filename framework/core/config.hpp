// The application's static configuration, as the builder receives it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "csp.hpp"
#include "geometry.hpp"
#include "semver.hpp"
#include "url.hpp"

namespace fw {

struct EmbeddedAssets;
struct AccessControl;

// One window of the configuration's window list. Sizes are logical pixels; the defaults are
// the framework's own.
struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";  // a page of the application's own origin
    std::string title = "Window";
    double width = 800;
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<double> max_width;
    std::optional<double> max_height;
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool create = true;
    bool use_https_scheme = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool browser_accelerator_keys = true;
    bool incognito = false;
    std::optional<std::string> additional_browser_args;
};

// How pages reach the native side: directly ("brownfield") or through an isolation frame.
enum class Pattern { Brownfield, Isolation };

struct SecurityConfig {
    CspDirectives csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    Pattern pattern = Pattern::Brownfield;
};

struct BundleConfig {
    std::vector<std::string> icon;
};

struct Config {
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::string identifier;
    std::optional<Url> dev_url;
    std::string frontend_dist;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BundleConfig bundle;
    // Plugin name to its settings; a plugin without an entry runs on its defaults.
    std::map<std::string, nlohmann::json> plugins;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// Everything the framework needs to build the application, handed over whole.
struct Context {
    Config config;
    PackageInfo package_info;
    std::optional<Image> default_window_icon;
    Pattern pattern = Pattern::Brownfield;
    std::shared_ptr<const EmbeddedAssets> assets;
    std::shared_ptr<const AccessControl> acl;
};

}  // namespace fw
