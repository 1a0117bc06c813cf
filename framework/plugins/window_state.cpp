/*
 * Builds a plugin that keeps its own options: the factory moves them into the constructor, which
 * moves them on into the member.
 */
#include "plugins.hpp"

namespace fw::plugins {
namespace {

class WindowState final : public Plugin {
public:
    explicit WindowState(WindowStateOptions options) : m_options(std::move(options)) {}
    std::string name() const override { return "window-state"; }

private:
    WindowStateOptions m_options;
};

}  // namespace

std::unique_ptr<Plugin> window_state(WindowStateOptions options) { return std::make_unique<WindowState>(std::move(options)); }

}  // namespace fw::plugins
