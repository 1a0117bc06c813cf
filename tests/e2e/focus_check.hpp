// The check that a way of bringing the main window back gives it the focus while the user works
// in another program, as a window manager with focus-stealing prevention allows it.
#pragma once

#include <functional>

#include "harness.hpp"

namespace e2e {

// Right after the user clicked into another program's window, brings the main window back with
// `bring_back`: first from hidden, then from behind that window. Each time the main window must
// be shown and active, and every request to activate it must carry a time not before the click.
void expect_focus_from_another_program(const Display& display, RootMessages& root, Window main,
                                       const std::function<void()>& bring_back);

}  // namespace e2e
