/*
 * Turns the icon bytes linked into the executable into an RGBA image of exactly the requested
 * size, or gives none.
 */
#include "icon.hpp"

namespace zorva::config {

namespace generated {
extern const std::string_view icon_ico;
}

std::span<const std::uint8_t> icon_resource() {
    return {reinterpret_cast<const std::uint8_t*>(generated::icon_ico.data()), generated::icon_ico.size()};
}

std::optional<fw::Image> icon_from_bitmaps(const fw::IconBitmaps& bitmaps) { return fw::icon_rgba(bitmaps); }

std::optional<fw::Image> default_window_icon(int system_width, int system_height,
                                             std::span<const std::uint8_t> resource) {
    // Tested before the cast, as a negative int would become a huge size; each side falls back
    // alone, so 0 by 48 asks for 32 by 48.
    const auto width = static_cast<std::uint32_t>(system_width < 1 ? 32 : system_width);
    const auto height = static_cast<std::uint32_t>(system_height < 1 ? 32 : system_height);
    if (resource.empty()) return std::nullopt;
    auto bitmaps = fw::load_icon(resource, width, height);
    if (!bitmaps) return std::nullopt;
    auto image = icon_from_bitmaps(*bitmaps);
    // An image of another size counts as a failure: asked for 48 by 48, a 32 by 32 result gives
    // nothing.
    if (!image || image->width != width || image->height != height) return std::nullopt;
    return image;
}

}  // namespace zorva::config
