// The framework's plugins, each built with the settings the program gives it in code. Settings
// from the configuration's plugin section reach them at initialisation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../core/app.hpp"
#include "../core/plugin.hpp"

namespace fw::plugins {

// Called in the running instance with a second start's arguments (program path first) and
// its working directory.
using SecondInstanceCallback =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance(SecondInstanceCallback callback);

// Bits of what the window-state plugin follows and restores.
enum StateFlags : std::uint32_t {
    kStateSize = 1u << 0,
    kStatePosition = 1u << 1,
    kStateMaximized = 1u << 2,
    kStateVisible = 1u << 3,
    kStateDecorations = 1u << 4,
    kStateFullscreen = 1u << 5,
};

struct WindowStateOptions {
    std::vector<std::string> denylist;
    std::vector<std::string> skip_initial_state;
    std::uint32_t state_flags = 0x3f;
    std::string filename = ".window-state.json";
};
std::unique_ptr<Plugin> window_state(WindowStateOptions options);

std::unique_ptr<Plugin> opener();
std::unique_ptr<Plugin> http();

struct AutostartOptions {
    std::vector<std::string> args;
    std::optional<std::string> app_name;
};
std::unique_ptr<Plugin> autostart(AutostartOptions options);

std::unique_ptr<Plugin> deep_link();
std::unique_ptr<Plugin> updater();
std::unique_ptr<Plugin> process();

}  // namespace fw::plugins
