/*
 * Supplies a plugin that only reports its name, handed out through a factory function.
 */
#include "plugins.hpp"

namespace fw::plugins {
namespace {

class Updater final : public Plugin {
public:
    std::string name() const override { return "updater"; }
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<Updater>(); }

}  // namespace fw::plugins
