/*
 * Places the toast window in the lower right corner of the primary monitor's work area.
 * toast_geometry is pure arithmetic from logical height and scale factor to physical pixels;
 * toast_layout fetches window and monitor and applies the result.
 */
#include "toast_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorva {
namespace {

// NaN gives 0.
std::uint32_t saturate_u32(double v) {
    // Written as a negation so that NaN, which fails every comparison, ends here too.
    if (!(v > 0)) return 0;
    // Converting a double outside the target's range is undefined behaviour, so the limits are
    // handled before the cast.
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// a + b - (c + d) modulo 2^32, as a signed 32-bit value.
std::int32_t wrapping_corner(std::int32_t origin, std::uint32_t extent, std::uint32_t size, std::int32_t margin) {
    // Unsigned arithmetic wraps where signed overflow would be undefined. Origin 0, extent 1920,
    // size 300 and margin 10 give 1920 - 310 = 1610.
    const std::uint32_t v = static_cast<std::uint32_t>(origin) + extent - (size + static_cast<std::uint32_t>(margin));
    return static_cast<std::int32_t>(v);
}

}  // namespace

ToastGeometry toast_geometry(double height, const fw::Monitor& monitor) {
    const double s = monitor.scale_factor;
    const fw::PhysicalPosition work = monitor.work_position;
    const fw::PhysicalSize area = monitor.work_size;

    ToastGeometry g;
    g.size.width = saturate_u32(std::round(kToastWidth * s));
    // Rounded up so that no fraction of a pixel is cut off, 100.2 becoming 101, then capped at the
    // work area's height.
    g.size.height = std::min(saturate_u32(std::ceil(height * s)), area.height);
    g.margin = saturate_i32(std::round(kToastMargin * s));
    g.position.x = wrapping_corner(work.x, area.width, g.size.width, g.margin);
    g.position.y = wrapping_corner(work.y, area.height, g.size.height, g.margin);
    return g;
}

fw::Result<void> toast_layout(const fw::AppHandle& app, double height) {
    auto window = app.get_webview_window("toast");
    if (!window) return {};
    // NaN counts as nothing to show: it cannot come from JSON, and a zero-high window helps no one.
    if (!(height > 0)) return window->hide();

    auto monitor = app.primary_monitor();
    if (!monitor) return monitor.error();
    // Having no primary monitor is no error; the window stays as it was.
    if (!monitor.value()) return {};

    const ToastGeometry g = toast_geometry(height, *monitor.value());
    // Size and position are set before show, so the window does not appear first with its old
    // geometry.
    FW_TRY(window->set_size(g.size));
    FW_TRY(window->set_position(g.position));
    FW_TRY(window->show());
    return window->set_always_on_top(true);
}

}  // namespace zorva
