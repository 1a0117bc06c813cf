#include "plugins.hpp"

namespace fw::plugins {
namespace {

class Autostart final : public Plugin {
public:
    explicit Autostart(AutostartOptions options) : m_options(std::move(options)) {}
    std::string name() const override { return "autostart"; }

private:
    AutostartOptions m_options;
};

}  // namespace

std::unique_ptr<Plugin> autostart(AutostartOptions options) { return std::make_unique<Autostart>(std::move(options)); }

}  // namespace fw::plugins
