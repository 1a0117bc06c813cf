/*
 * Parses an icon resource in two stages: the directory gives sizes and byte ranges, then the entry
 * of the asked size is decoded into a colour bitmap and a mask. A separate step merges the two
 * into one RGBA image. Offsets and lengths come from the data, so they are checked against the
 * bytes present before pixels are read.
 */
#include "ico.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fw {
namespace {

std::uint32_t u16(std::span<const std::uint8_t> b, size_t at) { return b[at] | (b[at + 1] << 8); }
// The top byte is widened to unsigned before its shift; as a promoted int, a value of 128 or more
// would run into the sign bit.
std::uint32_t u32(std::span<const std::uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

}  // namespace

Result<std::vector<IconEntry>> icon_directory(std::span<const std::uint8_t> ico) {
    if (ico.size() < 6 || u16(ico, 0) != 0 || u16(ico, 2) != 1) return make_error("not an icon resource");
    const std::uint32_t count = u16(ico, 4);
    // The header takes 6 bytes and each entry 16, so an icon with two entries needs at least 38
    // bytes.
    if (ico.size() < 6 + size_t{count} * 16) return make_error("icon directory is cut short");
    std::vector<IconEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        size_t d = 6 + size_t{i} * 16;
        IconEntry entry{ico[d] ? ico[d] : 256u, ico[d + 1] ? ico[d + 1] : 256u, {}};
        std::uint32_t size = u32(ico, d + 8);
        std::uint32_t offset = u32(ico, d + 12);
        // The offset is tested first so that the subtraction cannot wrap. An entry that fails
        // keeps empty data but stays in the list, and load_icon reports it if its size is asked
        // for.
        if (offset <= ico.size() && size <= ico.size() - offset) entry.data = ico.subspan(offset, size);
        entries.push_back(entry);
    }
    return entries;
}

std::optional<Image> icon_rgba(const IconBitmaps& bitmaps) {
    if (!bitmaps.colour) return std::nullopt;
    const Bitmap32& colour = *bitmaps.colour;
    const size_t bytes = size_t{colour.width} * colour.height * 4;
    if (colour.bgra.size() != bytes) return std::nullopt;
    std::vector<std::uint8_t> pixels = colour.bgra;
    // A fourth byte of 0 throughout means the bitmap carries no alpha, as load_icon leaves it for
    // depths below 32. The mask then decides: 0 becomes alpha 255, anything else 0. Without this
    // the whole image would be transparent.
    bool any_alpha = false;
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 0) {
            any_alpha = true;
            break;
        }
    if (!any_alpha) {
        const size_t count = std::min(pixels.size(), bitmaps.mask.bgra.size()) / 4;
        for (size_t p = 0; p < count; ++p) pixels[p * 4 + 3] = bitmaps.mask.bgra[p * 4] == 0 ? 255 : 0;
    }
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    return Image{std::move(pixels), colour.width, colour.height};
}

Result<IconBitmaps> load_icon(std::span<const std::uint8_t> ico, std::uint32_t width, std::uint32_t height) {
    auto directory = icon_directory(ico);
    if (!directory) return directory.error();
    // The first entry of the size settles the result; if it is malformed, later ones of the same
    // size are not tried.
    for (const IconEntry& found : *directory) {
        if (found.width != width || found.height != height) continue;
        if (found.data.size() < 40) return make_error("icon entry out of bounds");
        auto entry = found.data;
        if (entry.size() >= 8 && std::memcmp(entry.data(), "\x89PNG", 4) == 0)
            return make_error("PNG icon entries are not supported");
        std::uint32_t header = u32(entry, 0);
        if (header < 40 || header > entry.size()) return make_error("bad bitmap header");
        std::int32_t bw = static_cast<std::int32_t>(u32(entry, 4));
        std::int32_t bh2 = static_cast<std::int32_t>(u32(entry, 8));
        std::uint32_t bpp = u16(entry, 14);
        std::uint32_t compression = u32(entry, 16);
        std::uint32_t colours_used = u32(entry, 32);
        // The header counts colour and mask rows together, so a 32x32 entry states a height of 64.
        if (bw != static_cast<std::int32_t>(width) || bh2 != static_cast<std::int32_t>(height) * 2 || compression != 0)
            return make_error("bitmap does not match its directory entry");
        // A count of 0 means a full palette: 4 bits a pixel gives 16 entries of 4 bytes, 64 bytes
        // in all.
        size_t palette_entries = bpp <= 8 ? (colours_used ? colours_used : (1u << bpp)) : 0;
        size_t palette_at = header;
        size_t xor_at = palette_at + palette_entries * 4;
        // Rows are padded to 4 bytes. At width 17 and 24 bits, 408 bits take 51 bytes, and (408 +
        // 31) / 32 * 4 gives 52; the mask row takes 4.
        size_t xor_stride = ((size_t{width} * bpp + 31) / 32) * 4;
        size_t and_stride = ((size_t{width} + 31) / 32) * 4;
        size_t and_at = xor_at + xor_stride * height;
        if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return make_error("unsupported bit depth");
        // The mask comes last, so this one check covers the palette and the colour rows too.
        if (and_at + and_stride * height > entry.size()) return make_error("icon bitmap is cut short");

        IconBitmaps out;
        out.mask = {width, height, std::vector<std::uint8_t>(size_t{width} * height * 4)};
        // Rows are stored from the bottom.
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = entry.data() + and_at + and_stride * (height - 1 - y);
            for (std::uint32_t x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of its byte.
                bool white = (row[x / 8] >> (7 - x % 8)) & 1;
                std::uint8_t v = white ? 0xFF : 0x00;
                std::uint8_t* px = &out.mask.bgra[(size_t{y} * width + x) * 4];
                px[0] = px[1] = px[2] = v;
                px[3] = 0;
            }
        }
        if (bpp == 1) return out;  // a monochrome icon has no colour bitmap

        Bitmap32 colour{width, height, std::vector<std::uint8_t>(size_t{width} * height * 4)};
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = entry.data() + xor_at + xor_stride * (height - 1 - y);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* px = &colour.bgra[(size_t{y} * width + x) * 4];
                if (bpp == 32) {
                    std::memcpy(px, row + size_t{x} * 4, 4);
                } else if (bpp == 24) {
                    std::memcpy(px, row + size_t{x} * 3, 3);
                    px[3] = 0;
                } else {
                    size_t bit = size_t{x} * bpp;
                    // Picks the pixel's bits out of its byte, high bits first. With 4 bits and x =
                    // 3, bit is 12: byte 1, shift 0, the low half; x = 2 gives shift 4, the high
                    // half.
                    std::uint32_t index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                    // A palette may hold fewer colours than the depth can index, and reading
                    // beyond it would take pixel data for colours.
                    if (index >= palette_entries) return make_error("palette index out of range");
                    std::memcpy(px, entry.data() + palette_at + size_t{index} * 4, 3);
                    px[3] = 0;
                }
            }
        }
        out.colour = std::move(colour);
        return out;
    }
    return make_error("no icon entry of the asked size");
}

}  // namespace fw
