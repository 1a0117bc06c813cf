// Feeds arbitrary bytes to the window-state file's reader as the file's contents, and checks
// that what it reads comes back unchanged through the writer, and that the monitor check takes
// any saved place and size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/plugins/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace fw::plugins;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    SavedWindows windows = parse_window_state(text);
    if (parse_window_state(serialize_window_state(windows)) != windows) __builtin_trap();
    fw::Monitor monitor;
    monitor.position = {-2147483647 - 1, -2147483647 - 1};
    monitor.size = {4294967295u, 4294967295u};
    for (const auto& [label, w] : windows) {
        (void)lies_on_a_monitor({w.x, w.y}, {w.width, w.height}, {monitor});
        (void)lies_on_a_monitor({w.prev_x, w.prev_y}, {w.width, w.height}, {});
    }
    return 0;
}
