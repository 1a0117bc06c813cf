// The default window icon, made from the executable's icon resource.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "../framework/core/geometry.hpp"
#include "../framework/core/ico.hpp"

namespace zorva::config {

// The icon resource compiled into the executable (icons/icon.ico).
std::span<const std::uint8_t> icon_resource();

// The RGBA image of an icon's bitmaps: alpha kept when any pixel has one, else taken from the
// AND mask; blue and red swapped. Absent for a monochrome icon.
std::optional<fw::Image> icon_from_bitmaps(const fw::IconBitmaps& bitmaps);

// The icon of the system's large-icon size (a size below 1 stands for 32) from the resource, or
// absent on any failure.
std::optional<fw::Image> default_window_icon(int system_width, int system_height,
                                             std::span<const std::uint8_t> resource);

}  // namespace zorva::config
