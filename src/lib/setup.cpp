#include "setup.hpp"

namespace zorva {

fw::Result<void> setup(fw::App& app) {
    auto handle = app.handle();
    if (auto main = handle.get_webview_window("main")) (void)main->set_decorations(false);
    return {};
}

}  // namespace zorva
