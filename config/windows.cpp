/*
 * Describes the windows as data, the application window first and the notification window second.
 * Both load the same page, and the query string view=toast tells them apart. Access grants are
 * matched against window labels, so renaming a label here can change which commands its page may
 * run.
 */
#include "windows.hpp"

namespace zorva::config {

std::vector<fw::WindowConfig> windows() {
    std::vector<fw::WindowConfig> list;

    fw::WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Zorva ERP";
    main.width = 1280;
    main.height = 800;
    main.min_width = 960;
    main.min_height = 600;
    main.center = true;
    main.decorations = false;
    main.additional_browser_args = std::string(kBrowserArgs);
    list.push_back(std::move(main));

    fw::WindowConfig toast;
    toast.label = "toast";
    toast.url = "index.html?view=toast";
    toast.title = "Thông báo Zorva ERP";
    toast.width = 380;
    toast.height = 120;
    toast.resizable = false;
    toast.maximizable = false;
    toast.minimizable = false;
    // The toast neither takes the focus when created nor can receive it later, so it does not draw
    // keyboard input away from the window in use.
    toast.focus = false;
    toast.focusable = false;
    toast.transparent = true;
    toast.visible = false;
    toast.decorations = false;
    toast.always_on_top = true;
    toast.skip_taskbar = true;
    toast.shadow = false;
    toast.additional_browser_args = std::string(kBrowserArgs);
    list.push_back(std::move(toast));

    return list;
}

}  // namespace zorva::config
