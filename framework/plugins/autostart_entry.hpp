// The autostart desktop entry's text, by the desktop-entry rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "../core/result.hpp"

namespace fw::plugins {

// A value of a string key, with "\", newline, tab and carriage return escaped.
std::string desktop_entry_string(std::string_view value);
// One argument of an Exec line, quoted when it needs to be and with "%" doubled.
std::string desktop_exec_argument(std::string_view arg);
// The whole entry that starts the executable with the arguments at log-in, with the icon (none
// when empty).
std::string autostart_desktop_entry(std::string_view name, std::string_view icon, std::string_view executable,
                                    const std::vector<std::string>& args);
// The command line a desktop starts from the entry: its Exec key read by the key-file rules,
// "%%" expanded and split as the shell would. Fails when the entry does not read, or holds any
// other field code.
Result<std::vector<std::string>> autostart_entry_command(std::string_view contents);
// True when the entry's main group switches it off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool autostart_entry_disabled(std::string_view contents);

}  // namespace fw::plugins
