#include "config/csp.hpp"

namespace zorva::config {

namespace {

constexpr const char* k_connect_src =
    "'self' ipc: http://ipc.localhost"
    " https://erp.zorvatech.vn https://demo.zorvatech.vn"
    " wss://erp.zorvatech.vn wss://demo.zorvatech.vn";

constexpr const char* k_img_src =
    "'self' data: blob: https://erp.zorvatech.vn https://demo.zorvatech.vn";

}  // namespace

fw::CspDirectives csp_directives() {
    fw::CspDirectives directives;
    directives.emplace("connect-src", k_connect_src);
    directives.emplace("default-src", "'self'");
    directives.emplace("font-src", "'self'");
    directives.emplace("frame-src", "'self' blob:");
    directives.emplace("img-src", k_img_src);
    directives.emplace("media-src", "'self' blob: mediastream:");
    directives.emplace("object-src", "'none'");
    directives.emplace("script-src", "'self'");
    directives.emplace("style-src", "'self' 'unsafe-inline'");
    return directives;
}

}  // namespace zorva::config
