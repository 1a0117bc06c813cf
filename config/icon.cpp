/*
 * Turns the embedded icon resource into the RGBA image for windows. The requested size is settled
 * first, fw::load_icon decodes the resource, and the bitmaps are then converted and checked
 * against that size. Each failure along the way gives an absent image.
 */
#include "icon.hpp"

#include <algorithm>
#include <utility>

namespace zorva::config {

namespace generated {
extern const std::string_view icon_ico;
}

std::span<const std::uint8_t> icon_resource() {
    return {reinterpret_cast<const std::uint8_t*>(generated::icon_ico.data()), generated::icon_ico.size()};
}

std::optional<fw::Image> icon_from_bitmaps(const fw::IconBitmaps& bitmaps) {
    if (!bitmaps.colour) return std::nullopt;
    const fw::Bitmap32& colour = *bitmaps.colour;
    // Widening to size_t first makes the product run in that type. A 32 by 32 icon must have
    // exactly 4096 bytes.
    const size_t bytes = size_t{colour.width} * colour.height * 4;
    if (colour.bgra.size() != bytes) return std::nullopt;
    std::vector<std::uint8_t> pixels = colour.bgra;
    bool any_alpha = false;
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 0) {
            any_alpha = true;
            break;
        }
    if (!any_alpha) {
        const size_t count = std::min(pixels.size(), bitmaps.mask.bgra.size()) / 4;
        // A mask byte of 0 makes the pixel opaque (255), any other value clear (0). Pixels beyond
        // a shorter mask keep alpha 0.
        for (size_t p = 0; p < count; ++p) pixels[p * 4 + 3] = bitmaps.mask.bgra[p * 4] == 0 ? 255 : 0;
    }
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return fw::Image{std::move(pixels), colour.width, colour.height};
}

std::optional<fw::Image> default_window_icon(int system_width, int system_height,
                                             std::span<const std::uint8_t> resource) {
    const auto width = static_cast<std::uint32_t>(system_width < 1 ? 32 : system_width);
    const auto height = static_cast<std::uint32_t>(system_height < 1 ? 32 : system_height);
    if (resource.empty()) return std::nullopt;
    auto bitmaps = fw::load_icon(resource, width, height);
    if (!bitmaps) return std::nullopt;
    auto image = icon_from_bitmaps(*bitmaps);
    // An image of another size is refused, not scaled.
    if (!image || image->width != width || image->height != height) return std::nullopt;
    return image;
}

}  // namespace zorva::config
