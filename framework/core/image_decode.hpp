// Images from outside (a page's bytes, a file): PNG through libpng, ICO through the icon
// reader. Damaged or hostile bytes are an error, and no image beyond the limits is ever
// allocated, whatever its header claims.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry.hpp"
#include "result.hpp"

namespace fw {

inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 24;  // 64 MiB of RGBA

// Fails for a side of 0 or one beyond the limits.
Result<void> check_image_size(std::uint64_t width, std::uint64_t height);

// A PNG or ICO image by its first bytes; of an icon, the largest entry (the first of equals).
Result<Image> decode_image(std::span<const std::uint8_t> bytes);
Result<Image> decode_png(std::span<const std::uint8_t> bytes);
Result<Image> decode_ico(std::span<const std::uint8_t> bytes);

// An image from four bytes a pixel, rows from the top; fails when the length is not
// width x height x 4 or the size is beyond the limits.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace fw
