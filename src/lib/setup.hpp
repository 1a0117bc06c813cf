// The setup hook, run once when the event loop starts, after both windows exist.
#pragma once

#include "../../framework/core/builder.hpp"

namespace zorva {

// Adds the tray icon with its menu, then switches off the main window's decorations. Fails
// with the error of the first step that fails; no tray icon is left then.
fw::Result<void> setup(fw::App& app);

}  // namespace zorva
