// Icon resources in the ICO format, read as the platform's icon loader would: the entry of the
// asked size, its colour bitmap and its AND mask, each as 32-bit pixels rows from the top.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry.hpp"
#include "result.hpp"

namespace fw {

// Pixels in the order blue, green, red, fourth byte; rows from the top.
struct Bitmap32 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

struct IconBitmaps {
    std::optional<Bitmap32> colour;  // absent for a monochrome icon
    Bitmap32 mask;                   // AND mask: first byte 0 where opaque (black), 255 where not
};

// One entry of the icon directory: its size as the directory gives it (0 read as 256) and its
// bytes, empty when the entry lies outside the resource.
struct IconEntry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> data;
};

// The directory's entries, in file order. Fails when the bytes are not an icon resource or the
// directory is cut short.
Result<std::vector<IconEntry>> icon_directory(std::span<const std::uint8_t> ico);

// The RGBA image of an icon's bitmaps: alpha kept when any pixel has one, else taken from the
// AND mask; blue and red swapped. Absent for a monochrome icon.
std::optional<Image> icon_rgba(const IconBitmaps& bitmaps);

// Loads the entry of exactly width x height pixels. Fails when there is none, or when the
// entry is malformed or of a kind this loader does not read (PNG-compressed entries).
Result<IconBitmaps> load_icon(std::span<const std::uint8_t> ico, std::uint32_t width, std::uint32_t height);

}  // namespace fw
