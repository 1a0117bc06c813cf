// The window-state file and the checks of a restore, apart from the plugin for testing.
//
// The file is one JSON object keyed by window label; each value holds the window's inner size,
// outer position, the position before it was maximised (all physical pixels) and its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "../core/geometry.hpp"
#include "../core/result.hpp"

namespace fw::plugins {

struct SavedWindow {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const SavedWindow&) const = default;
};

using SavedWindows = std::map<std::string, SavedWindow>;

// A file larger than this is not ours: one window's entry takes some 200 bytes.
inline constexpr std::size_t kMaxWindowStateFile = 1024 * 1024;

// The windows of a file's text. Anything but a JSON object is no window; an entry that is not
// an object of the ten fields, each of its type and range, is left out whole.
SavedWindows parse_window_state(std::string_view text);
std::string serialize_window_state(const SavedWindows& windows);

// The file's windows; none when it is missing, unreadable, too large or malformed.
SavedWindows load_window_state(const std::string& path);
// Writes the whole file atomically as 0600, creating its folder as 0700 when missing.
Result<void> save_window_state(const std::string& path, const SavedWindows& windows);

// True when a corner of a window of the size placed at the position lies on one of the monitors.
bool lies_on_a_monitor(PhysicalPosition position, PhysicalSize size, const std::vector<Monitor>& monitors);

}  // namespace fw::plugins
