// The autostart desktop entry's text, by the desktop-entry rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw::plugins {

// A value of a string key, with "\", newline, tab and carriage return escaped.
std::string desktop_entry_string(std::string_view value);
// One argument of an Exec line, quoted when it needs to be and with "%" doubled.
std::string desktop_exec_argument(std::string_view arg);
// The whole entry that starts the executable with the arguments at log-in.
std::string autostart_desktop_entry(std::string_view name, std::string_view executable,
                                    const std::vector<std::string>& args);
// True when the entry's main group switches it off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool autostart_entry_disabled(std::string_view contents);

}  // namespace fw::plugins
