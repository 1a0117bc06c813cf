/*
 * Builds a plugin that supplies its name and inherits the rest from Plugin.
 */
#include "plugins.hpp"

namespace fw::plugins {
namespace {

class Http final : public Plugin {
public:
    std::string name() const override { return "http"; }
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<Http>(); }

}  // namespace fw::plugins
