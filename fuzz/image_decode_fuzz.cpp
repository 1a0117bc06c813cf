// Decodes arbitrary bytes as a page's image (PNG or ICO): errors are values, never crashes, and
// a decoded image is whole and within the limits.
#include <cstddef>
#include <cstdint>

#include "framework/core/image_decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    auto image = fw::decode_image({data, size});
    if (!image) return 0;
    if (image->width == 0 || image->height == 0 || image->width > fw::kMaxImageSide ||
        image->height > fw::kMaxImageSide ||
        std::uint64_t{image->width} * image->height > fw::kMaxImagePixels ||
        image->rgba.size() != std::size_t{image->width} * image->height * 4)
        __builtin_trap();
    return 0;
}
