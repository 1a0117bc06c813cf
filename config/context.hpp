// The static application context, built once per run.
#pragma once

#include <memory>

#include "../framework/core/config.hpp"

namespace fw {
struct EmbeddedAssets;
}

namespace zorva::config {

// Builds the context from constants; the embedded-file table is the caller's. Fails only when
// memory runs out, which ends the process.
fw::Context build_app_context(std::shared_ptr<const fw::EmbeddedAssets> assets);

}  // namespace zorva::config
