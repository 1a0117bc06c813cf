/*
 * Shows "main" before looking at the arguments, so a start without a link does that too, and stops
 * at the first link, dropping later ones.
 */
#include "second_instance.hpp"

#include <string_view>

#include "main_window.hpp"

namespace zorva {

void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd) {
    (void)cwd;
    show_main_window(app);
    constexpr std::string_view prefix = "zorva-erp://";
    for (const auto& arg : args) {
        if (std::string_view(arg).starts_with(prefix)) {
            (void)app.emit("deep-link-url", arg);
            return;
        }
    }
}

}  // namespace zorva
