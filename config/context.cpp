/*
 * Assembles the application context from the identity constants and the results of the sibling
 * builders. The parts are first made as locals and then moved into the context, so each local is
 * spent once assigned. The asset table and the access-control data go into shared const objects,
 * so whoever copies those pointers reads the same unchanging data.
 */
#include "context.hpp"

#include "../framework/core/backend.hpp"
#include "acl.hpp"
#include "csp.hpp"
#include "icon.hpp"
#include "identity.hpp"
#include "plugin_settings.hpp"
#include "windows.hpp"

namespace zorva::config {

fw::Context build_app_context(fw::EmbeddedAssets assets) {
    auto window_list = windows();
    auto csp = csp_directives();
    auto dev_url = fw::Url::parse(kDevUrl);
    auto plugins = plugin_settings();
    auto files = std::make_shared<const fw::EmbeddedAssets>(std::move(assets));
    // One system size serves as both width and height, so the icon asked for is square.
    const int icon_size = fw::system_large_icon_size();
    auto icon = default_window_icon(icon_size, icon_size, icon_resource());
    auto info = package_info();
    auto acl = std::make_shared<const fw::AccessControl>(access_control());

    fw::Context context;
    fw::Config& config = context.config;
    config.product_name = std::string(kProductName);
    config.main_binary_name = std::string(kMainBinaryName);
    config.version = std::string(kVersion);
    config.identifier = std::string(kIdentifier);
    // A development URL that fails to parse is skipped, which leaves config.dev_url at its
    // default.
    if (dev_url) config.dev_url = std::move(dev_url).value();
    config.frontend_dist = std::string(kFrontendDist);
    config.windows = std::move(window_list);
    config.security.csp = std::move(csp);
    config.security.freeze_prototype = false;
    config.security.pattern = fw::Pattern::Brownfield;
    config.bundle.icon = bundle_icons();
    config.plugins = std::move(plugins);
    context.package_info = std::move(info);
    context.default_window_icon = std::move(icon);
    context.pattern = fw::Pattern::Brownfield;
    context.assets = std::move(files);
    context.acl = std::move(acl);
    return context;
}

}  // namespace zorva::config
