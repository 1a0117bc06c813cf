// The setup hook, run once when the event loop starts, after both windows exist.
#pragma once

#include "../../framework/core/builder.hpp"

namespace zorva {

fw::Result<void> setup(fw::App& app);

}  // namespace zorva
