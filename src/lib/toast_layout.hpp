// Placement of the "toast" window: a fixed width, the content's height, in the bottom right
// corner of the primary monitor's work area with a small margin, above other windows.
#pragma once

#include <cstdint>

#include "../../framework/core/app.hpp"
#include "../../framework/core/geometry.hpp"
#include "../../framework/core/result.hpp"

namespace zorva {

inline constexpr double kToastWidth = 380;  // logical pixels
inline constexpr double kToastMargin = 8;   // logical pixels to the work area's right and bottom

// Physical pixels.
struct ToastGeometry {
    fw::PhysicalSize size;
    std::int32_t margin = 0;
    fw::PhysicalPosition position;
    bool operator==(const ToastGeometry&) const = default;
};

// The window's size, margin and top-left corner for a content height (logical pixels) on the
// monitor. Halves round away from zero, the scaled height rounds up and is cut to the work
// area's height; out-of-range values saturate and the position wraps in 32 bits.
ToastGeometry toast_geometry(double height, const fw::Monitor& monitor);

// Sizes, places, shows and raises "toast" for a positive height; hides it otherwise (NaN
// included). Without that window or a primary monitor nothing happens. The first failing
// monitor question or window operation is answered and the later steps are not done.
fw::Result<void> toast_layout(const fw::AppHandle& app, double height);

}  // namespace zorva
