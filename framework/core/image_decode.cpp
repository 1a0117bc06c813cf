/*
 * Turns PNG bytes, ICO bytes or bare RGBA into one image form. The leading bytes choose the
 * decoder, and an icon whose largest entry is itself a PNG is handed on to the PNG path. PNG and
 * RGBA sizes pass the same limit check; bitmap icon entries cannot exceed 256 a side, because the
 * directory stores each side in one byte.
 */
#include "image_decode.hpp"

#include <png.h>

#include <cstring>
#include <string>

#include "ico.hpp"

namespace fw {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kIcoSignature[4] = {0, 0, 1, 0};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// Frees what libpng holds for the image on every way out.
struct PngImage {
    png_image image{};
    // libpng refuses the structure unless its version is set before reading begins.
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    std::string error() const { return std::string("invalid PNG image: ") + image.message; }
};

}  // namespace

Result<void> check_image_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) return make_error("image has no pixels");
    // The sides are tested first, so the product is formed from small numbers and cannot overflow.
    // 4096x4096 is exactly the pixel limit; 8192x8192 passes the side test but fails on pixels.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        return make_error("image of " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels is too large (at most " + std::to_string(kMaxImageSide) + " a side and " +
                          std::to_string(kMaxImagePixels) + " pixels)");
    return {};
}

Result<Image> decode_png(std::span<const std::uint8_t> bytes) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size())) return make_error(png.error());
    // The header alone says how much the pixels would take: check it before anything is allocated.
    FW_TRY(check_image_size(png.image.width, png.image.height));
    // Makes libpng convert whatever the file holds to 8-bit RGBA. It must be set before
    // PNG_IMAGE_SIZE, which computes the buffer from the format.
    png.image.format = PNG_FORMAT_RGBA;
    Image out;
    out.width = png.image.width;
    out.height = png.image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(png.image));
    if (!png_image_finish_read(&png.image, nullptr, out.rgba.data(), 0, nullptr)) return make_error(png.error());
    return out;
}

Result<Image> decode_ico(std::span<const std::uint8_t> bytes) {
    auto directory = icon_directory(bytes);
    if (!directory) return make_error("invalid ICO image: " + directory.error().message);
    const IconEntry* best = nullptr;
    auto area = [](const IconEntry& e) { return std::uint64_t{e.width} * e.height; };
    // The strict comparison keeps the first of equals: 16x16, 32x32, 32x32 picks the second entry,
    // the same one load_icon finds by size below.
    for (const auto& entry : *directory)
        if (!best || area(entry) > area(*best)) best = &entry;
    if (!best) return make_error("invalid ICO image: the icon has no entries");
    // The PNG's own header then gives the size and is checked, whatever the directory claimed.
    if (starts_with(best->data, kPngSignature)) return decode_png(best->data);
    auto bitmaps = load_icon(bytes, best->width, best->height);
    if (!bitmaps) return make_error("invalid ICO image: " + bitmaps.error().message);
    auto image = icon_rgba(*bitmaps);
    if (!image) return make_error("invalid ICO image: monochrome icons are not supported");
    return std::move(*image);
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, kPngSignature)) return decode_png(bytes);
    if (starts_with(bytes, kIcoSignature)) return decode_ico(bytes);
    return make_error("unsupported image: the bytes are neither PNG nor ICO");
}

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    FW_TRY(check_image_size(width, height));
    // Widened to 64 bits before multiplying, so the byte count is not cut to 32 bits.
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    if (rgba.size() != expected)
        return make_error("RGBA data of " + std::to_string(rgba.size()) + " bytes does not make a " +
                          std::to_string(width) + "x" + std::to_string(height) + " image (" +
                          std::to_string(expected) + " bytes)");
    return Image{std::move(rgba), width, height};
}

}  // namespace fw
