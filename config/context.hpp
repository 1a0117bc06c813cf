// The static application context, built once per run.
#pragma once

#include <memory>

#include "../framework/core/config.hpp"

#include "../framework/core/assets.hpp"

namespace zorva::config {

// Builds the context from constants; the caller's embedded-file table object is moved into a
// heap object of its own. Fails only when memory runs out, which ends the process.
fw::Context build_app_context(fw::EmbeddedAssets assets);

}  // namespace zorva::config
