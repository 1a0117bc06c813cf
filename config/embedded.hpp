// The embedded user-interface files of the UI table the executable is linked with.
#pragma once

#include "../framework/core/assets.hpp"

namespace zorva::config {

// Defined by the generated table (tools/embed).
const fw::EmbeddedAssets& embedded_ui();

}  // namespace zorva::config
