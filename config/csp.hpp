// The content-security policy of the application's pages.
#pragma once

#include "framework/core/csp.hpp"

namespace zorva::config {

// The nine directives every page is served with; the file protocol adds the page's script
// hashes and 'self' per answer.
fw::CspDirectives csp_directives();

}  // namespace zorva::config
