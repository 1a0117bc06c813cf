// The deep-link plugin's start rule, and the plugin built on a given command line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/plugin.hpp"

namespace fw::plugins {

// The link a start's command line (program path first) carries: its one argument after the
// program path, when that is a URL whose scheme is one of the schemes (lower case).
std::optional<std::string> start_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The deep-link plugin reading the given command line instead of the process's own.
std::unique_ptr<Plugin> deep_link(std::vector<std::string> args);

}  // namespace fw::plugins
