/*
 * Defines an embedded_ui that carries no files and returns null.
 */
#include "embedded.hpp"

namespace zorva::config {

std::shared_ptr<const fw::EmbeddedAssets> embedded_ui() { return nullptr; }

}  // namespace zorva::config
