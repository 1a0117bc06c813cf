#include "plugins.hpp"

namespace fw::plugins {
namespace {

class DeepLink final : public Plugin {
public:
    std::string name() const override { return "deep-link"; }
};

}  // namespace

std::unique_ptr<Plugin> deep_link() { return std::make_unique<DeepLink>(); }

}  // namespace fw::plugins
