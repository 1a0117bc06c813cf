// The embedded user-interface files of the linked UI table.
#pragma once

#include <memory>

namespace fw {
struct EmbeddedAssets;
}

namespace zorva::config {

std::shared_ptr<const fw::EmbeddedAssets> embedded_ui();

}  // namespace zorva::config
