/*
 * Builds small ICO files in memory and checks how default_window_icon turns them into RGBA pixels.
 * make_ico writes a file with one image, taking pixels and mask from the top, and the tests vary
 * the depth, the alpha values and the mask or damage the result. The last test uses the program's
 * own icon_resource() instead. An absent icon is the expected answer to every input that cannot be
 * used.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "config/icon.hpp"

namespace {

// Builds an ICO file with one BMP entry of the given depth; pixels are BGRA (only BGR used
// below 32 bits), the mask is 1 where transparent. Rows are given from the top.
std::vector<std::uint8_t> make_ico(std::uint32_t size, std::uint16_t bpp, const std::vector<std::uint8_t>& bgra,
                                   const std::vector<bool>& mask) {
    // Little-endian, as ICO requires: 0x1234 is stored as 34 12. put32 builds on it by writing the
    // low half first.
    auto put16 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
        v.push_back(x & 0xFF);
        v.push_back((x >> 8) & 0xFF);
    };
    auto put32 = [&](std::vector<std::uint8_t>& v, std::uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    // The image is built before the file header because the directory entry needs its byte count.
    std::vector<std::uint8_t> entry;
    // Start of the 40-byte bitmap header: three 4-byte fields, two 2-byte fields and the six zero
    // fields below, 12 + 4 + 24.
    put32(entry, 40);
    put32(entry, size);
    // The height in an ICO bitmap header counts the colour rows and the mask rows together, hence
    // twice the size.
    put32(entry, size * 2);
    put16(entry, 1);
    put16(entry, bpp);
    for (int i = 0; i < 6; ++i) put32(entry, 0);
    if (bpp == 1) {
        put32(entry, 0);           // black
        put32(entry, 0x00FFFFFF);  // white
    }
    // Rows are padded to whole 4-byte units. At size 2 and 24 bits a row needs 48 bits, (48 + 31)
    // / 32 gives 2 units, so 8 bytes.
    const size_t xor_stride = ((size * bpp + 31) / 32) * 4;
    // Bitmap rows are stored bottom up. The decrement in the condition lets the unsigned y reach 0
    // and stop without wrapping inside the body.
    for (std::uint32_t y = size; y-- > 0;) {
        std::vector<std::uint8_t> row(xor_stride, 0);
        for (std::uint32_t x = 0; x < size; ++x) {
            const std::uint8_t* px = &bgra[(y * size + x) * 4];
            // At one bit per pixel the blue byte alone decides between black and white, and the
            // leftmost pixel takes the highest bit, so x = 1 sets 0x40.
            if (bpp == 32) std::memcpy(&row[x * 4], px, 4);
            else if (bpp == 24) std::memcpy(&row[x * 3], px, 3);
            else if (px[0]) row[x / 8] |= 0x80 >> (x % 8);
        }
        entry.insert(entry.end(), row.begin(), row.end());
    }
    // The mask is a one-bit image with the same 4-byte padding, whatever the colour depth.
    const size_t and_stride = ((size + 31) / 32) * 4;
    for (std::uint32_t y = size; y-- > 0;) {
        std::vector<std::uint8_t> row(and_stride, 0);
        for (std::uint32_t x = 0; x < size; ++x)
            if (mask[y * size + x]) row[x / 8] |= 0x80 >> (x % 8);
        entry.insert(entry.end(), row.begin(), row.end());
    }
    std::vector<std::uint8_t> ico;
    put16(ico, 0);
    put16(ico, 1);
    put16(ico, 1);
    // Width and height are single bytes in the directory, so the size must stay below 256 here.
    ico.push_back(static_cast<std::uint8_t>(size));
    ico.push_back(static_cast<std::uint8_t>(size));
    ico.push_back(0);
    ico.push_back(0);
    put16(ico, 1);
    put16(ico, bpp);
    put32(ico, static_cast<std::uint32_t>(entry.size()));
    // Offset of the image: 6 bytes of file header plus one 16-byte directory entry.
    put32(ico, 22);
    ico.insert(ico.end(), entry.begin(), entry.end());
    return ico;
}

std::vector<std::uint8_t> pixel(std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a) { return {b, g, r, a}; }

TEST(DefaultWindowIcon, KeepsAlphaExactlyAndSwapsToRgba) {
    // 2x2: the first pixel is blue 0x10, green 0x20, red 0x30, alpha 0x80.
    std::vector<std::uint8_t> bgra;
    for (auto p : {pixel(0x10, 0x20, 0x30, 0x80), pixel(1, 2, 3, 0), pixel(4, 5, 6, 255), pixel(7, 8, 9, 1)})
        bgra.insert(bgra.end(), p.begin(), p.end());
    // The mask says "transparent" everywhere; with alpha present it must not be read.
    auto ico = make_ico(2, 32, bgra, {true, true, true, true});
    auto icon = zorva::config::default_window_icon(2, 2, ico);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 2u);
    EXPECT_EQ(icon->height, 2u);
    // Red and blue trade places while alpha stays. The second pixel keeps its colour 3, 2, 1
    // although its alpha is 0, so colours are neither cleared nor multiplied by alpha.
    EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x80, 3, 2, 1, 0, 6, 5, 4, 255, 9, 8, 7, 1}));
}

TEST(DefaultWindowIcon, TakesAlphaFromTheMaskWhenEveryAlphaIsZero) {
    std::vector<std::uint8_t> bgra;
    for (int i = 0; i < 4; ++i) {
        // Blue carries the pixel's index, so swapped rows or columns would show in the result.
        auto p = pixel(static_cast<std::uint8_t>(i), 0x11, 0x22, 0);
        bgra.insert(bgra.end(), p.begin(), p.end());
    }
    // At 32 bits the alpha bytes exist but are all 0, at 24 bits there are none; both must fall
    // back to the mask.
    for (std::uint16_t bpp : {32, 24}) {
        auto ico = make_ico(2, bpp, bgra, {false, true, true, false});
        auto icon = zorva::config::default_window_icon(2, 2, ico);
        ASSERT_TRUE(icon) << bpp;
        EXPECT_EQ(icon->rgba, (std::vector<std::uint8_t>{0x22, 0x11, 0, 255, 0x22, 0x11, 1, 0, 0x22, 0x11, 2, 0,
                                                         0x22, 0x11, 3, 255}))
            << "opaque where the mask is black, transparent where white; depth " << bpp;
    }
}

TEST(DefaultWindowIcon, IsAbsentOnEveryFailure) {
    std::vector<std::uint8_t> bgra(4 * 4, 0xFF);
    auto mono = make_ico(2, 1, bgra, {false, false, false, false});
    EXPECT_FALSE(zorva::config::default_window_icon(2, 2, mono)) << "monochrome icon";
    EXPECT_FALSE(zorva::config::default_window_icon(32, 32, {})) << "no resource";
    auto small = make_ico(2, 32, bgra, {false, false, false, false});
    EXPECT_FALSE(zorva::config::default_window_icon(3, 3, small)) << "no entry of the size";
    auto cut = small;
    // The mask is the last 8 bytes, so the colour rows are still whole and only the mask is short.
    // The alpha here is 255 everywhere, yet the entry must still be refused.
    cut.resize(cut.size() - 5);
    EXPECT_FALSE(zorva::config::default_window_icon(2, 2, cut)) << "entry cut short";
    std::vector<std::uint8_t> garbage = {1, 2, 3};
    EXPECT_FALSE(zorva::config::default_window_icon(2, 2, garbage));
}

// A width or height of zero or less is read as 32, also when just one of the two is affected, as
// in -5 by 32.
TEST(DefaultWindowIcon, SystemSizesBelowOneStandForThirtyTwo) {
    auto resource = zorva::config::icon_resource();
    ASSERT_FALSE(resource.empty());
    for (auto [w, h] : {std::pair{0, 0}, std::pair{-5, 32}, std::pair{32, 0}}) {
        auto icon = zorva::config::default_window_icon(w, h, resource);
        ASSERT_TRUE(icon) << w << "x" << h;
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
        EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    }
    // The built-in resource has an alpha channel: its corners are transparent, its centre not.
    auto icon = zorva::config::default_window_icon(32, 32, resource);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->rgba[3], 0);
    // Alpha of the pixel in row 16, column 16: (16 * 32 + 16) * 4 + 3 is byte 2115. Index 3 above
    // is the alpha of the top left pixel.
    EXPECT_EQ(icon->rgba[(16 * 32 + 16) * 4 + 3], 255);
}

}  // namespace
