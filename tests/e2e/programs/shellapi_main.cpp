// The program for the window, webview, menu and tray commands' end-to-end tests, started as the
// real one is, with the toast window shown and decorated, so that a window with a frame answers
// too.
#include "src/lib/run.hpp"

int main() {
    zorva::StartAdditions additions;
    additions.context = [](fw::Context& context) {
        for (auto& window : context.config.windows)
            if (window.label == "toast") {
                window.decorations = true;
                window.visible = true;
            }
    };
    zorva::run(std::move(additions));
}
