/*
 * Builds the policy as a map from directive name to a space-separated source list. The server
 * names come from identity.hpp, so a host changed there reaches both the connection and the image
 * sources.
 */
#include "config/csp.hpp"

#include <string>
#include <string_view>

#include "config/identity.hpp"

namespace zorva::config {

namespace {

// The ERP servers over the given scheme, as policy sources.
std::string servers(std::string_view scheme) {
    // Production comes first, then demo, with one space between and none at the ends, so callers
    // add their own separators.
    return std::string(scheme) + "://" + std::string(kProductionServer) + " " + std::string(scheme) + "://" +
           std::string(kDemoServer);
}

}  // namespace

fw::CspDirectives csp_directives() {
    fw::CspDirectives directives;
    directives.emplace("connect-src", "'self' ipc: http://ipc.localhost " + servers("https") + " " + servers("wss"));
    directives.emplace("default-src", "'self'");
    directives.emplace("font-src", "'self'");
    directives.emplace("frame-src", "'self' blob:");
    directives.emplace("img-src", "'self' data: blob: " + servers("https"));
    directives.emplace("media-src", "'self' blob: mediastream:");
    directives.emplace("object-src", "'none'");
    directives.emplace("script-src", "'self'");
    directives.emplace("style-src", "'self' 'unsafe-inline'");
    return directives;
}

}  // namespace zorva::config
