// Sizes and positions, kept apart by unit so that logical and physical pixels never mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;  // the monitor less panels and docks
    PhysicalSize work_size;
    double scale_factor = 1.0;
};

// An RGBA image, rows from the top, four bytes a pixel.
struct Image {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace fw
